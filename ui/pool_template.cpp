/*
 * Loads a dialog description into a form whose components mirror the description's controls,
 * builds a platform window from it, and binds the controls to installer variables. Create reads
 * and parses the description; the constructor flattens it into components_ with ids from 1 in
 * description order, and BuildWindow adds one window control per component. Prepare then fills
 * each bound control from variables, translations and support files, and OnControlEvent writes
 * user changes back through Store before rules are evaluated again. services_.updating is raised
 * around programmatic fills so the window's own change events are ignored, and each component's
 * attached flag limits events to the page being shown. RecreateWindow snapshots control state,
 * rebuilds the window and restores that state; the timer drives page refreshes, progress display
 * and an attached installer worker.
 */
#include "ui/pool_template.h"

#include <algorithm>

#include "interpreter/parameter_forms.h"
#include "interpreter/path_functions.h"
#include "interpreter/text_file.h"
#include "script/substitution.h"
#include "interpreter/size_text.h"
#include "interpreter/taskbar_progress.h"
#include "ui/bound_values.h"
#include "ui/control_layouts.h"
#include "ui/dialog_bindings.h"
#include "ui/glass_frame.h"
#include "ui/html_links.h"
#include "ui/memo_scrolling.h"
#include "ui/progress_display.h"

namespace zev {

namespace {

// Lower bound for the MaxLength of a readme or licence memo once PrepareComponent knows its role;
// a larger design value is kept, because std::max is used.
constexpr int32_t kDocumentMaxLength = 1'048'576;
// Origin label handed to AssignOrCreate when ConfirmCancel sets the cancel variable.
constexpr char16_t kFormOrigin[] = u"ShowDesign";

// Properties that the platform's controls hold; every other is kept in text form.
constexpr std::u16string_view kLiveProperties[] = {
    u"Caption", u"Text", u"Checked", u"Enabled", u"Visible", u"ItemIndex", u"Items", u"Lines", u"Items.Text",
    u"Lines.Text", u"MaxLength", u"ReadOnly", u"Position", u"Min", u"Max", u"Left", u"Top", u"Width", u"Height",
    u"Tag", u"Hint", u"Name",
};

// Paired with ParseBoolText so GetProperty and SetProperty round-trip: BoolText(true) gives
// "True", which parses back to true.
Text BoolText(bool value) { return value ? u"True" : u"False"; }
// Only "True" in any case, or "-1", counts as true; "1", "yes" or an empty value all parse as
// false.
bool ParseBoolText(TextView text) { return EqualsNoCase(text, u"True") || text == u"-1"; }

// The kinds whose contents are an item list; GetProperty, SetProperty, BuildWindow and
// RecreateWindow treat them through items and selection rather than plain text.
bool IsList(ControlKind kind) {
    return kind == ControlKind::ListBox || kind == ControlKind::CheckList || kind == ControlKind::ComboBox ||
           kind == ControlKind::DropDownList;
}
// Kinds that can take focus when an Edit fills up, used by the auto-advance in OnControlEvent.
bool IsTextEdit(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::Memo || kind == ControlKind::RichEdit ||
           kind == ControlKind::ComboBox;
}
// Kinds with a Min/Max range and a Position; BuildWindow, GetProperty and RecreateWindow handle
// their position only for these.
bool IsRange(ControlKind kind) {
    return kind == ControlKind::ProgressBar || kind == ControlKind::TrackBar || kind == ControlKind::UpDown;
}

// Joins item lines into one text with ItemsText, the form in which loaded_text and the Items
// property are kept.
Text JoinLines(const std::vector<Text>& lines) { return ItemsText(lines); }

}  // namespace

// Case-insensitive test against kLiveProperties, so "caption" and "CAPTION" both match; a name not
// in the table returns false.
bool IsLiveProperty(TextView property) {
    return std::any_of(std::begin(kLiveProperties), std::end(kLiveProperties),
                       [&](std::u16string_view live) { return EqualsNoCase(live, property); });
}

// ---- Creation ----

std::variant<std::unique_ptr<TPoolTemplate>, FormCreationError> TPoolTemplate::Create(DialogServices& services,
                                                                                       TextView path) {
    // Errors are returned as FormCreationError values prefixed with the path; no partially built
    // form escapes on failure.
    Result<std::string> bytes = services.platform.files.ReadWholeFile(path);
    if (!bytes) return FormCreationError{u"Unable to read " + Text(path) + u": " + bytes.error().message};
    FormDescriptionResult read = ReadDialogDescription(*bytes);
    if (!read.ok()) return FormCreationError{Text(path) + u": " + FormatFormDescriptionError(read.error)};
    // The constructor is private to this factory, so each form goes through the read and parse
    // steps first.
    std::unique_ptr<TPoolTemplate> form(new TPoolTemplate(services, std::move(*read.root), Text(path)));
    // In silent mode no window is built; the form still exists, and every method that needs a
    // window checks window_ before using it.
    if (!services.silent) {
        if (Status built = form->BuildWindow(); !built)
            return FormCreationError{Text(path) + u": " + built.error().message};
    }
    return form;
}

TPoolTemplate::TPoolTemplate(DialogServices& services, FormObject root, Text path)
    : services_(services), root_(std::move(root)), path_(std::move(path)) {
    // dialog_file_ doubles as a name the form answers to in GetProperty and SetProperty, and as
    // the key for display texts.
    dialog_file_ = FileNamePart(path_);
    caption_loaded_ = root_.StringOf(u"Caption").value_or(Text());
    window_layout_.caption = caption_loaded_;
    window_layout_.client_width =
        static_cast<int32_t>(root_.IntegerOf(u"ClientWidth").value_or(root_.IntegerOf(u"Width").value_or(462)));
    window_layout_.client_height =
        static_cast<int32_t>(root_.IntegerOf(u"ClientHeight").value_or(root_.IntegerOf(u"Height").value_or(181)));
    window_layout_.design_dpi = static_cast<int32_t>(root_.IntegerOf(u"PixelsPerInch").value_or(96));
    window_layout_.font = FontOf(root_);
    // colour stays empty when the description has no Color, leaving the window's default.
    if (const FormValue* colour = root_.FindValue(u"Color")) window_layout_.colour = ColourOf(*colour);
    glass_ = GlassFrameOf(root_);

    // Components in description order, parents before children; ids from 1.
    int32_t next_id = 1;
    // Recursive walk; the std::function lets the lambda call itself for each child's children.
    std::function<void(const FormObject&, int32_t)> add = [&](const FormObject& parent, int32_t parent_id) {
        for (const FormObject& child : parent.children) {
            std::optional<ControlKind> kind = ControlKindOf(child);
            // A child whose class maps to no ControlKind gets no component and no id, and its own
            // children are skipped too, since recursion happens only for accepted children.
            if (!kind) continue;  // refused by the description check already
            Component component;
            component.name = child.name;
            component.class_name = child.class_name;
            component.kind = *kind;
            // Ids are handed out in visit order, so components_[id - 1] always holds the component
            // with that id; ComponentById relies on this.
            component.id = next_id++;
            component.parent = parent_id;
            // Tag drives roles throughout: ControlRoleOf, ClickRoleOf, Tag 1 folder and tree
            // behaviour, Tag 2 destination edits and Tag 100 mirrors.
            component.tag = child.IntegerOf(u"Tag").value_or(0);
            component.hint = child.StringOf(u"Hint").value_or(Text());
            component.layout = LayoutOf(child, *kind);
            component.layout.id = component.id;
            component.layout.parent = parent_id;
            // Filter combo boxes show only the descriptions of the Filter pairs; BuildWindow
            // selects the first of them.
            if (EqualsNoCase(child.class_name, u"TFilterComboBox")) {
                // The descriptions of the filter's "description|pattern" pairs, the first chosen.
                component.loaded_text = JoinLines(FilterDescriptions(child.StringOf(u"Filter").value_or(kDefaultFilter)));
            } else if (IsList(*kind)) {
                // Lists start from the description's Items.Strings; BuildWindow clears the layout
                // text for lists and sets these items instead.
                component.loaded_text = JoinLines(child.StringsOf(u"Items.Strings").value_or(std::vector<Text>()));
            } else {
                component.loaded_text = component.layout.text;
            }
            component.max_length = component.layout.max_length;
            component.enabled = component.layout.enabled;
            component.visible = component.layout.visible;
            component.read_only = component.layout.read_only;
            // Min defaults to 0 and Max to 100 when the description leaves them out.
            component.minimum = static_cast<int32_t>(child.IntegerOf(u"Min").value_or(0));
            component.maximum = static_cast<int32_t>(child.IntegerOf(u"Max").value_or(100));
            // Every description property is also kept as text under its upper-case name, so
            // GetProperty can answer properties it has no live handling for.
            for (const FormProperty& property : child.properties)
                component.stored[ToUpper(property.name)] = FormValueText(property.value);
            components_.push_back(std::move(component));
            // Children of a container get the container's id as parent; children of any other
            // control are attributed to the nearest container above, so a panel inside a
            // non-container still lands under the enclosing container.
            add(child, IsContainerKind(*kind) ? components_.back().id : parent_id);
        }
    };
    // Top-level controls have parent 0, the form itself.
    add(root_, 0);
}

TPoolTemplate::~TPoolTemplate() = default;

Status TPoolTemplate::BuildWindow() {
    std::optional<GlassFallback> fallback;
    // Only when the design asks for glass and the system cannot compose it is a fallback look
    // computed.
    if (glass_.enabled && !services_.platform.system.GlassAvailable()) {
        // Design-space conversion: with design_dpi 120 a glass top of 40 becomes 40 * 120 / 96 =
        // 50.
        const auto to_design = [this](int32_t pixels) { return pixels * window_layout_.design_dpi / 96; };
        GlassFrame design = glass_;
        design.top = to_design(design.top);
        fallback = GlassLookWithoutComposition(design, window_layout_.colour,
                                               services_.platform.system.VisualStylesActive(),
                                               services_.platform.system.Version().major >= 6,
                                               window_layout_.client_width, window_layout_.client_height);
        // When the fallback paints the form with the button face, the design colour is dropped
        // from the layout before the window is created.
        if (fallback->form_to_button_face) window_layout_.colour.reset();
    }
    // The form passes itself to the window, which reports control events back to its handlers.
    Result<std::unique_ptr<FormWindow>> window = services_.platform.ui.CreateFormWindow(window_layout_, *this);
    if (!window) return window.error();
    window_ = std::move(*window);
    // The glass area's shape goes first, behind every control; its id follows theirs.
    if (fallback && fallback->shape_colour) {
        ControlLayout shape;
        // The shape takes the id after the last component, so ComponentById returns null for it
        // and events on it are ignored.
        shape.id = static_cast<int32_t>(components_.size()) + 1;
        shape.kind = ControlKind::Shape;
        shape.bounds = fallback->shape;
        shape.colour = fallback->shape_colour;
        if (Status added = window_->AddControl(shape); !added) return added;
    }
    for (Component& component : components_) {
        ControlLayout layout = component.layout;
        // A list's layout text is cleared because its contents come from loaded_text through
        // SetItems instead.
        if (IsList(component.kind)) layout.text.clear();
        if (Status added = window_->AddControl(layout); !added) return added;
        if (IsList(component.kind)) window_->SetItems(component.id, DisplayItems(component.loaded_text));
        if (component.class_name == u"TFilterComboBox" && !component.loaded_text.empty())
            window_->SetSelection(component.id, {0});
        if (IsRange(component.kind)) {
            window_->SetRange(component.id, component.minimum, component.maximum);
            // Position is read from the description object itself, not stored on the component; a
            // control missing from the description starts at 0.
            const int64_t position = root_.FindObject(component.name)
                                         ? root_.FindObject(component.name)->IntegerOf(u"Position").value_or(0)
                                         : 0;
            window_->SetPosition(component.id, static_cast<int32_t>(position));
        }
        if (component.kind == ControlKind::CheckBox || component.kind == ControlKind::RadioButton) {
            const FormObject* object = root_.FindObject(component.name);
            // Only a description Checked of true is applied; false leaves the control's default.
            if (object && object->BoolOf(u"Checked").value_or(false)) window_->SetChecked(component.id, true);
        }
    }
    return {};
}

// Case-insensitive, first match wins; unnamed components never match, even for an empty name.
TPoolTemplate::Component* TPoolTemplate::FindComponent(TextView name) {
    for (Component& component : components_)
        if (!component.name.empty() && EqualsNoCase(component.name, name)) return &component;
    return nullptr;
}

TPoolTemplate::Component* TPoolTemplate::ComponentById(int32_t id) {
    // Ids at or below 0, including the parent value 0 for the form, and ids past the last
    // component give null.
    if (id <= 0 || static_cast<size_t>(id) > components_.size()) return nullptr;
    return &components_[static_cast<size_t>(id) - 1];
}

// Returns 0 for an unknown name, the same value used as the form's parent id.
int32_t TPoolTemplate::IdOf(TextView name) const {
    for (const Component& component : components_)
        if (!component.name.empty() && EqualsNoCase(component.name, name)) return component.id;
    return 0;
}

// ---- Properties as text ----

Text TPoolTemplate::CurrentText(const Component& component) {
    // Without a window the layout text is the only copy of the text, which SetText keeps current.
    if (!window_) return component.layout.text;
    // Plain lists report their items joined as text; combo boxes and drop-down lists report the
    // edit text instead.
    if (IsList(component.kind) && component.kind != ControlKind::ComboBox && component.kind != ControlKind::DropDownList)
        return JoinLines(window_->GetItems(component.id));
    return window_->GetText(component.id);
}

void TPoolTemplate::SetText(Component& component, TextView text) {
    // The layout copy is kept even with a window, so CurrentText still answers after the window is
    // gone or not yet built.
    component.layout.text = Text(text);
    if (window_) window_->SetText(component.id, text);
}

Text TPoolTemplate::GetProperty(TextView control, TextView property) {
    // An empty control name, the description root's name or the dialog file name all address the
    // form itself.
    if (control.empty() || EqualsNoCase(control, root_.name) || EqualsNoCase(control, dialog_file_)) {
        if (EqualsNoCase(property, u"Caption")) return window_layout_.caption;
        // The form's Hint reads as the dialog file name rather than any description value.
        if (EqualsNoCase(property, u"Hint")) return dialog_file_;
        const FormProperty* found = root_.FindProperty(property);
        return found ? FormValueText(found->value) : Text();
    }
    Component* component = FindComponent(control);
    if (!component) return Text();
    // Property names are compared upper-case, so lookups are case-insensitive like the stored
    // map's keys.
    const Text name = ToUpper(property);
    if (name == u"NAME") return component->name;
    if (name == u"TAG") return FromInt(component->tag);
    if (name == u"HINT") return component->hint;
    if (name == u"ENABLED") return BoolText(component->enabled);
    if (name == u"VISIBLE") return BoolText(component->visible);
    if (name == u"READONLY") return BoolText(component->read_only);
    if (name == u"MAXLENGTH") return FromInt(component->max_length);
    if (name == u"MIN") return FromInt(component->minimum);
    if (name == u"MAX") return FromInt(component->maximum);
    if (name == u"LEFT") return FromInt(component->layout.bounds.left);
    if (name == u"TOP") return FromInt(component->layout.bounds.top);
    if (name == u"WIDTH") return FromInt(component->layout.bounds.width);
    if (name == u"HEIGHT") return FromInt(component->layout.bounds.height);
    if (name == u"CHECKED" && (component->kind == ControlKind::CheckBox || component->kind == ControlKind::RadioButton))
        return BoolText(window_ && window_->GetChecked(component->id));
    if (name == u"ITEMINDEX" && IsList(component->kind)) {
        if (!window_) return u"-1";
        const std::vector<size_t> selection = window_->GetSelection(component->id);
        // Only the first selected index is reported; an empty selection gives "-1".
        return selection.empty() ? Text(u"-1") : FromInt(static_cast<int64_t>(selection.front()));
    }
    if (name == u"POSITION" && IsRange(component->kind))
        return FromInt(window_ ? window_->GetPosition(component->id) : 0);
    if ((name == u"ITEMS" || name == u"ITEMS.TEXT") && IsList(component->kind))
        return window_ ? JoinLines(window_->GetItems(component->id)) : component->loaded_text;
    // Caption, Text and Lines are one text here, read through CurrentText.
    if (name == u"CAPTION" || name == u"TEXT" || name == u"LINES" || name == u"LINES.TEXT") return CurrentText(*component);
    auto stored = component->stored.find(name);
    // Anything else falls back to the description value kept at construction or the last value
    // SetProperty stored; an unknown name gives empty text.
    return stored == component->stored.end() ? Text() : stored->second;
}

void TPoolTemplate::SetProperty(TextView control, TextView property, TextView value) {
    // The form accepts only Caption; every other property set on the form is dropped.
    if (control.empty() || EqualsNoCase(control, root_.name) || EqualsNoCase(control, dialog_file_)) {
        if (EqualsNoCase(property, u"Caption")) {
            window_layout_.caption = Text(value);
            if (window_) window_->SetCaption(value);
        }
        return;
    }
    Component* component = FindComponent(control);
    if (!component) return;
    const Text name = ToUpper(property);
    // Parsed once for all numeric properties; each numeric branch returns early when the value is
    // not a number.
    const std::optional<int64_t> number = ParseInt(value);
    auto bounds_changed = [&] {
        if (window_) window_->SetBounds(component->id, component->layout.bounds);
    };
    if (name == u"ENABLED") {
        component->enabled = ParseBoolText(value);
        if (window_) window_->SetEnabled(component->id, component->enabled);
    } else if (name == u"VISIBLE") {
        component->visible = ParseBoolText(value);
        if (window_) window_->SetVisible(component->id, component->visible);
    } else if (name == u"READONLY") {
        component->read_only = ParseBoolText(value);
        if (window_) window_->SetReadOnly(component->id, component->read_only);
    } else if (name == u"MAXLENGTH") {
        if (!number) return;
        // Clamped to 0 through kReadToEndMaxLength, so a value of -5 becomes 0 and a huge one
        // becomes kReadToEndMaxLength.
        component->max_length = static_cast<int32_t>(std::clamp<int64_t>(*number, 0, kReadToEndMaxLength));
        if (window_) window_->SetMaxLength(component->id, component->max_length);
    } else if (name == u"CHECKED") {
        // Checked, ItemIndex and Position go only to the window; with no window they are dropped,
        // and GetProperty reads them back from the window.
        if (window_) window_->SetChecked(component->id, ParseBoolText(value));
    } else if (name == u"ITEMINDEX") {
        if (!number || !window_) return;
        // A negative index clears the selection, for example -1; any other index becomes the only
        // selected item.
        window_->SetSelection(component->id,
                              *number < 0 ? std::vector<size_t>() : std::vector<size_t>{static_cast<size_t>(*number)});
    } else if (name == u"POSITION" || name == u"MIN" || name == u"MAX") {
        if (!number) return;
        // Clamped into int32 range before the cast so an oversized number cannot wrap.
        const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(*number, INT32_MIN, INT32_MAX));
        if (name == u"POSITION") {
            if (window_) window_->SetPosition(component->id, n);
            return;
        }
        (name == u"MIN" ? component->minimum : component->maximum) = n;
        if (window_) window_->SetRange(component->id, component->minimum, component->maximum);
    } else if (name == u"LEFT" || name == u"TOP" || name == u"WIDTH" || name == u"HEIGHT") {
        if (!number) return;
        // Bounds are limited to plus or minus 1,000,000; a Width of 5,000,000 becomes 1,000,000.
        const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(*number, -1'000'000, 1'000'000));
        ControlBounds& b = component->layout.bounds;
        (name == u"LEFT" ? b.left : name == u"TOP" ? b.top : name == u"WIDTH" ? b.width : b.height) = n;
        bounds_changed();
    } else if (name == u"TAG") {
        if (number) component->tag = *number;
    } else if (name == u"HINT") {
        component->hint = Text(value);
    } else if ((name == u"ITEMS" || name == u"ITEMS.TEXT") && IsList(component->kind)) {
        // Items on a list replace the window's items; without a window nothing is kept.
        if (window_) window_->SetItems(component->id, SplitLines(value));
    } else if (name == u"CAPTION" || name == u"TEXT" || name == u"LINES" || name == u"LINES.TEXT") {
        // Text on a list box, check list or drop-down list replaces its items; a combo box takes
        // it as edit text.
        if (IsList(component->kind) && component->kind != ControlKind::ComboBox) {
            if (window_) window_->SetItems(component->id, SplitLines(value));
        } else {
            SetText(*component, value);
        }
    } else if (name != u"NAME") {
        component->stored[name] = Text(value);
    }
}

