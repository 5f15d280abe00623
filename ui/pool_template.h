// TPoolTemplate: the one window class behind every wizard dialog. A form is built from a
// dialog description; its controls are tied to engine variables by their Hint and given
// roles by their Tag (dialog_bindings.h). Prepare fills the controls from the variables
// and attaches the handlers that write the user's changes back; the dialog engine shows
// the form and waits for its result code.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "interpreter/component_access.h"
#include "interpreter/installer_worker.h"
#include "interpreter/setup_log.h"
#include "interpreter/taskbar_progress.h"
#include "platform/platform.h"
#include "script/text.h"
#include "script/variable_manager.h"
#include "ui/component_popup.h"
#include "ui/destination.h"
#include "ui/folder_controls.h"
#include "ui/dialog_rules.h"
#include "ui/dialog_texts.h"
#include "ui/form_description.h"
#include "ui/glass_frame.h"

namespace zev {

// What every form of a run shares.
struct DialogServices {
    DialogServices(Platform& platform, TVariableManager& variables) : platform(platform), variables(variables) {}

    Platform& platform;
    TVariableManager& variables;
    Text dialogs_folder;  // the support folder, with a trailing backslash
    Text language;        // the active language's name; empty when none is active
    DialogTranslation translation;
    DialogTextTable texts;
    // Raised while the engine itself sets control values: every handler returns at once.
    bool updating = false;
    bool silent = false;
    // The product's component tree, once the script has defined components; the
    // component tree and list controls and the information labels show it.
    const std::shared_ptr<ComponentAccess>* components = nullptr;
    ComponentAccess* Components() const { return components && *components ? components->get() : nullptr; }
    // The menu a component tree opens on its selected node.
    ComponentPopup component_popup;
    // The run's taskbar button; the progress display and the one-second timer use it.
    TaskbarProgress* taskbar = nullptr;
    // The Windows Installer worker that a dialog's timer starts; the setup log that hears
    // of its failure to start.
    InstallerWorker* installer = nullptr;
    SetupLog* log = nullptr;
    // The engine's cancel confirmation and the caption of its message boxes.
    Text cancel_question = u"Are you sure you want to cancel the installation?";
    Text message_caption = u"Quorvane Wizard";
};

// Why a form could not be made: the description's reading error (with its position) or
// a failure of the window system.
struct FormCreationError {
    Text message;
};

class TPoolTemplate final : public FormWindowEvents, public ControlProperties {
public:
    struct Component {
        Text name;
        Text class_name;
        ControlKind kind = ControlKind::Label;
        int32_t id = 0;
        int32_t parent = 0;
        int64_t tag = 0;
        Text hint;
        ControlLayout layout;           // as loaded from the description
        // Properties of the description that the platform's control does not hold, in text
        // form, by upper-cased name; Set property keeps what it is given here.
        std::map<Text, Text> stored;
        Text loaded_text;           // text after loading (lists: their items, one per line)
        bool attached = false;      // handlers attached by Prepare
        int32_t max_length = 0;
        bool enabled = true;
        bool visible = true;
        bool read_only = false;
        int32_t minimum = 0;
        int32_t maximum = 100;
        // A component tree: per node in the order shown, its component (1-based, 0 for
        // none), its path of node texts from the root and its index in `tree`. A
        // component list: per item, its component.
        std::vector<size_t> node_components;
        std::vector<Text> node_paths;
        std::vector<size_t> node_order;
        ComponentTree tree;
        // A file, folder or drive control: where it stands, and the file or folder each
        // of its entries stands for. A page viewer: the page it shows, and where each of
        // the page's links leads, as written.
        Text folder;
        std::vector<Text> item_paths;
        std::vector<TextSpan> links;  // a page viewer's links, as the window has them
        // What the engine gave the window beyond the design: a picture, a character set,
        // the scroll bars a memo's text needed.
        std::string picture;
        std::optional<uint8_t> character_set;
        bool added_horizontal_bar = false;
        bool added_vertical_bar = false;
    };

    // Reads the description at path (a file in the dialogs folder) and builds the form and
    // its window; in a silent run no window is made.
    static std::variant<std::unique_ptr<TPoolTemplate>, FormCreationError> Create(DialogServices& services,
                                                                                   TextView path);
    ~TPoolTemplate() override;

    void SetRules(DialogRules rules) { rules_ = std::move(rules); }
    const DialogRules& rules() const { return rules_; }

    void Prepare();
    void Deactivate();
    void EvaluateRules();
    // Shows progress on the controls with the progress roles: the text on static texts and
    // glow labels with Tag 1 (unless it is "$IGNORE$"); on progress bars and gauges with
    // Tag 1 the look PROGRESSMODE asks for and, unless that is a marquee, the position of
    // the range, scaled to 31 bits; on those with Tag 100 the integer value of the Hint's
    // variable of 0 to 100. A range without span, or a value that is no number, fills the
    // bar. Then the rules.
    void ShowProgress(TextView text, int64_t minimum, int64_t maximum, int64_t position);

    // Control and property names without regard to letter case; "" for the form's own.
    Text GetProperty(TextView control, TextView property) override;
    void SetProperty(TextView control, TextView property, TextView value) override;

