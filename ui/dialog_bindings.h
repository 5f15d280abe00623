// How the controls of a dialog description are tied to the engine. A control's Hint
// names the engine variable it shows and edits; its Tag gives it a role. The tables
// here are the whole convention: which classes a description may use, what a Tag means
// on which class, the result codes a dialog reports and the token each becomes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "script/text.h"
#include "ui/form_description.h"

namespace zev {

// The control classes a dialog description may use, in the order the runtime form
// registers them.
inline constexpr std::array<std::u16string_view, 44> kDialogControlClasses = {
    u"TLabel",          u"TEdit",           u"TMemo",          u"TButton",         u"TRzCheckBox",
    u"TRzRadioButton",  u"TListBox",        u"TComboBox",      u"TGroupBox",       u"TPanel",
    u"TBitBtn",         u"TSpeedButton",    u"TMaskEdit",      u"TImage",          u"TShape",
    u"TBevel",          u"TStaticText",     u"TGauge",         u"TPageControl",    u"TTabSheet",
    u"TRichEdit",       u"TTrackBar",       u"TProgressBar",   u"TUpDown",         u"TAnimate",
    u"TCheckListBox",   u"TTreeView",       u"THtmlViewer",    u"TFileListBox",    u"TDirectoryListBox",
    u"TDriveComboBox",  u"TFilterComboBox", u"TPTShellTree",   u"TPTShellList",    u"TPTShellCombo",
    u"TFlashFrame",     u"TRzFormShape",    u"TRzBmpButton",   u"TVistaGlass",     u"TGlowLabel",
    u"TAeroButton",     u"TAeroPngImage",   u"TAeroBackButton", u"TAeroPngButton",
};

// Class names compare without regard to letter case, as the streaming system finds them.
bool IsDialogControlClass(TextView class_name);

// The component that is never bound to a variable.
inline constexpr char16_t kFormDesignerComponentName[] = u"cmpFormDesigner";
bool IsBindableComponent(TextView component_name);

// Checks what a description must satisfy beyond its syntax before a dialog is built
// from it: every object below the root is of a registered control class, and no two
// named objects share a name (letter case ignored). The root is the form itself; its
// class is not checked. The first violation in the order written, with the position
// of its object.
std::optional<FormDescriptionError> CheckDialogDescription(const FormObject& root);
// A dialog description read from its file bytes and checked.
FormDescriptionResult ReadDialogDescription(std::string_view bytes);

// Result codes a dialog reports to the dialog engine.
inline constexpr int kDialogPending = -1;
inline constexpr int kDialogNotModal = 0;
inline constexpr int kDialogInstallerFinished = 1;
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogNext = 6;
inline constexpr int kDialogBack = 7;
inline constexpr int kDialogCustom = 12;

// The token stored in the result variable: "NOTMODAL", "CANCEL", "NEXT", "BACK", or for
// the custom result the name of the control that ended the dialog, upper-cased. Other
// codes (the installer's completion among them) have no token: the result variable
// keeps what it held.
std::optional<Text> DialogResultToken(int code, TextView custom_text);

// The wizard's navigation direction after a dialog reported code: cancel gives 0
// (leave the block), Next +1, Back -1; any other code keeps the current direction.
int NavigationDirectionAfter(int code, int current_direction);

// ---- Click roles of button-like controls ----

// TButton, TBitBtn, TSpeedButton, TRzBmpButton, TAeroButton, TAeroBackButton,
// TAeroPngButton, TLabel, TGlowLabel, TImage, TShape.
bool IsButtonLikeClass(TextView class_name);

enum class ClickRole {
    None,
    Next,                    // Tag 1: result code 6
    Back,                    // Tag 2: result code 7
    Cancel,                  // Tag 3: confirmation, then result code 2
    BrowseDestination,       // Tag 4: folder browser, destination fill
    CustomResult,            // Tag 5: result code 12 with the control's name
    BrowseFolderToVariable,  // Tag 6: folder browser, stored in the variable named like the control
};
ClickRole ClickRoleOf(TextView class_name, int64_t tag);

// ---- Roles of the other controls ----

enum class ControlRole {
    None,
    StartMenuDefault,   // edit, Tag 1: "$STARTMENU$" when empty at Prepare
    DestinationEdit,    // edit, Tag 2: "$TARGETDIR$" when empty; receives the destination fill
    UserNameDefault,    // edit, Tag 3: "$USERNAME$"
    CompanyDefault,     // edit, Tag 4: "$USERCOMPANY$"
    Mirror,             // Tag 100 on edits and folder controls: follows its variable
    Readme,             // memo or rich edit, Tag 1
    Licence,            // memo or rich edit, Tag 2
    IndexPage,          // HTML viewer, Tag 1
    Movie,              // flash frame, Tag 1
    ProgressText,       // static text or glow label, Tag 1
    ComponentDescription,  // static text or glow label, Tag 2
    ComponentSize,         // Tag 3
    RequiredSpace,         // Tag 4
    FreeSpace,             // Tag 5
    RemainingSpace,        // Tag 6
    ProgressPosition,   // progress bar or gauge, Tag 1: PROGRESS
    VariableProgress,   // progress bar or gauge, Tag 100: the integer value of the Hint variable
    ComponentModel,     // tree view or check list, Tag 1: the component tree or list
    DestinationFolder,  // file, directory, drive and shell controls, Tag 1
};
// The role of a control that is not clicked for a result (button-like controls answer
// ClickRoleOf instead; a TLabel or TGlowLabel may have both).
ControlRole ControlRoleOf(TextView class_name, int64_t tag);

// The text an edit with a default role takes when it is empty at Prepare, before
// substitution.
std::optional<Text> EditDefaultText(ControlRole role);

// Information labels (Tag 2 to 6 on a static text or glow label).
bool IsInformationLabel(ControlRole role);

// ---- Keyboard ----

// Whether Right and Left act as Next and Back while a control of this class has the
// focus: not in controls that use the arrow keys themselves.
bool ArrowKeysNavigate(TextView focused_class);

struct ComponentSummary {
    Text class_name;
    int64_t tag = 0;
    bool enabled = true;
};
// The component that an arrow key presses: the first enabled button-like component,
// in component order, with Tag 1 (right) or Tag 2 (left).
std::optional<size_t> ArrowKeyTarget(const std::vector<ComponentSummary>& components, bool right);

// ---- Character set override ----

// The code of a character-set name (ANSI_CHARSET ... OEM_CHARSET), letter case ignored.
std::optional<int> CharacterSetCode(TextView name);
// Whether the override applies to a bound control of this class: not to tab sheets,
// images, shapes, track bars, progress bars, animations and the two Aero image buttons.
bool TakesCharacterSetOverride(TextView class_name);

}  // namespace zev