void TPoolTemplate::EvaluateRules() {
    EvaluateDialogRules(rules_, *this);
}

// ---- Prepare ----

Text TPoolTemplate::DisplayTextOf(TextView key, TextView loaded) {
    // The base text is looked up by dialog file and key, with the loaded description text as the
    // fallback.
    const Text& base = services_.texts.BaseText(dialog_file_, key, loaded, services_.translation);
    std::optional<Text> translation;
    // A translation is asked for only when a language is set and a translation source exists; a
    // missing translation falls back to the base text.
    if (!services_.language.empty() && services_.translation) {
        translation = services_.translation(dialog_file_, key);
        if (!translation) translation = base;
    }
    return DisplayText(base, translation, services_.variables);
}

void TPoolTemplate::Store(const Component& component, TextView value, TextView origin) {
    // A component without a Hint is not bound to any variable, so nothing is stored.
    if (component.hint.empty()) return;
    // A Hint in dollar form names the same variable that Prepare reads.
    services_.variables.AssignOrCreate(ToUpper(VariableName(component.hint, NameForm::DollarAllowed)), value, origin);
}

void TPoolTemplate::LoadDocument(Component& component) {
    // Tag 1 loads the readme; any other tag loads the licence.
    const DocumentKind kind = component.tag == 1 ? DocumentKind::Readme : DocumentKind::Licence;
    const DocumentControl control =
        component.class_name == u"TRichEdit" ? DocumentControl::RichEdit : DocumentControl::Memo;
    FileSystem& files = services_.platform.files;
    // Candidate file names depend on the document kind, the control kind and the language; the
    // first one found in the dialogs folder is used.
    std::optional<Text> path = FirstExistingFile(files, services_.dialogs_folder,
                                                 DocumentFileNames(kind, control, services_.language));
    // A missing or unreadable file shows a hint text in the control instead of leaving the design
    // text.
    if (!path) {
        SetText(component, MissingDocumentHint(kind, control, services_.language));
        return;
    }
    Result<std::string> bytes = files.ReadWholeFile(*path);
    if (!bytes) {
        SetText(component, MissingDocumentHint(kind, control, services_.language));
        return;
    }
    // RTF files go in as their raw text for the rich edit to render; other files are split into
    // lines and joined.
    if (EndsWithNoCase(*path, u".rtf")) {
        SetText(component, FromUtf8(*bytes));
    } else {
        SetText(component, JoinLines(ReadFileLines(*bytes)));
    }
}