    // ---- For the dialog engine ----
    FormWindow* window() { return window_.get(); }
    uintptr_t Handle() { return window_ ? window_->Handle() : 0; }
    const Text& dialog_file() const { return dialog_file_; }
    int result = -1;
    Text custom_text;
    bool allow_close = false;
    bool not_modal = false;
    // The Windows Installer worker runs on this dialog: the one-second timer starts it
    // on its next tick and then watches it until QUIB_thFinished is "TRUE", which ends
    // the dialog with result code 1.
    bool installer_attached = false;
    bool installer_started = false;
    // The timer's next tick stops it instead of doing its work.
    bool stop_at_next_tick = false;
    // Attaches the worker and starts the timer again if a tick had stopped it.
    void AttachInstaller();
    const std::vector<Component>& components() const { return components_; }
    const GlassFrame& glass() const { return glass_; }
    // Once per window, before it is first shown: a glass frame over the caption hides the
    // caption's text and icon where a visual style draws the frame.
    void BeforeFirstShow();
    // Makes the form's window again, so that each display has a window handle of its own:
    // the new window is made before the old one goes, and takes over the caption, the
    // place on the screen, the focus and every control's state. Fails, keeping the old
    // window, when the new one cannot be made.
    Status RecreateWindow();
    // The id of a component by name (letter case ignored), 0 when none.
    int32_t IdOf(TextView name) const;

    // ---- FormWindowEvents ----
    void OnControlEvent(int32_t control, ControlEvent event) override;
    bool OnCloseRequest() override;
    void OnArrowKey(bool right) override;
    void OnTimer() override;
    // htmlLite1HotSpotClick: sounds, programs and addresses go to the system; a link to
    // another page of the support files is shown in the viewer.
    void OnLinkClick(int32_t control, size_t link) override;

private:
    TPoolTemplate(DialogServices& services, FormObject root, Text path);
    Status BuildWindow();
    Component* FindComponent(TextView name);
    Component* ComponentById(int32_t id);
    void Store(const Component& component, TextView value, TextView origin);
    Text DisplayTextOf(TextView key, TextView loaded);
    void PrepareComponent(Component& component, const DestinationParts& destination);
    void LoadDocument(Component& component);
    void CheckReadToEnd(Component& component);
    // Adds the scroll bars a memo's loaded text needs to those of its design.
    void FitScrollBars(Component& component);
    // Shows an HTML page in a page viewer and arms the page's timed refresh; false when
    // the page cannot be read.
    bool ShowPage(Component& viewer, TextView path);
    void FollowPageRefresh();
    void Click(Component& component);
    void ConfirmCancel(Component* clicked);
    std::optional<Text> BrowseForFolder(TextView prompt);
    void BrowseDestination();
    void FillDestination(TextView folder);
    void RefreshInformationLabels();
    void RefreshMirrors();
    Text CurrentText(const Component& component);
    void SetText(Component& component, TextView text);

    DialogServices& services_;
    FormObject root_;
    Text path_;
    Text dialog_file_;
    Text caption_loaded_;
    FormWindowLayout window_layout_;
    std::vector<Component> components_;
    std::unique_ptr<FormWindow> window_;
    DialogRules rules_;
    GlassFrame glass_;
    bool first_shown_ = false;
    bool timer_stopped_ = false;
    // Focus to the control whose tab order is one higher.
    void FocusNextInTabOrder(const Component& from);
    // Timer1Timer with the installer attached: starts the worker or watches it.
    void InstallerTick();
    std::optional<uint8_t> character_set_;  // the form's own font, once an override set it
    Text destination_;
    Text tail_;
    Text selected_component_;
    size_t selected_component_index_ = 0;  // 1-based; 0 when none
    void FillComponentTree(Component& component, ComponentAccess& model);
    void TreeSelectionChanged(Component& component);
    void ComponentChecksChanged(Component& component, ComponentAccess& model);
    void ComponentListSelectionChanged(Component& component);
    // The selected node of a component tree, as an index of its `tree`.
    std::optional<size_t> SelectedTreeNode(Component& component);
    void OpenComponentMenu(Component& component, bool at_pointer);
    void ToggleComponentNode(Component& component);
    void ApplyTreeChoice(Component& component, ComponentAccess& model, size_t node, ComponentMenuChoice choice);
    void ShowNodePictures(Component& component, ComponentAccess& model);
    void ShowFolder(Component& component, FolderControl control, TextView folder, TextView file = {});
    void PrepareFolderControl(Component& component, FolderControl control, const std::optional<Text>& bound,
                              const DestinationParts& destination);
    void FolderControlChanged(Component& component, FolderControl control);
    // Where a folder control follows a path to, when the path exists: false otherwise.
    bool FollowPath(Component& component, FolderControl control, TextView path);
    // The page viewers' timed refresh: the page that asked for it, where it leads, the
    // viewer showing it and the seconds still to wait.
    struct PendingRefresh {
        Text from;
        Text target;
        int32_t viewer = 0;
        int64_t seconds_left = 0;
    };
    std::optional<PendingRefresh> refresh_;
    Text refreshing_page_;  // the page that last asked for a timed refresh
    int32_t read_to_end_memo_ = 0;
    int32_t read_to_end_rich_edit_ = 0;
};

// Whether a property name is one of those the platform's controls hold (Caption, Text,
// Checked, ...); the others are kept as the description wrote them.
bool IsLiveProperty(TextView property);

}  // namespace zev
