// A wizard dialog's window and its controls as the core sees them: controls are made
// from a kind and a few design facts and then read and written by number. The window
// reports what the user does through FormWindowEvents; nothing of the system's window
// machinery reaches the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "script/text.h"

namespace zev {

// What a control is on the screen. Several dialog classes share one kind (a speed
// button is a push button, a gauge a progress bar); classes the system offers no
// control for are shown by a small control of the platform's own.
enum class ControlKind : uint8_t {
    Label,         // text, transparent, no frame
    StaticText,    // text that may have a sunken frame
    Edit,          // one line
    Memo,          // several lines, plain text
    RichEdit,      // several lines; shown as plain text when the content is not rich text
    Button,
    CheckBox,
    RadioButton,
    GroupBox,
    Panel,         // a plain container with an optional caption in its middle
    Bevel,         // a line or a frame, drawn by the platform
    Shape,         // a filled rectangle or ellipse, drawn by the platform
    ListBox,
    CheckList,     // list box with a check mark per item
    ComboBox,      // editable text with a drop-down list
    DropDownList,  // choice of one item, no typing
    TreeView,
    ProgressBar,
    TrackBar,
    UpDown,
    Picture,       // BMP, ICO or PNG data
    TabControl,
    Animation,
    PageViewer,    // read-only text of a page, parts of which are links the user can click
};

enum class ProgressBarMode : uint8_t { Normal, Marquee, Error, Paused };

struct ControlBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ControlBounds&) const = default;
};

struct ControlFont {
    Text name;            // empty: the form's font
    int32_t height = 0;   // in pixels at the form's design resolution, negative for character height; 0: the form's
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::optional<uint32_t> colour;  // 0x00BBGGRR
    bool operator==(const ControlFont&) const = default;
};

struct ControlLayout {
    int32_t id = 0;        // 1 and above, unique in the form
    int32_t parent = 0;    // 0: the form itself, else the id of a container
    ControlKind kind = ControlKind::Label;
    ControlBounds bounds;  // relative to the parent, at the form's design resolution
    Text text;             // caption or text
    bool visible = true;
    bool enabled = true;
    bool read_only = false;
    bool word_wrap = true;
    bool horizontal_scroll_bar = false;
    bool vertical_scroll_bar = false;
    bool multi_select = false;
    bool password = false;
    bool default_button = false;
    bool cancel_button = false;
    bool framed = false;         // a static text or picture with a frame, a panel with a border
    bool ellipse = false;        // a shape drawn as an ellipse
    bool centred = false;        // text centred horizontally
    bool right_aligned = false;
    bool stretch = false;        // a picture scaled to the control
    int32_t max_length = 0;      // 0: no limit
    // An edit's input mask as a description writes it (edit_mask.h), e.g. "!99/99/0000;1;_";
    // empty for free input.
    Text edit_mask;
    std::optional<uint32_t> colour;  // background, 0x00BBGGRR; none: the parent's
    ControlFont font;
    std::string picture;         // the bytes of a BMP, ICO or PNG picture; empty for none
};

struct FormWindowLayout {
    Text caption;
    int32_t client_width = 462;   // at the design resolution
    int32_t client_height = 181;
    int32_t design_dpi = 96;      // the resolution the description was laid out for
    ControlFont font;             // the form's font; its name empty gives the system's dialog font
    std::optional<uint32_t> colour;
};

// What fitting a memo's scroll bars needs to know of it, in screen pixels.
struct MemoMetrics {
    int32_t sample_width = 0;   // the width of a sample text in the memo's font
    int32_t line_height = 0;
    int32_t client_width = 0;   // the client area as it is with both scroll bars shown
    int32_t client_height = 0;
    bool operator==(const MemoMetrics&) const = default;
};

struct VerticalScrollState {
    bool has_bar = false;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t position = 0;
    uint32_t page = 0;
};