bool TPoolTemplate::ShowPage(Component& viewer, TextView path) {
    FileSystem& files = services_.platform.files;
    Result<std::string> bytes = files.ReadWholeFile(path);
    if (!bytes) return false;
    const Text html = FromUtf8(*bytes);
    HtmlPage page = ReadHtmlPage(html);
    // The control shows the page's readable text, and the link spans are set over that text.
    SetText(viewer, page.text);
    viewer.folder = Text(path);  // the page shown
    viewer.item_paths.clear();   // the links' targets, in the order the window has them
    std::vector<TextSpan> spans;
    for (PageLink& link : page.links) {
        spans.push_back(TextSpan{link.start, link.length});
        // item_paths is index-aligned with the spans, so OnLinkClick can map the clicked link
        // index to its target.
        viewer.item_paths.push_back(std::move(link.target));
    }
    if (window_) window_->SetLinks(viewer.id, spans);
    viewer.links = std::move(spans);
    // A new page in the same viewer cancels the refresh the previous page asked for.
    if (refresh_ && refresh_->viewer == viewer.id) refresh_.reset();
    if (std::optional<PageRefresh> refresh = PageRefreshOf(html)) {
        Text target = FileUrlToPath(refresh->target);
        // A relative target, with no drive colon and no leading backslash, is taken from the
        // page's folder; "next.htm" on "C:\\Help\\a.htm" becomes "C:\\Help\\next.htm".
        if (!target.empty() && target.find(u':') == Text::npos && !target.starts_with(u"\\"))
            target = FolderPart(path) + target;
        // A refresh is scheduled only to an existing file; refreshing_page_ remembers the page so
        // PrepareComponent shows it again when the page is revisited.
        if (files.FileExists(target)) {
            refreshing_page_ = Text(path);
            refresh_ = PendingRefresh{Text(path), target, viewer.id, refresh->seconds};
        }
    }
    return true;
}

void TPoolTemplate::FollowPageRefresh() {
    // One count per timer tick; with seconds 3 the first two ticks leave 2 and 1, and the third
    // reaches 0 and follows. A value of 0 follows on the first tick.
    if (!refresh_ || --refresh_->seconds_left > 0) return;
    const PendingRefresh refresh = *refresh_;
    // The pending refresh is cleared before ShowPage, which may schedule a new one from the target
    // page.
    refresh_.reset();
    Component* viewer = ComponentById(refresh.viewer);
    // The viewer may have moved on to another page meanwhile.
    if (!viewer || viewer->folder != refresh.from) return;
    if (!ShowPage(*viewer, refresh.target)) return;
    // The target is read a second time only to take its title for the window caption.
    if (Result<std::string> bytes = services_.platform.files.ReadWholeFile(refresh.target)) {
        window_layout_.caption = HtmlPageTitle(FromUtf8(*bytes));
        if (window_) window_->SetCaption(window_layout_.caption);
    }
}

void TPoolTemplate::FitScrollBars(Component& component) {
    if (!window_) return;
    const MemoMetrics metrics = window_->MeasureMemo(component.id, kAverageWidthSample);
    // A memo that cannot be measured keeps the scroll bars of its design.
    if (metrics.sample_width <= 0 || metrics.line_height <= 0 || metrics.client_width <= 0 ||
        metrics.client_height <= 0)
        return;
    MemoMeasure measure;
    measure.sample_width = metrics.sample_width;
    measure.line_height = metrics.line_height;
    measure.client_width = metrics.client_width;
    measure.client_height = metrics.client_height;
    measure.word_wrap = component.layout.word_wrap;
    measure.design = {component.layout.horizontal_scroll_bar,
                      component.layout.vertical_scroll_bar || component.kind == ControlKind::RichEdit};
    const std::vector<Text> lines = SplitLines(CurrentText(component));
    measure.line_count = static_cast<uint32_t>(lines.size());
    // Lengths are in UTF-16 code units of each line of the current text.
    for (const Text& line : lines) measure.longest_line = std::max(measure.longest_line, static_cast<uint32_t>(line.size()));
    const ScrollBars bars = FittedScrollBars(measure);
    // Scroll bars are changed only when the fitted set differs from the design.
    if (bars != measure.design) {
        window_->AddScrollBars(component.id, bars.horizontal, bars.vertical);
        // The added bars are OR'ed into the component so RecreateWindow adds them again to a
        // rebuilt window.
        component.added_horizontal_bar |= bars.horizontal;
        component.added_vertical_bar |= bars.vertical;
    }
}

void TPoolTemplate::CheckReadToEnd(Component& component) {
    // MaxLength equal to kReadToEndMaxLength marks a memo already read to the end; such a memo is
    // not checked again.
    if (!window_ || component.max_length == kReadToEndMaxLength) return;
    const VerticalScrollState scroll = window_->GetVerticalScroll(component.id);
    // A memo without a vertical bar counts as read at once; one with a bar only when scrolled to
    // the end.
    if (scroll.has_bar && !ScrolledToEnd(scroll.maximum, scroll.position, scroll.page)) return;
    component.max_length = kReadToEndMaxLength;
    // During Prepare the rules are not evaluated here, since Prepare evaluates them once at its
    // end.
    if (!services_.updating) EvaluateRules();
}

