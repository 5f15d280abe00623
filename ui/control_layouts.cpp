/*
 * Turns a parsed form object into a ControlLayout. ControlKindOf maps the object's class name to a
 * control kind, and LayoutOf reads bounds, text, flags, colour, font and picture with defaults for
 * absent properties. ColourOf, FontOf and PictureBytes decode the property values it uses. Class
 * names, identifiers and colour names are all compared without regard to letter case, and the
 * integer bounds, font heights and lengths taken into a layout are held to -1,000,000..1,000,000.
 */
#include "ui/control_layouts.h"

#include <algorithm>

#include "ui/dialog_bindings.h"

namespace zev {

namespace {

struct ClassKind {
    std::u16string_view class_name;
    ControlKind kind;
};

// Every registered class and what shows it. The HTML viewer shows its page's text with
// its links; the movie frame shows its hint text; the shell and file controls are
// lists, trees and combo boxes; glass and form shapes are plain panels.
constexpr ClassKind kClassKinds[] = {
    {u"TLabel", ControlKind::Label},           {u"TEdit", ControlKind::Edit},
    {u"TMemo", ControlKind::Memo},             {u"TButton", ControlKind::Button},
    {u"TRzCheckBox", ControlKind::CheckBox},   {u"TRzRadioButton", ControlKind::RadioButton},
    {u"TListBox", ControlKind::ListBox},       {u"TComboBox", ControlKind::ComboBox},
    {u"TGroupBox", ControlKind::GroupBox},     {u"TPanel", ControlKind::Panel},
    {u"TBitBtn", ControlKind::Button},         {u"TSpeedButton", ControlKind::Button},
    {u"TMaskEdit", ControlKind::Edit},         {u"TImage", ControlKind::Picture},
    {u"TShape", ControlKind::Shape},           {u"TBevel", ControlKind::Bevel},
    {u"TStaticText", ControlKind::StaticText}, {u"TGauge", ControlKind::ProgressBar},
    {u"TPageControl", ControlKind::TabControl}, {u"TTabSheet", ControlKind::Panel},
    {u"TRichEdit", ControlKind::RichEdit},     {u"TTrackBar", ControlKind::TrackBar},
    {u"TProgressBar", ControlKind::ProgressBar}, {u"TUpDown", ControlKind::UpDown},
    {u"TAnimate", ControlKind::Animation},     {u"TCheckListBox", ControlKind::CheckList},
    {u"TTreeView", ControlKind::TreeView},     {u"THtmlViewer", ControlKind::PageViewer},
    {u"TFileListBox", ControlKind::ListBox},   {u"TDirectoryListBox", ControlKind::ListBox},
    {u"TDriveComboBox", ControlKind::DropDownList}, {u"TFilterComboBox", ControlKind::DropDownList},
    {u"TPTShellTree", ControlKind::TreeView},  {u"TPTShellList", ControlKind::ListBox},
    {u"TPTShellCombo", ControlKind::DropDownList}, {u"TFlashFrame", ControlKind::StaticText},
    {u"TRzFormShape", ControlKind::Panel},     {u"TRzBmpButton", ControlKind::Button},
    {u"TVistaGlass", ControlKind::Panel},      {u"TGlowLabel", ControlKind::Label},
    {u"TAeroButton", ControlKind::Button},     {u"TAeroPngImage", ControlKind::Picture},
    {u"TAeroBackButton", ControlKind::Button}, {u"TAeroPngButton", ControlKind::Button},
};
// The table must have one entry for each class in kDialogControlClasses; adding a class in one
// place without the other fails to compile.
static_assert(std::size(kClassKinds) == kDialogControlClasses.size());

struct NamedColour {
    std::u16string_view name;
    uint32_t colour;
};

constexpr NamedColour kNamedColours[] = {
    {u"clBlack", 0x000000},  {u"clMaroon", 0x000080}, {u"clGreen", 0x008000},  {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},   {u"clPurple", 0x800080}, {u"clTeal", 0x808000},   {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0}, {u"clRed", 0x0000FF},    {u"clLime", 0x00FF00},   {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},   {u"clFuchsia", 0xFF00FF}, {u"clAqua", 0xFFFF00},  {u"clWhite", 0xFFFFFF},
    {u"clWindow", 0xFFFFFF}, {u"clCream", 0xF0FBFF},  {u"clMoneyGreen", 0xC0DCC0}, {u"clSkyBlue", 0xF0CAA6},
};

// An absent set has no members, so an object without Font.Style gets no bold, italic or underline.
bool Has(const std::optional<std::vector<Text>>& set, TextView member) {
    return set && std::any_of(set->begin(), set->end(), [&](const Text& m) { return EqualsNoCase(m, member); });
}

// False when the property is absent or is not written as an identifier.
bool IdentifierIs(const FormObject& object, TextView property, TextView identifier) {
    const FormValue* value = object.FindValue(property);
    if (!value) return false;
    const std::optional<Text> written = value->AsIdentifier();
    return written && EqualsNoCase(*written, identifier);
}

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -1'000'000, 1'000'000));
}

}  // namespace