// The pictures of a component tree and of its popup menu, by their place in the image
// list every form window shares. 0 to 5 are the places the component model names (a
// node's image is 1 when its component is selected, else 0; the menu's icons are 2 to
// 5); the others show what a plain check mark cannot: a group whose parts are partly
// chosen, and a component the user may not change.
enum class NodeImage : int8_t {
    None = -1,
    Unchecked = 0,
    Checked = 1,
    Unavailable = 2,           // a red cross
    UnavailableWithParts = 3,  // a red cross over a part tree
    InstallLocal = 4,          // a drive
    InstallEntire = 5,         // a drive with a part tree
    Partial = 6,               // some of the parts below are chosen
    LockedChecked = 7,
    LockedUnchecked = 8,
};

// A node of a tree view, in pre-order; level 0 is a root.
struct TreeNodeLayout {
    Text text;
    uint32_t level = 0;
    NodeImage image = NodeImage::None;  // a tree shows pictures once any node has one
    bool operator==(const TreeNodeLayout&) const = default;
};

// An entry of a popup menu.
struct PopupMenuItem {
    Text caption;  // "&" marks the key that chooses it
    NodeImage icon = NodeImage::None;
    bool visible = true;  // an entry that is not shown cannot be chosen
};

// A part of a control's text, in UTF-16 units of the text as set (a line break is the
// two units carriage return and line feed).
struct TextSpan {
    size_t start = 0;
    size_t length = 0;
    bool operator==(const TextSpan&) const = default;
};

enum class ControlEvent : uint8_t {
    Click,        // a button, label, picture or shape was clicked; a check box or radio button changed its mark
    Change,       // text, selection, position or the selected tree node changed
    ItemChecked,  // a check list's check mark changed
    Scrolled,     // a memo or rich edit was scrolled by key, scroll bar or wheel
    // A tree view: a mouse button released over the picture of the selected node.
    NodeIconReleased,
    // A tree view: the context-menu key (key code 93) released on the selected node.
    MenuKey,
    // A tree view: the space bar released on the selected node.
    ToggleKey,
    // A masked edit: a key released while the caret stands past the mask's last position.
    MaskFilled,
};

// What the window tells its owner. Every call comes on the thread that made the window,
// while that thread processes window messages.
class FormWindowEvents {
public:
    virtual ~FormWindowEvents() = default;
    virtual void OnControlEvent(int32_t control, ControlEvent event) = 0;
    // The close box or Alt+F4; the window closes only when this returns true.
    virtual bool OnCloseRequest() = 0;
    // The Right or Left arrow key while the focus is in a control that does not use it.
    virtual void OnArrowKey(bool right) = 0;
    // The window's one-second timer.
    virtual void OnTimer() = 0;
    // A click on a page viewer's link, by its index in the links last set.
    virtual void OnLinkClick(int32_t control, size_t link) = 0;
};

// One dialog window with its controls; destroying the object destroys the window.
class FormWindow {
public:
    virtual ~FormWindow() = default;

    // The system's handle of the window, as a number (never 0 while the window exists).
    virtual uintptr_t Handle() = 0;
    virtual Status AddControl(const ControlLayout& layout) = 0;

    virtual void SetCaption(TextView caption) = 0;
    // Text of a control; the lines of a memo joined by carriage return + line feed.
    virtual Text GetText(int32_t control) = 0;
    virtual void SetText(int32_t control, TextView text) = 0;
    virtual bool GetChecked(int32_t control) = 0;
    virtual void SetChecked(int32_t control, bool checked) = 0;
    virtual void SetEnabled(int32_t control, bool enabled) = 0;
    virtual void SetVisible(int32_t control, bool visible) = 0;
    virtual void SetBounds(int32_t control, const ControlBounds& bounds) = 0;
    virtual void SetReadOnly(int32_t control, bool read_only) = 0;
    virtual void SetMaxLength(int32_t control, int32_t max_length) = 0;
    // The character set of a control's font (0: the form's own font).
    virtual void SetFontCharacterSet(int32_t control, uint8_t character_set) = 0;

