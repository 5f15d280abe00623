// A dialog window held in memory: controls keep their state as the system's controls
// would, every call is recorded in FakeUserInterface::form_calls, and a test acts as the
// user through the helpers below, which change the state and raise the event the
// system would raise.
#pragma once

#include <map>

#include "platform/edit_mask.h"
#include "platform/fake/fake_platform.h"

namespace zev::fake {

struct FakeControl {
    ControlLayout layout;
    Text text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool read_only = false;
    int32_t max_length = 0;
    std::optional<uint8_t> character_set;
    ControlBounds bounds;
    std::vector<Text> items;
    std::vector<size_t> selection;
    std::vector<bool> checks;
    std::vector<TreeNodeLayout> nodes;
    std::optional<size_t> selected_node;
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t position = 0;
    ProgressBarMode progress_mode = ProgressBarMode::Normal;
    std::string picture;
    VerticalScrollState scroll;
    std::vector<TextSpan> links;  // a page viewer's, cleared when its text is set
    // A masked edit: its mask, what it shows and its caret; text is what it reports.
    std::optional<EditMask> mask;
    MaskedInput masked;
    MemoMetrics metrics;  // what MeasureMemo answers; set by the test
};

class FakeFormWindow final : public FormWindow {
public:
    FakeFormWindow(FakeUserInterface& ui, const FormWindowLayout& layout, FormWindowEvents& events, uintptr_t handle);
    ~FakeFormWindow() override;

    uintptr_t Handle() override { return handle_; }
    Status AddControl(const ControlLayout& layout) override;
    void SetCaption(TextView caption) override;
    Text GetText(int32_t control) override;
    void SetText(int32_t control, TextView text) override;
    bool GetChecked(int32_t control) override;
    void SetChecked(int32_t control, bool checked) override;
    void SetEnabled(int32_t control, bool enabled) override;
    void SetVisible(int32_t control, bool visible) override;
    void SetBounds(int32_t control, const ControlBounds& bounds) override;
    void SetReadOnly(int32_t control, bool read_only) override;
    void SetMaxLength(int32_t control, int32_t max_length) override;
    void SetFontCharacterSet(int32_t control, uint8_t character_set) override;
    void SetItems(int32_t control, const std::vector<Text>& items) override;
    std::vector<Text> GetItems(int32_t control) override;
    std::vector<size_t> GetSelection(int32_t control) override;
    void SetSelection(int32_t control, const std::vector<size_t>& items) override;
    std::vector<bool> GetItemChecks(int32_t control) override;
    void SetItemChecks(int32_t control, const std::vector<bool>& checks) override;
    void SetTreeNodes(int32_t control, const std::vector<TreeNodeLayout>& nodes) override;
    std::optional<size_t> GetSelectedNode(int32_t control) override;
    void SelectNode(int32_t control, size_t node) override;
    std::vector<TreeNodeLayout> GetTreeNodes(int32_t control) override;
    void SetNodeImage(int32_t control, size_t node, NodeImage image) override;
    std::optional<size_t> ChooseFromNodeMenu(int32_t control, bool at_pointer,
                                             const std::vector<PopupMenuItem>& items) override;
    void SetRange(int32_t control, int32_t minimum, int32_t maximum) override;
    int32_t GetPosition(int32_t control) override;
    void SetPosition(int32_t control, int32_t position) override;
    void SetProgressMode(int32_t control, ProgressBarMode mode) override;
    ProgressBarMode GetProgressMode(int32_t control) override;
    VerticalScrollState GetVerticalScroll(int32_t control) override;
    MemoMetrics MeasureMemo(int32_t control, TextView sample) override;
    void AddScrollBars(int32_t control, bool horizontal, bool vertical) override;
    void SetLinks(int32_t control, const std::vector<TextSpan>& links) override;
    Status SetPicture(int32_t control, std::string_view bytes) override;
    void Focus(int32_t control) override;
    int32_t FocusedControl() override { return focused_; }
    void Show() override;
    void ShowWithoutActivation() override;
    void Hide() override;
    bool IsVisible() override { return shown_; }
    void SetWindowEnabled(bool enabled) override;
    ControlBounds WindowBounds() override { return window_bounds_; }
    void MoveTo(int32_t left, int32_t top) override;
    void CentreOnScreen() override;
    bool AskYesNo(TextView caption, TextView text) override;
    std::optional<Text> BrowseForFolder(TextView prompt) override;
    void ShowInformation(TextView caption, TextView text) override;

    // ---- Inspection ----
    const FormWindowLayout& layout() const { return layout_; }
    const Text& caption() const { return caption_; }
    bool window_enabled() const { return window_enabled_; }
    std::optional<uint8_t> character_set() const { return character_set_; }
    // The control of that id; throws std::out_of_range for an unknown id.
    FakeControl& Control(int32_t control);
    std::map<int32_t, FakeControl>& Controls() { return controls_; }

    // ---- The user ----
    // Answers of the question boxes, in order; once used up, "No".
    std::vector<bool> yes_no_answers;
    std::vector<Text> questions;  // the text of every question box
    std::vector<Text> informations;
    // Answers of the popup menus: the caption of the entry to choose (it must be
    // visible), nothing to dismiss the menu; once used up, dismissed.
    std::vector<std::optional<Text>> menu_answers;
    struct ShownMenu {
        int32_t control = 0;
        size_t node = 0;
        bool at_pointer = false;
        std::vector<PopupMenuItem> items;
    };
    std::vector<ShownMenu> menus;
    // Answers of the folder browser; once used up, cancelled.
    std::vector<std::optional<Text>> folder_answers;
    std::vector<Text> folder_prompts;

    // Types a text into an edit, memo or combo box (replacing its text; a masked edit
    // takes it as a value fitted into its mask).
    void UserTypes(int32_t control, TextView text);
    // Presses keys in an edit one by one ("\b" is Backspace): a masked edit takes each as
    // its mask allows from its caret; a change raises Change, and a masked edit whose
    // caret has passed its mask's last position raises MaskFilled as each key is released.
    void UserTypesKeys(int32_t control, TextView keys);
    // Clicks a control: a check box toggles, a radio button becomes checked and its
    // siblings (same parent) unchecked; then the click event.
    void UserClicks(int32_t control);
    // Selects list items (a combo box or drop-down list also takes the item's text).
    void UserSelects(int32_t control, const std::vector<size_t>& items);
    void UserChecksItem(int32_t control, size_t item, bool checked);
    void UserSelectsNode(int32_t control, size_t node);
    // On a tree's selected node: a mouse button released over its picture, the
    // context-menu key, the space bar.
    void UserReleasesOnNodeIcon(int32_t control);
    void UserPressesMenuKey(int32_t control);
    void UserPressesSpace(int32_t control);
    // Scrolls a memo to a position (its scroll state must be set up by the test).
    void UserScrolls(int32_t control, int32_t position);
    // The close box; true when the window let itself be closed.
    bool UserCloses();
    void UserPressesArrow(bool right);
    // Clicks the link of a page viewer that shows the given text (the first such link);
    // false when the viewer shows no link with that text.
    bool UserClicksLink(int32_t control, TextView link_text);
    void TimerTicks();

private:
    void Record(TextView operation, TextView subject = {});

    FakeUserInterface& ui_;
    FormWindowLayout layout_;
    FormWindowEvents& events_;
    uintptr_t handle_;
    Text caption_;
    std::map<int32_t, FakeControl> controls_;
    int32_t focused_ = 0;
    bool shown_ = false;
    bool window_enabled_ = true;
    std::optional<uint8_t> character_set_;
    ControlBounds window_bounds_;
};

}  // namespace zev::fake