// The first entry whose class name matches wins; a combo box whose Style is csDropDownList becomes
// a drop-down list, and every other kind is returned as in the table.
std::optional<ControlKind> ControlKindOf(const FormObject& object) {
    for (const ClassKind& entry : kClassKinds) {
        if (!EqualsNoCase(entry.class_name, object.class_name)) continue;
        if (entry.kind == ControlKind::ComboBox && IdentifierIs(object, u"Style", u"csDropDownList"))
            return ControlKind::DropDownList;
        return entry.kind;
    }
    return std::nullopt;
}

bool IsContainerKind(ControlKind kind) {
    return kind == ControlKind::Panel || kind == ControlKind::GroupBox || kind == ControlKind::TabControl;
}

std::optional<uint32_t> ColourOf(const FormValue& value) {
    if (std::optional<int64_t> number = value.AsInteger()) {
        if (*number < 0 || *number > 0xFFFFFF) return std::nullopt;  // system colours
        return static_cast<uint32_t>(*number);
    }
    // A name missing from kNamedColours gives no colour, the same as a value out of range.
    if (std::optional<Text> name = value.AsIdentifier())
        for (const NamedColour& colour : kNamedColours)
            if (EqualsNoCase(colour.name, *name)) return colour.colour;
    return std::nullopt;
}

ControlFont FontOf(const FormObject& object) {
    ControlFont font;
    if (std::optional<Text> name = object.StringOf(u"Font.Name")) font.name = *name;
    // Font.Height is taken as it stands and wins over Font.Size when both are present.
    if (std::optional<int64_t> height = object.IntegerOf(u"Font.Height")) {
        font.height = Clamp32(*height);
    } else if (std::optional<int64_t> size = object.IntegerOf(u"Font.Size")) {
        // Points at the design resolution of 96 dots per inch.
        font.height = -Clamp32((*size * 96 + 36) / 72);
    }
    const std::optional<std::vector<Text>> style = object.SetOf(u"Font.Style");
    font.bold = Has(style, u"fsBold");
    font.italic = Has(style, u"fsItalic");
    font.underline = Has(style, u"fsUnderline");
    // A Font.Color that ColourOf cannot read leaves the colour empty rather than the default.
    if (const FormValue* colour = object.FindValue(u"Font.Color")) font.colour = ColourOf(*colour);
    return font;
}

std::string PictureBytes(std::string_view stored) {
    static constexpr std::string_view kSignatures[] = {std::string_view("\x89PNG\r\n\x1A\n", 8), "BM",
                                                       std::string_view("\0\0\1\0", 4)};
    // The record starts with the class name as a length byte and characters; bitmaps
    // add a four-byte length. Look for a known file header in that first stretch.
    size_t start = 0;
    // When the first byte is below 64, fits within the data and is followed by "T", it is taken as
    // the length of a class name, and the search starts after the name.
    if (!stored.empty() && static_cast<unsigned char>(stored[0]) < 64 &&
        static_cast<size_t>(stored[0]) + 1 <= stored.size() && stored.size() > 1 && stored[1] == 'T')
        start = static_cast<unsigned char>(stored[0]) + 1;
    // Tries every offset from start to start + 8 inclusive against each signature and returns the
    // data from the first match; when none matches, the result is empty.
    for (size_t offset = start; offset <= std::min(stored.size(), start + 8); ++offset)
        for (std::string_view signature : kSignatures)
            if (stored.substr(offset, signature.size()) == signature) return std::string(stored.substr(offset));
    return std::string();
}