    // Lists, check lists and combo boxes.
    virtual void SetItems(int32_t control, const std::vector<Text>& items) = 0;
    virtual std::vector<Text> GetItems(int32_t control) = 0;
    // Indexes of the selected items in list order (at most one in a single-selection list).
    virtual std::vector<size_t> GetSelection(int32_t control) = 0;
    virtual void SetSelection(int32_t control, const std::vector<size_t>& items) = 0;
    virtual std::vector<bool> GetItemChecks(int32_t control) = 0;
    virtual void SetItemChecks(int32_t control, const std::vector<bool>& checks) = 0;

    // Tree views: the nodes replace all others; the selected node by its pre-order index.
    virtual void SetTreeNodes(int32_t control, const std::vector<TreeNodeLayout>& nodes) = 0;
    virtual std::optional<size_t> GetSelectedNode(int32_t control) = 0;
    virtual void SelectNode(int32_t control, size_t node) = 0;
    // The nodes as the tree holds them, pictures included.
    virtual std::vector<TreeNodeLayout> GetTreeNodes(int32_t control) = 0;
    virtual void SetNodeImage(int32_t control, size_t node, NodeImage image) = 0;
    // Shows a popup menu for the selected node of a tree, at the mouse pointer or at the
    // node's lower right corner, and waits for the user; the index of the entry chosen,
    // nothing when the menu was dismissed, the tree has no selected node, or no entry is
    // visible.
    virtual std::optional<size_t> ChooseFromNodeMenu(int32_t control, bool at_pointer,
                                                     const std::vector<PopupMenuItem>& items) = 0;

    // Progress bars, track bars and up-down controls.
    virtual void SetRange(int32_t control, int32_t minimum, int32_t maximum) = 0;
    virtual int32_t GetPosition(int32_t control) = 0;
    virtual void SetPosition(int32_t control, int32_t position) = 0;
    // A progress bar's look: moving marquee, or the normal, error or paused colour of a
    // bar that shows its position.
    virtual void SetProgressMode(int32_t control, ProgressBarMode mode) = 0;
    virtual ProgressBarMode GetProgressMode(int32_t control) = 0;

    virtual VerticalScrollState GetVerticalScroll(int32_t control) = 0;
    // A memo or rich edit measured with the given sample text.
    virtual MemoMetrics MeasureMemo(int32_t control, TextView sample) = 0;
    // Gives a memo or rich edit the scroll bars asked for, text and state kept; a bar it
    // has already stays.
    virtual void AddScrollBars(int32_t control, bool horizontal, bool vertical) = 0;
    // A page viewer's links, replacing those before; the viewer shows them as links
    // until its text is set again. Spans outside the text are passed over.
    virtual void SetLinks(int32_t control, const std::vector<TextSpan>& links) = 0;
    // Shows a new picture from BMP, ICO or PNG bytes; fails when they cannot be decoded.
    virtual Status SetPicture(int32_t control, std::string_view bytes) = 0;
    virtual void Focus(int32_t control) = 0;
    // The control that has the keyboard focus, 0 when none of this window's.
    virtual int32_t FocusedControl() = 0;

    // The window as a whole. Positions are screen pixels.
    virtual void Show() = 0;
    // Shows the window without activating it and without changing the window order.
    virtual void ShowWithoutActivation() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() = 0;
    virtual void SetWindowEnabled(bool enabled) = 0;
    virtual ControlBounds WindowBounds() = 0;
    virtual void MoveTo(int32_t left, int32_t top) = 0;
    virtual void CentreOnScreen() = 0;

    // A question box owned by the window (question icon, No the default); true for Yes.
    virtual bool AskYesNo(TextView caption, TextView text) = 0;
    // The system's folder browser owned by the window; nothing when cancelled.
    virtual std::optional<Text> BrowseForFolder(TextView prompt) = 0;
    // An information box owned by the window.
    virtual void ShowInformation(TextView caption, TextView text) = 0;
};

}  // namespace zev