void TPoolTemplate::PrepareComponent(Component& component, const DestinationParts& destination) {
    TVariableManager& variables = services_.variables;
    // bound is the value of the variable the Hint names; an unset variable or no Hint gives
    // nullopt.
    const std::optional<Text> bound =
        component.hint.empty() ? std::nullopt : variables.Lookup(VariableName(component.hint, NameForm::DollarAllowed));
    const ControlRole role = ControlRoleOf(component.class_name, component.tag);
    // A filter box and a page control take only the character set (after all components):
    // no text of the table, no handler.
    if (component.class_name == u"TFilterComboBox" || component.class_name == u"TPageControl") return;
    // Marks the component as part of the page being shown; Deactivate clears it again.
    component.attached = true;
    // File, folder, drive and shell controls are positioned by PrepareFolderControl instead of the
    // per-kind handling below.
    if (std::optional<FolderControl> folder_control = FolderControlOf(component.class_name)) {
        PrepareFolderControl(component, *folder_control, bound, destination);
        return;
    }
    switch (component.kind) {
        case ControlKind::Label:
        case ControlKind::StaticText:
        case ControlKind::Button:
        case ControlKind::GroupBox:
        case ControlKind::Panel:
            // Aero back and image buttons keep their design text.
            if (component.class_name == u"TAeroBackButton" || component.class_name == u"TAeroPngButton") break;
            SetText(component, DisplayTextOf(component.name, component.loaded_text));
            // A progress-text role then overrides the display text with PROGRESSTEXT, and a flash
            // frame shows the missing-movie hint.
            if (role == ControlRole::ProgressText) SetText(component, variables.ValueOf(u"PROGRESSTEXT"));
            if (component.class_name == u"TFlashFrame") SetText(component, kMissingMovieHint);
            break;
        case ControlKind::Edit: {
            SetText(component, DisplayTextOf(component.name, component.loaded_text));
            // The order is display text, then the bound variable's cleaned path, then the role's
            // default when the text is still empty.
            if (bound) SetText(component, CleanedPath(variables, *bound));
            if (CurrentText(component).empty())
                if (std::optional<Text> fallback = EditDefaultText(role))
                    SetText(component, CleanedPath(variables, *fallback));
            break;
        }
        case ControlKind::PageViewer: {
            // The page's readable text; its timed refresh follows on the form's timer.
            if (role != ControlRole::IndexPage) break;
            FileSystem& files = services_.platform.files;
            std::optional<Text> page;
            // A page with a pending refresh is shown again before falling back to the language's
            // index page.
            if (!refreshing_page_.empty() && files.FileExists(refreshing_page_)) page = refreshing_page_;
            if (!page) page = FirstExistingFile(files, services_.dialogs_folder, IndexPageFileNames(services_.language));
            if (!page || !ShowPage(component, *page)) SetText(component, kMissingIndexPageHint);
            break;
        }
        case ControlKind::Memo:
        case ControlKind::RichEdit: {
            SetText(component, DisplayTextOf(component.name, component.loaded_text));
            // Readme and licence memos get room for a large document before the file is loaded.
            if (role == ControlRole::Readme || role == ControlRole::Licence)
                component.max_length = std::max(component.max_length, kDocumentMaxLength);
            if (bound) {
                // A bound memo shows the variable's value; an unbound one shows its display text
                // with variables expanded. Both turn line-break tokens into real breaks.
                SetText(component, TokenToLineBreaks(CleanedPath(variables, *bound)));
            } else {
                SetText(component, TokenToLineBreaks(Expand(CurrentText(component), variables)));
            }
            if (role == ControlRole::Readme || role == ControlRole::Licence) LoadDocument(component);
            FitScrollBars(component);
            if (component.read_only) {
                // Only the first read-only memo and the first read-only rich edit of a Prepare are
                // tracked for reading to the end; Prepare resets both slots to 0 first.
                int32_t& slot = component.kind == ControlKind::Memo ? read_to_end_memo_ : read_to_end_rich_edit_;
                if (slot == 0) slot = component.id;
                if (slot == component.id) CheckReadToEnd(component);
            }
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            // The bound value sets the check before the caption text is set.
            if (bound && window_) window_->SetChecked(component.id, IsTrue(*bound));
            SetText(component, DisplayTextOf(component.name, component.loaded_text));
            break;
        case ControlKind::ListBox:
        case ControlKind::CheckList:
        case ControlKind::ComboBox:
        case ControlKind::DropDownList: {
            const std::vector<Text> items = DisplayItems(DisplayTextOf(component.name, component.loaded_text));
            if (!window_) break;
            // The design selection is read before SetItems replaces the items, so a drop-down list
            // can fall back to it.
            const std::vector<size_t> design_selection = window_->GetSelection(component.id);
            window_->SetItems(component.id, items);
            if (component.kind == ControlKind::ListBox) {
                // A list box selects the items matching the bound value; without a bound value its
                // selection is left as SetItems left it.
                if (bound) window_->SetSelection(component.id, ItemsSelectedByValue(items, *bound));
            } else if (component.kind == ControlKind::CheckList && role == ControlRole::ComponentModel) {
                // A component-model check list is filled from the model with its checks, and
                // node_components keeps each row's component for selection changes.
                if (ComponentAccess* model = services_.Components()) {
                    std::vector<Text> texts;
                    std::vector<bool> checks;
                    component.node_components.clear();
                    for (const ComponentListItem& item : model->FillList()) {
                        texts.push_back(item.text);
                        checks.push_back(item.checked);
                        component.node_components.push_back(item.component);
                    }
                    window_->SetItems(component.id, texts);
                    window_->SetItemChecks(component.id, checks);
                }
            } else if (component.kind == ControlKind::CheckList) {
                if (bound) {
                    // Every item not matching the bound value is unchecked.
                    std::vector<bool> checks(items.size(), false);
                    for (size_t index : ItemsCheckedByValue(items, *bound)) checks[index] = true;
                    window_->SetItemChecks(component.id, checks);
                }
            } else if (component.kind == ControlKind::DropDownList) {
                // The chosen item is, in order, the one matching the bound value, the first design
                // selection, then the description's ItemIndex when it is within range; an
                // ItemIndex of 5 on three items chooses nothing.
                std::optional<size_t> chosen = bound ? DropDownItemForValue(items, *bound) : std::nullopt;
                if (!chosen && !design_selection.empty()) chosen = design_selection.front();
                if (!chosen) {
                    const FormObject* object = root_.FindObject(component.name);
                    const int64_t index = object ? object->IntegerOf(u"ItemIndex").value_or(-1) : -1;
                    if (index >= 0 && static_cast<size_t>(index) < items.size()) chosen = static_cast<size_t>(index);
                }
                if (chosen) window_->SetSelection(component.id, {*chosen});
            } else if (bound) {
                // A combo box takes the bound value as its edit text.
                SetText(component, *bound);
            }
            break;
        }
        case ControlKind::TrackBar:
            if (bound && window_)
                if (std::optional<int64_t> position = ParseInt(*bound))
                    window_->SetPosition(component.id, static_cast<int32_t>(*position));
            break;
        case ControlKind::ProgressBar:
            if (!window_) break;
            if (role == ControlRole::ProgressPosition) {
                // An empty or missing PROGRESS variable leaves the bar's position unchanged.
                if (std::optional<Text> progress = variables.Lookup(u"PROGRESS"); progress && !progress->empty())
                    window_->SetPosition(component.id, ProgressBarPosition(*progress));
            } else if (role == ControlRole::VariableProgress && bound) {
                window_->SetPosition(component.id, static_cast<int32_t>(ParseInt(*bound).value_or(0)));
            }
            break;
        case ControlKind::Picture: {
            // The picture file is the value of the variable named like the component; when
            // expansion leaves the text unchanged no file is loaded.
            const Text file = Expand(u"$" + component.name + u"$", variables);
            if (file != u"$" + component.name + u"$" && services_.platform.files.FileExists(file) && window_) {
                if (Result<std::string> picture = services_.platform.files.ReadWholeFile(file)) {
                    if (Status shown = window_->SetPicture(component.id, *picture); shown) {
                        // The picture bytes are kept so RecreateWindow can show them again on a
                        // new window.
                        component.picture = std::move(*picture);
                    } else {
                        IgnoreResult(shown, "the design picture stays");
                    }
                }
            }
            break;
        }
        case ControlKind::TreeView: {
            if (!window_ || role != ControlRole::ComponentModel) break;
            if (ComponentAccess* model = services_.Components()) {
                FillComponentTree(component, *model);
            } else {
                // Without a component model the tree is emptied along with its node maps.
                component.node_components.clear();
                component.node_paths.clear();
                window_->SetTreeNodes(component.id, {});
            }
            break;
        }
        default:
            break;
    }
    (void)destination;
}

// ---- File, folder and drive controls ----

void TPoolTemplate::ShowFolder(Component& component, FolderControl control, TextView folder, TextView file) {
    if (!window_) return;
    const FolderView view = ViewFolder(services_.platform.files, control, folder, file);
    component.folder = view.folder;
    component.item_paths = view.paths;
    // updating is raised so the change events the window raises while being filled are ignored,
    // and its previous value is restored so nested calls keep it.
    const bool previous = services_.updating;
    services_.updating = true;
    if (component.kind == ControlKind::TreeView) {
        std::vector<TreeNodeLayout> nodes;
        // items and levels are parallel; each node's depth comes from levels.
        for (size_t i = 0; i < view.items.size(); ++i) nodes.push_back({view.items[i], view.levels[i]});
        window_->SetTreeNodes(component.id, nodes);
        if (view.selected) window_->SelectNode(component.id, *view.selected);
    } else {
        window_->SetItems(component.id, view.items);
        window_->SetSelection(component.id, view.selected ? std::vector<size_t>{*view.selected} : std::vector<size_t>());
    }
    services_.updating = previous;
}

bool TPoolTemplate::FollowPath(Component& component, FolderControl control, TextView path) {
    FileSystem& files = services_.platform.files;
    // An empty path never moves the control.
    if (path.empty()) return false;
    switch (control) {
        case FolderControl::FileList:
        case FolderControl::ShellList:
            // A file list or shell list given an existing file shows that file's folder with the
            // file selected; any other path falls through to the folder test below.
            if (files.FileExists(path) && !files.FolderExists(path)) {
                ShowFolder(component, control, ControlFolderOf(FolderPart(path)), path);
                return true;
            }
            break;
        case FolderControl::DriveBox: {
            // Only the first character counts as the drive; "D:\\Data" shows "D:\\".
            const Text drive = Text(path.substr(0, 1)) + u":\\";
            if (!files.FolderExists(drive)) return false;
            ShowFolder(component, control, drive);
            return true;
        }
        default:
            break;
    }
    // Every other case, including a file list given a folder, needs an existing folder.
    if (!files.FolderExists(path)) return false;
    ShowFolder(component, control, path);
    return true;
}

void TPoolTemplate::PrepareFolderControl(Component& component, FolderControl control,
                                         const std::optional<Text>& bound, const DestinationParts& destination) {
    bool placed = false;
    if (bound) {
        const Text path = CleanedPath(services_.variables, *bound);
        // A file list goes to the folder of the file the variable names.
        placed = FollowPath(component, control, path) ||
                 (control == FolderControl::FileList && FollowPath(component, control, ControlFolderOf(FolderPart(path))));
    }
    // A Tag 1 control follows the destination's base first, whatever the bound value gave; a
    // directory list falls back to the base's folder part. The bound placement still counts when
    // both fail.
    if (component.tag == 1) {
        placed = FollowPath(component, control, destination.base) ||
                 (control == FolderControl::DirectoryList &&
                  FollowPath(component, control, ControlFolderOf(FolderPart(destination.base)))) ||
                 placed;
    }
    // Otherwise the control shows again where it stood, or the destination's base.
    if (!placed && !FollowPath(component, control, component.folder))
        FollowPath(component, control, destination.base);
}

// Needs a window: it is reached only from OnControlEvent, which returns when there is none.
void TPoolTemplate::FolderControlChanged(Component& component, FolderControl control) {
    std::optional<size_t> index;
    if (component.kind == ControlKind::TreeView) {
        index = window_->GetSelectedNode(component.id);
    } else if (const std::vector<size_t> selection = window_->GetSelection(component.id); !selection.empty()) {
        index = selection.front();
    }
    // The chosen index must have a path in item_paths; anything else, or no selection, changes
    // nothing.
    if (!index || *index >= component.item_paths.size()) return;
    const Text path = component.item_paths[*index];
    FileSystem& files = services_.platform.files;
    Text folder;
    switch (control) {
        // Each control kind stores its choice under its own origin label and works out the folder
        // passed to FillDestination.
        case FolderControl::FileList:
            Store(component, path, u"FileListBox1Change");
            folder = ControlFolderOf(FolderPart(path));
            break;
        case FolderControl::DirectoryList:
            // A directory list opens the chosen folder and stores the folder it then shows.
            ShowFolder(component, control, path);
            Store(component, component.folder, u"DirectoryListBox1Change");
            folder = component.folder;
            break;
        case FolderControl::DriveBox:
            Store(component, path, u"DriveComboBox1Change");
            folder = path;
            break;
        case FolderControl::ShellTree:
        case FolderControl::ShellCombo:
            ShowFolder(component, control, path);
            Store(component, component.folder,
                  control == FolderControl::ShellTree ? u"PTShellTree1Change" : u"PTShellCombo1Change");
            folder = component.folder;
            break;
        case FolderControl::ShellList:
            if (files.FolderExists(path)) {
                // Choosing a folder opens it.
                ShowFolder(component, control, path);
                Store(component, component.folder, u"PTShellList1FolderChanged");
                folder = component.folder;
            } else {
                Store(component, path, u"PTShellList1Change");
                folder = ControlFolderOf(FolderPart(path));
            }
            break;
    }
    // Mirrors, the destination for Tag 1 controls and the information labels follow the new
    // choice.
    RefreshMirrors();
    if (component.tag == 1) FillDestination(folder);
    RefreshInformationLabels();
}

void TPoolTemplate::Prepare() {
    if (services_.silent) return;
    const bool previous = services_.updating;
    // updating stays raised throughout so the fills below raise no handler work.
    services_.updating = true;
    // The destination is taken once here and kept, so FillDestination can rebuild it later from a
    // browsed or chosen folder.
    const DestinationParts destination = CurrentDestination(services_.platform.files, services_.variables);
    destination_ = destination.destination;
    tail_ = destination.tail;
    // The read-to-end slots are cleared so the first read-only memos of this page claim them.
    read_to_end_memo_ = 0;
    read_to_end_rich_edit_ = 0;
    for (Component& component : components_)
        if (IsBindableComponent(component.name)) PrepareComponent(component, destination);
    // The form itself.
    // A character set the product asks for: the form's font and those of its bound controls.
    if (window_) {
        const Text override_name = CleanedPath(services_.variables, Expand(u"$CHARSET_OVERRIDE$", services_.variables));
        // The override applies only when the CHARSET_OVERRIDE variable names a known character
        // set.
        if (std::optional<int> code = CharacterSetCode(override_name)) {
            const auto character_set = static_cast<uint8_t>(*code);
            // Control id 0 stands for the form itself here.
            window_->SetFontCharacterSet(0, character_set);
            // The character set is remembered so RecreateWindow applies it again.
            character_set_ = character_set;
            for (Component& component : components_)
                if (IsBindableComponent(component.name) && TakesCharacterSetOverride(component.class_name)) {
                    window_->SetFontCharacterSet(component.id, character_set);
                    component.character_set = character_set;
                }
        }
    }
    // The form's caption is its display text branded with the QUIBLOGO value.
    const Text caption = BrandedCaption(DisplayTextOf(dialog_file_, caption_loaded_),
                                        services_.variables.ValueOf(u"QUIBLOGO"));
    window_layout_.caption = caption;
    if (window_) window_->SetCaption(caption);
    RefreshInformationLabels();
    EvaluateRules();
    services_.updating = previous;
    // The variables and labels reflect the component tree's and list's initial selection.
    if (!services_.updating)
        for (Component& component : components_) {
            if (component.kind == ControlKind::TreeView && !component.node_components.empty())
                TreeSelectionChanged(component);
            if (component.kind == ControlKind::CheckList && window_) {
                if (ControlRoleOf(component.class_name, component.tag) == ControlRole::ComponentModel)
                    ComponentListSelectionChanged(component);
                // Check lists with Tag 1 or a Hint replay an ItemChecked event so their checks
                // reach the model or variables.
                if (component.tag == 1 || !component.hint.empty())
                    OnControlEvent(component.id, ControlEvent::ItemChecked);
            }
        }
}

void TPoolTemplate::FillComponentTree(Component& component, ComponentAccess& model) {
    // The tree is kept on the component so later menu choices and pictures work on the same nodes.
    component.tree = model.FillTree();
    const ComponentTree& tree = component.tree;
    const std::vector<NodeImage> pictures = NodePictures(tree, model);
    std::vector<TreeNodeLayout> nodes;
    component.node_components.clear();
    component.node_paths.clear();
    component.node_order.clear();
    // Pre-order, as the tree control takes its nodes.
    std::function<void(size_t, uint32_t, const Text&)> add = [&](size_t index, uint32_t level, const Text& prefix) {
        // The size check stops the walk once more nodes are added than the tree holds, so child
        // links that lead back to an ancestor cannot recurse without end.
        if (index >= tree.nodes.size() || nodes.size() > tree.nodes.size()) return;
        const ComponentNode& node = tree.nodes[index];
        // Paths join texts with backslashes; root "A" with children "B" and "C" gives "A", "A\\B"
        // and "A\\C".
        const Text path = prefix.empty() ? node.text : prefix + u"\\" + node.text;
        nodes.push_back({node.text, level, pictures[index]});
        component.node_components.push_back(node.component);
        component.node_paths.push_back(path);
        // node_order maps each shown row back to its tree index; for the example above it is 0, 1,
        // 2.
        component.node_order.push_back(index);
        for (size_t child : node.children) add(child, level + 1, path);
    };
    for (size_t root : tree.roots) add(root, 0, Text());
    window_->SetTreeNodes(component.id, nodes);
    // The first row is selected so a selection exists from the start.
    if (!nodes.empty()) window_->SelectNode(component.id, 0);
}

std::optional<size_t> TPoolTemplate::SelectedTreeNode(Component& component) {
    if (!window_) return std::nullopt;
    const std::optional<size_t> shown = window_->GetSelectedNode(component.id);
    // A shown row with no entry in node_order, or no selection, gives nullopt.
    if (!shown || *shown >= component.node_order.size()) return std::nullopt;
    return component.node_order[*shown];
}

void TPoolTemplate::ShowNodePictures(Component& component, ComponentAccess& model) {
    const std::vector<NodeImage> pictures = NodePictures(component.tree, model);
    const std::vector<TreeNodeLayout> shown = window_->GetTreeNodes(component.id);
    for (size_t i = 0; i < component.node_order.size(); ++i) {
        const NodeImage picture = pictures[component.node_order[i]];
        // Only rows whose picture differs from the one shown are updated.
        if (i >= shown.size() || shown[i].image != picture) window_->SetNodeImage(component.id, i, picture);
    }
}

void TPoolTemplate::ApplyTreeChoice(Component& component, ComponentAccess& model, size_t node,
                                    ComponentMenuChoice choice) {
    // The model applies the choice to the tree, then the pictures and labels show the result.
    model.ChooseFromMenu(component.tree, node, choice);
    ShowNodePictures(component, model);
    RefreshInformationLabels();
}

void TPoolTemplate::OpenComponentMenu(Component& component, bool at_pointer) {
    ComponentAccess* model = services_.Components();
    const std::optional<size_t> node = SelectedTreeNode(component);
    // No menu opens without a model, a selection, or a node the model allows it on.
    if (!model || !node || !model->MenuOpensOn(component.tree, *node)) return;
    const std::optional<size_t> chosen =
        window_->ChooseFromNodeMenu(component.id, at_pointer, services_.component_popup.Items());
    if (!chosen) return;
    // The menu waited for the user: the page may have been left meanwhile.
    if (!component.attached) return;
    if (std::optional<ComponentMenuChoice> choice = ComponentPopup::ChoiceAt(*chosen))
        ApplyTreeChoice(component, *model, *node, *choice);
}

void TPoolTemplate::ToggleComponentNode(Component& component) {
    ComponentAccess* model = services_.Components();
    const std::optional<size_t> node = SelectedTreeNode(component);
    if (!model || !node) return;
    // ToggleChoice gives nullopt for a node that cannot be toggled.
    if (std::optional<ComponentMenuChoice> choice = ToggleChoice(component.tree, *node, *model)) {
        ApplyTreeChoice(component, *model, *node, *choice);
    } else {
        // A locked node keeps its mark, whatever the control made of the key.
        ShowNodePictures(component, *model);
    }
}

void TPoolTemplate::ComponentListSelectionChanged(Component& component) {
    if (!window_) return;
    const std::vector<size_t> selection = window_->GetSelection(component.id);
    if (selection.empty()) return;
    const std::vector<Text> items = window_->GetItems(component.id);
    if (selection.front() >= items.size()) return;
    selected_component_ = items[selection.front()];
    // Rows past node_components, as in a list not filled from the model, select component index 0.
    selected_component_index_ =
        selection.front() < component.node_components.size() ? component.node_components[selection.front()] : 0;
    RefreshInformationLabels();
}

void TPoolTemplate::TreeSelectionChanged(Component& component) {
    if (!window_) return;
    const std::optional<size_t> node = window_->GetSelectedNode(component.id);
    if (!node || *node >= component.node_paths.size()) return;
    // Keeps the last path segment: "A\\B\\C" gives "C"; a root "Main" has no backslash, rfind
    // gives npos, npos + 1 wraps to 0, and the whole text is kept.
    const Text text = component.node_paths[*node].substr(component.node_paths[*node].rfind(u'\\') + 1);
    Store(component, text, u"TreeView1Change");
    // Only a Tag 1 tree changes the selected component shown by the information labels.
    if (component.tag == 1) {
        selected_component_ = component.node_paths[*node];
        selected_component_index_ = component.node_components[*node];
    }
    RefreshInformationLabels();
    EvaluateRules();
}

void TPoolTemplate::ComponentChecksChanged(Component& component, ComponentAccess& model) {
    const std::vector<Text> texts = window_->GetItems(component.id);
    const std::vector<bool> checks = window_->GetItemChecks(component.id);
    std::vector<ComponentListItem> items;
    // A row with no check entry counts as unchecked.
    for (size_t i = 0; i < texts.size(); ++i) items.push_back({texts[i], i < checks.size() && checks[i]});
    // The window then shows the checks held in items after the model call, so any the model
    // changed are shown.
    model.ApplyListChecks(items);
    std::vector<bool> applied;
    for (const ComponentListItem& item : items) applied.push_back(item.checked);
    const bool previous = services_.updating;
    // updating is raised so setting the checks raises no ItemChecked handling in turn.
    services_.updating = true;
    window_->SetItemChecks(component.id, applied);
    services_.updating = previous;
    RefreshInformationLabels();
}

void TPoolTemplate::Deactivate() {
    if (services_.silent) return;
    const bool previous = services_.updating;
    services_.updating = true;
    // Events from this page's controls are ignored from now on, until Prepare attaches them again.
    for (Component& component : components_) component.attached = false;
    RefreshInformationLabels();
    EvaluateRules();
    services_.updating = previous;
}

// ---- Information labels, mirrors, destination ----

void TPoolTemplate::RefreshInformationLabels() {
    for (Component& component : components_) {
        // Only static texts and glow labels with an information role are filled.
        if (component.class_name != u"TStaticText" && component.class_name != u"TGlowLabel") continue;
        const ControlRole role = ControlRoleOf(component.class_name, component.tag);
        if (!IsInformationLabel(role)) continue;
        Text text;
        if (ComponentAccess* model = services_.Components()) {
            switch (role) {
                case ControlRole::ComponentDescription:
                    text = TokenToLineBreaks(model->Description(selected_component_index_));
                    break;
                case ControlRole::ComponentSize: text = model->SizeTextOf(selected_component_index_); break;
                case ControlRole::RequiredSpace: text = model->RequiredSpaceText(); break;
                case ControlRole::FreeSpace: text = model->FreeSpaceText(); break;
                // Every other information role shows the remaining space.
                default: text = model->RemainingSpaceText(); break;
            }
            SetText(component, text);
            continue;
        }
        // Without components nothing is selected and nothing is required.
        if (role == ControlRole::ComponentSize || role == ControlRole::RequiredSpace) {
            // SizeText(0) stands for nothing selected and nothing required.
            text = SizeText(0);
        } else if (role == ControlRole::FreeSpace || role == ControlRole::RemainingSpace) {
            // The drive of TARGETDIR; the folder itself may not exist yet. Required space is
            // zero until the component model tells it, so the remaining space is the free one.
            const Text target = CleanedPath(services_.variables, services_.variables.ValueOf(u"TARGETDIR"));
            if (target.empty()) {
                // An empty TARGETDIR gives SizeText(-1).
                text = SizeText(-1);
            } else {
                // A drive-letter path reduces to its root, "C:\\Setup" to "C:\\"; any other path
                // is queried as it stands.
                const Text volume = target.size() >= 2 && target[1] == u':' ? target.substr(0, 2) + u"\\" : target;
                // A failing query leaves the label's text empty.
                if (Result<FileSystem::VolumeSpace> space = services_.platform.files.QueryVolumeSpace(volume))
                    text = SizeText(space->free_to_caller);
            }
        }
        SetText(component, text);
    }
}

void TPoolTemplate::RefreshMirrors() {
    const bool previous = services_.updating;
    services_.updating = true;
    for (Component& component : components_) {
        // Only Tag 100 controls with a Hint mirror a variable.
        if (component.tag != 100 || component.hint.empty()) continue;
        const std::optional<Text> value = services_.variables.Lookup(VariableName(component.hint, NameForm::DollarAllowed));
        if (!value) continue;
        const Text path = CleanedPath(services_.variables, *value);
        // Edits show the cleaned path; folder controls move to it when it exists.
        if (component.kind == ControlKind::Edit) {
            SetText(component, path);
        } else if (std::optional<FolderControl> control = FolderControlOf(component.class_name)) {
            // A path that does not exist leaves the control where it stands.
            FollowPath(component, *control, path);
        }
    }
    services_.updating = previous;
}

void TPoolTemplate::FillDestination(TextView folder) {
    // The destination kept by Prepare is rebuilt around the chosen folder.
    const Text filled = DestinationFill(destination_, tail_, folder);
    for (Component& component : components_) {
        // Only Tag 2 plain edits take the destination.
        if (component.class_name != u"TEdit" || component.tag != 2) continue;
        SetText(component, filled);
        // The Change event stores the new text through the edit's handler; it is ignored while
        // updating is raised.
        OnControlEvent(component.id, ControlEvent::Change);
    }
    RefreshInformationLabels();
    EvaluateRules();
}

std::optional<Text> TPoolTemplate::BrowseForFolder(TextView prompt) {
    // Needs a window; both callers check for one first.
    if (!services_.taskbar) return window_->BrowseForFolder(prompt);
    // The taskbar button pauses while the browser is open.
    TaskbarOverrideScope paused(*services_.taskbar, false);
    return window_->BrowseForFolder(prompt);
}

void TPoolTemplate::BrowseDestination() {
    if (!window_) return;
    std::optional<Text> folder = BrowseForFolder(u"Select the destination folder");
    // A cancelled browse leaves the destination as it is.
    if (folder) FillDestination(*folder);
}

// ---- Handlers ----

void TPoolTemplate::ConfirmCancel(Component* clicked) {
    if (!window_) return;
    // Answering no leaves the dialog as it is.
    if (!window_->AskYesNo(services_.message_caption, services_.cancel_question)) return;
    services_.variables.AssignOrCreate(u"QUIB_IsCancelled", u"TRUE", kFormOrigin);
    // A clicked Cancel button is disabled; a close request disables the whole window instead.
    if (clicked) {
        clicked->enabled = false;
        window_->SetEnabled(clicked->id, false);
    } else {
        window_->SetWindowEnabled(false);
    }
    // result is set only after a yes.
    result = 2;
}

void TPoolTemplate::Click(Component& component) {
    // result starts at -1 so roles that set no result of their own, such as browsing, leave -1.
    result = -1;
    switch (ClickRoleOf(component.class_name, component.tag)) {
        case ClickRole::Next: result = 6; break;
        case ClickRole::Back: result = 7; break;
        case ClickRole::Cancel: ConfirmCancel(&component); break;
        case ClickRole::BrowseDestination: BrowseDestination(); break;
        case ClickRole::CustomResult:
            // The button's name is kept in custom_text alongside result 12.
            custom_text = component.name;
            result = 12;
            break;
        case ClickRole::BrowseFolderToVariable:
            if (window_)
                if (std::optional<Text> folder = BrowseForFolder(u"Select a folder"))
                    services_.variables.AssignOrCreate(ToUpper(component.name), WithTrailingBackslash(*folder),
                                                       u"SetCustomDirectoryEditText");
            break;
        case ClickRole::None: break;
    }
}

void TPoolTemplate::OnControlEvent(int32_t control, ControlEvent event) {
    // Events raised while the form fills its own controls, or with no window, are ignored.
    if (services_.updating || !window_) return;
    Component* component = ComponentById(control);
    // Events from controls not prepared for the current page are ignored.
    if (!component || !component->attached) return;
    if (std::optional<FolderControl> folder_control = FolderControlOf(component->class_name)) {
        // Folder controls react only to Change and Click; their handling ends with the rules
        // evaluated.
        if (event != ControlEvent::Change && event != ControlEvent::Click) return;
        FolderControlChanged(*component, *folder_control);
        EvaluateRules();
        return;
    }
    switch (component->kind) {
        case ControlKind::CheckBox:
            if (event != ControlEvent::Click) return;
            Store(*component, FromBool(window_->GetChecked(control)), u"CheckBox1Click");
            break;
        case ControlKind::RadioButton:
            if (event != ControlEvent::Click) return;
            // Every radio button with a Hint stores its state, since a click can uncheck another
            // button in its group.
            for (Component& radio : components_)
                if (radio.kind == ControlKind::RadioButton && !radio.hint.empty())
                    Store(radio, FromBool(window_->GetChecked(radio.id)), u"RadioButton1Click");
            break;
        case ControlKind::Edit: {
            // MaskEdit1KeyUp: nothing is left to type, so the user goes on to the next control.
            if (event == ControlEvent::MaskFilled && component->class_name == u"TMaskEdit") {
                FocusNextInTabOrder(*component);
                return;
            }
            if (event != ControlEvent::Change) return;
            const Text text = window_->GetText(control);
            Store(*component, text, component->class_name == u"TMaskEdit" ? u"MaskEdit1Change" : u"Edit1Change");
            RefreshInformationLabels();
            RefreshMirrors();
            // When a plain edit reaches its MaxLength, focus moves to the component with the next
            // id if it is a text edit; with MaxLength 4, typing "1234" into id 5 focuses id 6.
            if (component->class_name == u"TEdit" && component->max_length != 0 &&
                static_cast<int64_t>(text.size()) >= component->max_length)
                for (const Component& next : components_)
                    if (next.id == control + 1 && IsTextEdit(next.kind)) window_->Focus(next.id);
            break;
        }
        case ControlKind::Memo:
        case ControlKind::RichEdit:
            if (event == ControlEvent::Scrolled) {
                // Scrolling is checked only for the memos tracked for reading to the end.
                if (control == read_to_end_memo_ || control == read_to_end_rich_edit_) CheckReadToEnd(*component);
                return;
            }
            if (event != ControlEvent::Change || component->hint.empty()) return;
            // Line breaks are turned into tokens before storing, the reverse of what
            // PrepareComponent does.
            Store(*component, LineBreaksToToken(window_->GetText(control)),
                  component->kind == ControlKind::Memo ? u"Memo1Change" : u"RichEdit1Change");
            RefreshInformationLabels();
            break;
        case ControlKind::ListBox: {
            if (event != ControlEvent::Change && event != ControlEvent::Click) return;
            const std::vector<Text> items = window_->GetItems(control);
            std::vector<Text> selected;
            // Selection indices past the item list are skipped.
            for (size_t index : window_->GetSelection(control))
                if (index < items.size()) selected.push_back(items[index]);
            Store(*component, ItemListValue(selected), u"ListBox1Click");
            break;
        }
        case ControlKind::CheckList: {
            if (event == ControlEvent::Change || event == ControlEvent::Click) {
                // For a Tag 1 check list, selection shows the component's details; checks go to
                // the model.
                if (component->tag == 1) ComponentListSelectionChanged(*component);
                break;
            }
            if (event != ControlEvent::ItemChecked) return;
            if (component->tag == 1) {
                if (ComponentAccess* model = services_.Components()) ComponentChecksChanged(*component, *model);
                break;
            }
            const std::vector<Text> items = window_->GetItems(control);
            const std::vector<bool> checks = window_->GetItemChecks(control);
            std::vector<Text> checked;
            // Only rows that have both an item and a check entry count.
            for (size_t i = 0; i < items.size() && i < checks.size(); ++i)
                if (checks[i]) checked.push_back(items[i]);
            Store(*component, ItemListValue(checked), u"CheckListBox1ClickCheck");
            break;
        }
        case ControlKind::ComboBox:
        case ControlKind::DropDownList:
            if (event != ControlEvent::Change && event != ControlEvent::Click) return;
            Store(*component, window_->GetText(control), u"ComboBox1Change");
            break;
        case ControlKind::TreeView:
            if (event == ControlEvent::Change) {
                TreeSelectionChanged(*component);
                return;
            }
            if (ControlRoleOf(component->class_name, component->tag) != ControlRole::ComponentModel) return;
            // Releasing on a node's icon opens the menu at the pointer; the menu key opens it
            // elsewhere.
            if (event == ControlEvent::NodeIconReleased || event == ControlEvent::MenuKey) {
                OpenComponentMenu(*component, event == ControlEvent::NodeIconReleased);
            } else if (event == ControlEvent::ToggleKey) {
                ToggleComponentNode(*component);
            } else {
                return;
            }
            break;
        case ControlKind::TrackBar:
            if (event != ControlEvent::Change) return;
            Store(*component, FromInt(window_->GetPosition(control)), u"TrackBar1Change");
            break;
        default:
            if (event != ControlEvent::Click || !IsButtonLikeClass(component->class_name)) return;
            Click(*component);
            break;
    }
    // Every handled event ends with the rules evaluated again.
    EvaluateRules();
}

bool TPoolTemplate::OnCloseRequest() {
    // allow_close lets the window close; otherwise a close request becomes the cancel question and
    // the window stays.
    if (allow_close) return true;
    if (window_) window_->Show();
    ConfirmCancel(nullptr);
    return false;
}

void TPoolTemplate::OnArrowKey(bool right) {
    if (services_.updating || !window_) return;
    std::vector<ComponentSummary> summaries;
    for (const Component& component : components_)
        summaries.push_back({component.class_name, component.tag, component.enabled && component.attached});
    // Right sets result 6 and left 7, the same results as the Next and Back buttons, when
    // ArrowKeyTarget finds a target.
    if (std::optional<size_t> target = ArrowKeyTarget(summaries, right)) result = right ? 6 : 7;
}

namespace {

// The controls whose captions a progress refresh shows again from their display text, so
// that a caption naming a variable ("$PROGRESS$ %") follows it. Static texts and glow
// labels keep theirs: with Tag 1 they show the progress text, with Tags 2 to 6 the
// information labels' texts.
bool CaptionFollowsProgress(TextView class_name) {
    // Exact, case-sensitive class names; any other class keeps its caption.
    for (const char16_t* refreshed : {u"TLabel", u"TPanel", u"TTabSheet", u"TButton", u"TBitBtn", u"TSpeedButton",
                                      u"TRzBmpButton", u"TAeroButton"})
        if (class_name == refreshed) return true;
    return false;
}

}  // namespace

void TPoolTemplate::ShowProgress(TextView text, int64_t minimum, int64_t maximum, int64_t position) {
    // The range is scaled once here for every position bar, and the casts to int32_t below rely on
    // it.
    const ProgressRange range = ScaleToThirtyOneBits({minimum, maximum, position});
    // The mode is read from PROGRESSMODE and compared exactly, so "marquee" in lower case counts
    // as normal.
    const Text mode = services_.variables.Expand(u"$PROGRESSMODE$");
    const bool previous = services_.updating;
    services_.updating = true;
    // A bar shows a range it can hold; one it cannot (no span, or the variable of a Tag 100
    // bar not a number) is shown full.
    const auto show_on_bar = [this](const Component& component, std::optional<ProgressRange> shown) {
        // A range with no span, or no range at all, is shown full: {0, 0, 5} shows 0 to 100 at
        // 100.
        if (!shown || shown->minimum >= shown->maximum) shown = ProgressRange{0, 100, 100};
        window_->SetRange(component.id, static_cast<int32_t>(shown->minimum), static_cast<int32_t>(shown->maximum));
        window_->SetPosition(component.id,
                             static_cast<int32_t>(std::clamp(shown->position, shown->minimum, shown->maximum)));
    };
    for (Component& component : components_) {
        if (!IsBindableComponent(component.name)) continue;
        const ControlRole role = ControlRoleOf(component.class_name, component.tag);
        if (CaptionFollowsProgress(component.class_name)) {
            SetText(component, DisplayTextOf(component.name, component.loaded_text));
            // These controls are attached here, so their events count even when ShowProgress runs
            // without a Prepare.
            component.attached = true;
        }
        // The text $IGNORE$ leaves progress-text controls as they are.
        if (role == ControlRole::ProgressText && text != u"$IGNORE$") SetText(component, text);
        if (!window_) continue;
        if (role == ControlRole::ProgressPosition) {
            if (mode == u"MARQUEE") {
                window_->SetProgressMode(component.id, ProgressBarMode::Marquee);
                // A marquee bar gets no range or position.
                continue;
            }
            window_->SetProgressMode(component.id, mode == u"ERROR"   ? ProgressBarMode::Error
                                                   : mode == u"PAUSE" ? ProgressBarMode::Paused
                                                                      : ProgressBarMode::Normal);
            show_on_bar(component, range);
        } else if (role == ControlRole::VariableProgress) {
            std::optional<ProgressRange> shown;
            // The value of the variable the Hint names is taken as a percentage; a non-number
            // shows the bar full.
            if (std::optional<int64_t> value = ParseInt(services_.variables.ValueOf(component.hint)))
                shown = ProgressRange{0, 100, *value};
            show_on_bar(component, shown);
        }
    }
    services_.updating = previous;
    EvaluateRules();
}

void TPoolTemplate::BeforeFirstShow() {
    // Runs once per window; RecreateWindow clears first_shown_ so a new window gets the effects
    // again.
    if (first_shown_ || !window_) return;
    first_shown_ = true;
    WindowEffects& effects = services_.platform.ui.Effects();
    if (GlassCoversCaption(glass_) && services_.platform.system.VisualStylesActive())
        effects.HideCaptionTextAndIcon(window_->Handle());
    // Where desktop composition shows glass, the frame reaches into the client area by the
    // margins at the screen's resolution.
    const GlassFrame scaled = ScaleGlassMargins(glass_, effects.DotsPerInch());
    if (std::optional<GlassMargins> extension = FrameExtension(scaled, services_.platform.system.GlassAvailable()))
        effects.ExtendFrameIntoClientArea(window_->Handle(), *extension);
}

void TPoolTemplate::FocusNextInTabOrder(const Component& from) {
    // The description's TabOrder among the controls of the same parent; without one, the
    // control made next.
    const auto tab_order = [this](const Component& component) -> std::optional<int64_t> {
        const FormObject* object = root_.FindObject(component.name);
        return object ? object->IntegerOf(u"TabOrder") : std::nullopt;
    };
    const Component* next = nullptr;
    if (const std::optional<int64_t> order = tab_order(from)) {
        // The control with TabOrder one higher under the same parent is chosen; if several match,
        // the last in components_ wins.
        for (const Component& other : components_)
            if (other.parent == from.parent && other.id != from.id && tab_order(other) == *order + 1) next = &other;
    } else {
        // Without a TabOrder the component with the next id is chosen, the control created after
        // it.
        next = ComponentById(from.id + 1);
    }
    // Disabled or hidden controls do not take the focus; nothing moves instead.
    if (next && next->enabled && next->visible && window_) window_->Focus(next->id);
}

Status TPoolTemplate::RecreateWindow() {
    if (!window_) return {};
    // One snapshot per component, index-aligned with components_, of what only the window holds.
    struct State {
        Text text;
        bool checked = false;
        std::vector<Text> items;
        std::vector<size_t> selection;
        std::vector<bool> checks;
        std::vector<TreeNodeLayout> nodes;
        std::optional<size_t> selected_node;
        int32_t position = 0;
        ProgressBarMode progress_mode = ProgressBarMode::Normal;
    };
    FormWindow& old = *window_;
    std::vector<State> states(components_.size());
    for (size_t i = 0; i < components_.size(); ++i) {
        const Component& component = components_[i];
        State& state = states[i];
        const int32_t id = component.id;
        if (IsList(component.kind)) {
            state.items = old.GetItems(id);
            state.selection = old.GetSelection(id);
            if (component.kind == ControlKind::CheckList) state.checks = old.GetItemChecks(id);
            if (component.kind == ControlKind::ComboBox) state.text = old.GetText(id);
        } else if (component.kind == ControlKind::TreeView) {
            state.nodes = old.GetTreeNodes(id);
            state.selected_node = old.GetSelectedNode(id);
        } else {
            state.text = old.GetText(id);
        }
        // Checked state is read for every kind but restored only for check boxes and radio
        // buttons.
        state.checked = old.GetChecked(id);
        if (IsRange(component.kind)) state.position = old.GetPosition(id);
        if (component.kind == ControlKind::ProgressBar) state.progress_mode = old.GetProgressMode(id);
    }
    const ControlBounds place = old.WindowBounds();
    const bool visible = old.IsVisible();
    const int32_t focused = old.FocusedControl();

    // The old window stays alive in previous so it can be restored when BuildWindow fails, and the
    // reference old stays valid until previous is reset.
    std::unique_ptr<FormWindow> previous = std::move(window_);
    if (Status built = BuildWindow(); !built) {
        window_ = std::move(previous);
        return built;
    }
    FormWindow& now = *window_;
    // The design's contents as the description gave them, then the state over them.
    const bool was_updating = services_.updating;
    services_.updating = true;
    now.SetCaption(window_layout_.caption);
    if (character_set_) now.SetFontCharacterSet(0, *character_set_);
    for (size_t i = 0; i < components_.size(); ++i) {
        const Component& component = components_[i];
        const State& state = states[i];
        const int32_t id = component.id;
        if (component.added_horizontal_bar || component.added_vertical_bar)
            now.AddScrollBars(id, component.added_horizontal_bar, component.added_vertical_bar);
        if (IsList(component.kind)) {
            now.SetItems(id, state.items);
            now.SetSelection(id, state.selection);
            if (component.kind == ControlKind::CheckList) now.SetItemChecks(id, state.checks);
            if (component.kind == ControlKind::ComboBox) now.SetText(id, state.text);
        } else if (component.kind == ControlKind::TreeView) {
            now.SetTreeNodes(id, state.nodes);
            if (state.selected_node) now.SelectNode(id, *state.selected_node);
        } else if (component.kind != ControlKind::Picture) {
            now.SetText(id, state.text);
        }
        if (component.kind == ControlKind::PageViewer) now.SetLinks(id, component.links);
        if (component.kind == ControlKind::CheckBox || component.kind == ControlKind::RadioButton)
            now.SetChecked(id, state.checked);
        if (IsRange(component.kind)) now.SetPosition(id, state.position);
        if (component.kind == ControlKind::ProgressBar) now.SetProgressMode(id, state.progress_mode);
        if (!component.picture.empty()) IgnoreResult(now.SetPicture(id, component.picture), "the design picture stays");
        if (component.character_set) now.SetFontCharacterSet(id, *component.character_set);
        // Enabled, Visible, ReadOnly and MaxLength are applied only where they differ from the
        // layout, since BuildWindow already applied the layout values.
        if (component.enabled != component.layout.enabled) now.SetEnabled(id, component.enabled);
        if (component.visible != component.layout.visible) now.SetVisible(id, component.visible);
        if (component.read_only != component.layout.read_only) now.SetReadOnly(id, component.read_only);
        if (component.max_length != component.layout.max_length) now.SetMaxLength(id, component.max_length);
    }
    services_.updating = was_updating;
    now.MoveTo(place.left, place.top);
    // The old window is destroyed only after the new one is filled and placed where the old one
    // stood.
    previous.reset();
    first_shown_ = false;
    if (visible) now.Show();
    if (focused != 0) now.Focus(focused);
    return {};
}

void TPoolTemplate::OnLinkClick(int32_t control, size_t link) {
    Component* viewer = ComponentById(control);
    // Events while updating, on unattached or non-viewer controls, or with a link index past
    // item_paths are ignored.
    if (services_.updating || !viewer || !viewer->attached || viewer->kind != ControlKind::PageViewer ||
        link >= viewer->item_paths.size())
        return;
    const Text target = viewer->item_paths[link];
    // The target is classified relative to the page being shown, viewer->folder.
    const HotSpot spot = ClassifyHotSpot(target, viewer->folder);
    // A link that leads nowhere leaves the page as it is; the setup log says why.
    const auto note_failure = [&](const Error& error) {
        // Failures are only logged; the page stays as it is.
        if (services_.log) services_.log->Write(u"      <DialogError>" + target + u": " + error.message + u"</DialogError>");
    };
    switch (spot.action) {
        case HotSpotAction::PlaySound:
            if (Status played = services_.platform.ui.PlaySoundFile(spot.file); !played) note_failure(played.error());
            return;
        case HotSpotAction::RunProgram: {
            // The program and its parameters go to the shell apart: as one target the
            // shell would look for a file named by both and open nothing.
            ShellLaunch launch;
            launch.verb = u"open";
            launch.program = spot.file;
            launch.parameters = spot.parameters;
            launch.folder = FolderPart(spot.file);
            if (auto started = services_.platform.processes.ShellExecute(launch); !started) note_failure(started.error());
            return;
        }
        case HotSpotAction::OpenWithShell: {
            ShellLaunch launch;
            launch.program = spot.address;
            if (auto started = services_.platform.processes.ShellExecute(launch); !started) note_failure(started.error());
            return;
        }
        case HotSpotAction::FollowInViewer:
            break;
    }
    // The viewer follows a link to another page of the support files; a link within the
    // page or to anywhere else leaves it as it is.
    Text page = FileUrlToPath(TextView(target).substr(0, target.find(u'#')));
    if (page.empty()) return;
    // A relative page is taken from the folder of the page being shown.
    if (page.find(u':') == Text::npos && !page.starts_with(u"\\")) page = FolderPart(viewer->folder) + page;
    if (services_.platform.files.FileExists(page)) ShowPage(*viewer, page);
}

void TPoolTemplate::AttachInstaller() {
    installer_attached = true;
    // Attaching restarts a timer that an earlier stop_at_next_tick halted.
    timer_stopped_ = false;
}

void TPoolTemplate::InstallerTick() {
    TVariableManager& variables = services_.variables;
    if (!installer_started) {
        installer_started = true;
        // The worker variables are set to FALSE before the worker starts, so a FALSE left from
        // before is not taken as fresh progress.
        variables.AssignOrCreate(u"QUIB_thCancelled", u"FALSE", u"Timer1Timer");
        variables.AssignOrCreate(u"QUIB_thFinished", u"FALSE", u"Timer1Timer");
        const Status started = services_.installer ? services_.installer->Start() : EngineError(kNoInstallerEngineMessage);
        // A started worker is left to run; results come on later ticks.
        if (started) return;
        // A worker that never started never finishes: the dialog ends now rather than
        // wait for it.
        if (services_.log) services_.log->Write(u"      <DialogError>" + started.error().message + u"</DialogError>");
        // A failed start sets finished to TRUE, so the check below ends the dialog on this same
        // tick.
        variables.AssignOrCreate(u"QUIB_thFinished", u"TRUE", u"Timer1Timer");
    } else {
        RefreshProgressDisplay(services_, this, u"$QUIB$", true, 0, 100, 0);
    }
    // The dialog ends with kDialogInstallerFinished as soon as the worker reports it has finished.
    if (IsTrue(variables.ValueOf(u"QUIB_thFinished"))) result = kDialogInstallerFinished;
}

void TPoolTemplate::OnTimer() {
    if (services_.updating || !window_ || timer_stopped_) return;
    // A requested stop uses up this tick and halts the timer until AttachInstaller clears
    // timer_stopped_.
    if (stop_at_next_tick) {
        stop_at_next_tick = false;
        timer_stopped_ = true;
        return;
    }
    // Page refreshes and the taskbar button advance on every tick, before installer handling.
    FollowPageRefresh();
    if (services_.taskbar) services_.taskbar->Tick();
    if (installer_attached) {
        InstallerTick();
        return;
    }
    // While a worker runs it publishes its progress in the worker variables; the dialog
    // and the taskbar button follow them once a second.
    if (services_.variables.ValueOf(u"QUIB_thFinished") != u"FALSE") return;
    RefreshProgressDisplay(services_, this, u"$QUIB$", true, 0, 100, 0);
}

}  // namespace zev