ControlLayout LayoutOf(const FormObject& object, ControlKind kind) {
    ControlLayout layout;
    layout.kind = kind;
    layout.bounds.left = Clamp32(object.IntegerOf(u"Left").value_or(0));
    layout.bounds.top = Clamp32(object.IntegerOf(u"Top").value_or(0));
    // Absent sizes default to 75 by 25, or 0 by 13 for a label.
    layout.bounds.width = Clamp32(object.IntegerOf(u"Width").value_or(kind == ControlKind::Label ? 0 : 75));
    layout.bounds.height = Clamp32(object.IntegerOf(u"Height").value_or(kind == ControlKind::Label ? 13 : 25));
    // Caption wins over Text, and Text over Lines.Strings, whose lines are joined with CRLF and no
    // break after the last.
    if (std::optional<Text> caption = object.StringOf(u"Caption")) {
        layout.text = *caption;
    } else if (std::optional<Text> text = object.StringOf(u"Text")) {
        layout.text = *text;
    } else if (std::optional<std::vector<Text>> lines = object.StringsOf(u"Lines.Strings")) {
        for (size_t i = 0; i < lines->size(); ++i) layout.text += (i > 0 ? u"\r\n" : u"") + (*lines)[i];
    }
    layout.visible = object.BoolOf(u"Visible").value_or(true);
    layout.enabled = object.BoolOf(u"Enabled").value_or(true);
    layout.read_only = object.BoolOf(u"ReadOnly").value_or(false);
    // Labels do not wrap unless WordWrap says so; every other kind wraps by default.
    layout.word_wrap = object.BoolOf(u"WordWrap").value_or(kind != ControlKind::Label);
    if (const FormValue* bars = object.FindValue(u"ScrollBars")) {
        const Text written = bars->AsIdentifier().value_or(Text());
        // ssBoth sets both scroll bars; an absent property leaves both at their defaults, while
        // one that is not an identifier sets neither.
        layout.horizontal_scroll_bar = EqualsNoCase(written, u"ssHorizontal") || EqualsNoCase(written, u"ssBoth");
        layout.vertical_scroll_bar = EqualsNoCase(written, u"ssVertical") || EqualsNoCase(written, u"ssBoth");
    }
    layout.multi_select = object.BoolOf(u"MultiSelect").value_or(false);
    if (const FormValue* password = object.FindValue(u"PasswordChar"))
        layout.password = password->AsString().value_or(Text()) != u"" && password->AsString() != Text(1, u'\0');
    layout.default_button = object.BoolOf(u"Default").value_or(false);
    layout.cancel_button = object.BoolOf(u"Cancel").value_or(false);
    layout.framed = IdentifierIs(object, u"BorderStyle", u"bsSingle") || IdentifierIs(object, u"BorderStyle", u"sbsSunken") ||
                  IdentifierIs(object, u"BevelOuter", u"bvLowered") || IdentifierIs(object, u"BevelOuter", u"bvRaised");
    layout.ellipse = IdentifierIs(object, u"Shape", u"stEllipse") || IdentifierIs(object, u"Shape", u"stCircle");
    layout.centred = IdentifierIs(object, u"Alignment", u"taCenter");
    layout.right_aligned = IdentifierIs(object, u"Alignment", u"taRightJustify");
    layout.stretch = object.BoolOf(u"Stretch").value_or(false) || object.BoolOf(u"Proportional").value_or(false);
    // A negative MaxLength is taken as 0.
    layout.max_length = Clamp32(std::max<int64_t>(0, object.IntegerOf(u"MaxLength").value_or(0)));
    if (kind == ControlKind::Edit) layout.edit_mask = object.StringOf(u"EditMask").value_or(Text());
    if (const FormValue* colour = object.FindValue(u"Color")) layout.colour = ColourOf(*colour);
    // For a shape, Brush.Color replaces Color when present, and a shape with neither readable gets
    // white.
    if (kind == ControlKind::Shape) {
        if (const FormValue* brush = object.FindValue(u"Brush.Color")) layout.colour = ColourOf(*brush);
        if (!layout.colour) layout.colour = 0xFFFFFF;
    }
    layout.font = FontOf(object);
    for (TextView property : {u"Picture.Data", u"Glyph.Data", u"PngImage.Data"})
        if (const FormValue* data = object.FindValue(property); data && data->kind == FormValueKind::Binary) {
            layout.picture = PictureBytes(data->bytes);
            break;
        }
    return layout;
}

}  // namespace zev
