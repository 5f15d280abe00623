/*
 * Carries out the binding conventions: which classes a dialog description may hold, the checks a
 * parsed description must pass, and how a control's class and Tag choose a click role, a control
 * role, an edit default or an arrow-key target. Every class comparison ignores letter case. Each
 * role function narrows by class first, then by Tag, so one Tag means different roles on different
 * classes. ReadDialogDescription runs the syntax reader first and checks only a tree that reader
 * produced.
 */
#include "ui/dialog_bindings.h"

#include <initializer_list>
#include <unordered_set>

namespace zev {

namespace {

// Linear scan that is true on the first case-insensitive match and false for an empty list.
bool IsOneOf(TextView class_name, std::initializer_list<std::u16string_view> classes) {
    for (std::u16string_view candidate : classes)
        if (EqualsNoCase(class_name, candidate)) return true;
    return false;
}

bool IsEditClass(TextView class_name) { return IsOneOf(class_name, {u"TEdit", u"TMaskEdit"}); }

bool IsFolderControlClass(TextView class_name) {
    return IsOneOf(class_name, {u"TFileListBox", u"TDirectoryListBox", u"TDriveComboBox", u"TPTShellTree",
                                u"TPTShellList", u"TPTShellCombo"});
}

struct CharacterSet {
    std::u16string_view name;
    int code;
};
// Name and code pairs that CharacterSetCode searches in order, with names matched without regard
// to case.
constexpr CharacterSet kCharacterSets[] = {
    {u"ANSI_CHARSET", 0},         {u"DEFAULT_CHARSET", 1},      {u"SYMBOL_CHARSET", 2},
    {u"MAC_CHARSET", 77},         {u"SHIFTJIS_CHARSET", 128},   {u"HANGEUL_CHARSET", 129},
    {u"JOHAB_CHARSET", 130},      {u"GB2312_CHARSET", 134},     {u"CHINESEBIG5_CHARSET", 136},
    {u"GREEK_CHARSET", 161},      {u"TURKISH_CHARSET", 162},    {u"VIETNAMESE_CHARSET", 163},
    {u"HEBREW_CHARSET", 177},     {u"ARABIC_CHARSET", 178},     {u"BALTIC_CHARSET", 186},
    {u"RUSSIAN_CHARSET", 204},    {u"THAI_CHARSET", 222},       {u"EASTEUROPE_CHARSET", 238},
    {u"OEM_CHARSET", 255},
};

// Walks the tree depth-first in written order, testing each child's class before its name and only
// then descending, so the first fault found is the first one written. Names go upper-cased into
// one set shared by the whole tree, so "Edit1" and "EDIT1" collide even in different panels.
// Unnamed objects are never recorded.
std::optional<FormDescriptionError> CheckObjects(const FormObject& parent, std::unordered_set<Text>& names) {
    for (const FormObject& child : parent.children) {
        if (!IsDialogControlClass(child.class_name))
            return FormDescriptionError{child.position,
                                        u"class " + child.class_name + u" is not a dialog control class"};
        if (!child.name.empty() && !names.insert(ToUpper(child.name)).second)
            return FormDescriptionError{child.position, u"a component named " + child.name + u" already exists"};
        if (auto error = CheckObjects(child, names)) return error;
    }
    return std::nullopt;
}

}  // namespace

bool IsDialogControlClass(TextView class_name) {
    for (std::u16string_view candidate : kDialogControlClasses)
        if (EqualsNoCase(class_name, candidate)) return true;
    return false;
}

bool IsBindableComponent(TextView component_name) {
    return !EqualsNoCase(component_name, kFormDesignerComponentName);
}

std::optional<FormDescriptionError> CheckDialogDescription(const FormObject& root) {
    std::unordered_set<Text> names;
    // The form's own name is reserved, so a control named like the form counts as a duplicate. The
    // root's class is never tested.
    if (!root.name.empty()) names.insert(ToUpper(root.name));
    return CheckObjects(root, names);
}

FormDescriptionResult ReadDialogDescription(std::string_view bytes) {
    FormDescriptionResult result = ReadFormDescription(bytes);
    if (!result.ok()) return result;
    if (std::optional<FormDescriptionError> error = CheckDialogDescription(*result.root)) {
        // A failed check drops the tree, so the caller gets either a checked tree or the error
        // with its position.
        result.root.reset();
        result.error = std::move(*error);
    }
    return result;
}

// Only five codes have tokens. The custom result upper-cases the control's name, so "btnRepair"
// becomes "BTNREPAIR". Pending and installer-finished fall to the default and give nothing.
std::optional<Text> DialogResultToken(int code, TextView custom_text) {
    switch (code) {
        case kDialogNotModal: return Text(u"NOTMODAL");
        case kDialogCancel: return Text(u"CANCEL");
        case kDialogNext: return Text(u"NEXT");
        case kDialogBack: return Text(u"BACK");
        case kDialogCustom: return ToUpper(custom_text);
        default: return std::nullopt;
    }
}

int NavigationDirectionAfter(int code, int current_direction) {
    switch (code) {
        case kDialogCancel: return 0;
        case kDialogNext: return 1;
        case kDialogBack: return -1;
        default: return current_direction;
    }
}

bool IsButtonLikeClass(TextView class_name) {
    return IsOneOf(class_name, {u"TButton", u"TBitBtn", u"TSpeedButton", u"TRzBmpButton", u"TAeroButton",
                                u"TAeroBackButton", u"TAeroPngButton", u"TLabel", u"TGlowLabel", u"TImage",
                                u"TShape"});
}

ClickRole ClickRoleOf(TextView class_name, int64_t tag) {
    // A class that is not button-like never has a click role, whatever its Tag. Tags other than 1
    // to 6 give None.
    if (!IsButtonLikeClass(class_name)) return ClickRole::None;
    switch (tag) {
        case 1: return ClickRole::Next;
        case 2: return ClickRole::Back;
        case 3: return ClickRole::Cancel;
        case 4: return ClickRole::BrowseDestination;
        case 5: return ClickRole::CustomResult;
        case 6: return ClickRole::BrowseFolderToVariable;
        default: return ClickRole::None;
    }
}

// The groups are tested in this order. Only TGlowLabel is both button-like for ClickRoleOf and a
// static text here; TLabel and the other button-like classes get no control role. Tag 100 is
// Mirror only on edits and folder controls. TFilterComboBox is not a folder control here, so every
// Tag on it gives None.
ControlRole ControlRoleOf(TextView class_name, int64_t tag) {
    if (IsEditClass(class_name)) {
        switch (tag) {
            case 1: return ControlRole::StartMenuDefault;
            case 2: return ControlRole::DestinationEdit;
            case 3: return ControlRole::UserNameDefault;
            case 4: return ControlRole::CompanyDefault;
            case 100: return ControlRole::Mirror;
            default: return ControlRole::None;
        }
    }
    if (IsFolderControlClass(class_name)) {
        if (tag == 100) return ControlRole::Mirror;
        if (tag == 1) return ControlRole::DestinationFolder;
        return ControlRole::None;
    }
    if (IsOneOf(class_name, {u"TMemo", u"TRichEdit"})) {
        if (tag == 1) return ControlRole::Readme;
        if (tag == 2) return ControlRole::Licence;
        return ControlRole::None;
    }
    if (EqualsNoCase(class_name, u"THtmlViewer")) return tag == 1 ? ControlRole::IndexPage : ControlRole::None;
    if (EqualsNoCase(class_name, u"TFlashFrame")) return tag == 1 ? ControlRole::Movie : ControlRole::None;
    if (IsOneOf(class_name, {u"TStaticText", u"TGlowLabel"})) {
        switch (tag) {
            case 1: return ControlRole::ProgressText;
            case 2: return ControlRole::ComponentDescription;
            case 3: return ControlRole::ComponentSize;
            case 4: return ControlRole::RequiredSpace;
            case 5: return ControlRole::FreeSpace;
            case 6: return ControlRole::RemainingSpace;
            default: return ControlRole::None;
        }
    }
    if (IsOneOf(class_name, {u"TProgressBar", u"TGauge"})) {
        if (tag == 1) return ControlRole::ProgressPosition;
        if (tag == 100) return ControlRole::VariableProgress;
        return ControlRole::None;
    }
    if (IsOneOf(class_name, {u"TTreeView", u"TCheckListBox"}))
        return tag == 1 ? ControlRole::ComponentModel : ControlRole::None;
    return ControlRole::None;
}

// Only the four edit default roles have a text. Every other role, DestinationFolder included,
// gives nothing.
std::optional<Text> EditDefaultText(ControlRole role) {
    switch (role) {
        case ControlRole::StartMenuDefault: return Text(u"$STARTMENU$");
        case ControlRole::DestinationEdit: return Text(u"$TARGETDIR$");
        case ControlRole::UserNameDefault: return Text(u"$USERNAME$");
        case ControlRole::CompanyDefault: return Text(u"$USERCOMPANY$");
        default: return std::nullopt;
    }
}

// ProgressText, which is Tag 1 on the same classes, is not an information label.
bool IsInformationLabel(ControlRole role) {
    switch (role) {
        case ControlRole::ComponentDescription:
        case ControlRole::ComponentSize:
        case ControlRole::RequiredSpace:
        case ControlRole::FreeSpace:
        case ControlRole::RemainingSpace:
            return true;
        default:
            return false;
    }
}

bool ArrowKeysNavigate(TextView focused_class) {
    // Any class not listed, an unregistered or empty name included, lets the arrow keys navigate.
    return !IsOneOf(focused_class,
                    {u"TEdit", u"TMaskEdit", u"TMemo", u"TListBox", u"TComboBox", u"TPageControl", u"TRichEdit",
                     u"TTrackBar", u"TUpDown", u"TCheckListBox", u"TTreeView", u"THtmlViewer", u"TFlashFrame",
                     u"TFileListBox", u"TDirectoryListBox", u"TDriveComboBox", u"TFilterComboBox",
                     u"TPTShellTree", u"TPTShellList", u"TPTShellCombo"});
}

// The Tags searched are those of the Next and Back click roles. With [TButton Tag 1 disabled,
// TEdit Tag 1, TBitBtn Tag 1], Right gives index 2: the first is disabled and TEdit is not
// button-like.
std::optional<size_t> ArrowKeyTarget(const std::vector<ComponentSummary>& components, bool right) {
    const int64_t wanted = right ? 1 : 2;
    for (size_t i = 0; i < components.size(); ++i) {
        const ComponentSummary& component = components[i];
        if (component.enabled && component.tag == wanted && IsButtonLikeClass(component.class_name)) return i;
    }
    return std::nullopt;
}

// An unknown name gives nothing rather than a default code.
std::optional<int> CharacterSetCode(TextView name) {
    for (const CharacterSet& set : kCharacterSets)
        if (EqualsNoCase(name, set.name)) return set.code;
    return std::nullopt;
}

bool TakesCharacterSetOverride(TextView class_name) {
    return !IsOneOf(class_name, {u"TTabSheet", u"TImage", u"TShape", u"TTrackBar", u"TProgressBar",
                                 u"TAnimate", u"TAeroBackButton", u"TAeroPngButton"});
}

}  // namespace zev
