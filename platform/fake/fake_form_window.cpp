/*
 * Keeps a form window and its controls in memory and lets a test play both sides of it. The
 * program's calls (Set..., Show, MoveTo and the rest) are logged through the user interface's
 * form_calls and change control state without raising any events. The User... methods change state
 * the way a person would and then call FormWindowEvents, so the program under test reacts as it
 * would to real input. Dialogs answer from queues the test fills beforehand. Each window is listed
 * in the user interface's forms for as long as it exists.
 */
#include "platform/fake/fake_form_window.h"

#include <algorithm>
#include <stdexcept>

namespace zev::fake {

namespace {

// Only these kinds take items; SetItems on any other kind is logged and ignored.
bool IsList(ControlKind kind) {
    return kind == ControlKind::ListBox || kind == ControlKind::CheckList || kind == ControlKind::ComboBox ||
           kind == ControlKind::DropDownList;
}

}  // namespace

FakeFormWindow::FakeFormWindow(FakeUserInterface& ui, const FormWindowLayout& layout, FormWindowEvents& events,
                               uintptr_t handle)
    : ui_(ui), layout_(layout), events_(events), handle_(handle), caption_(layout.caption) {
    // The window starts at the origin with the layout's client size, and CentreOnScreen centres
    // that size.
    window_bounds_ = {0, 0, layout.client_width, layout.client_height};
    // ui_.lock guards the list of forms shared by all windows; controls_ itself is not locked.
    std::lock_guard guard(ui_.lock);
    ui_.forms.push_back(this);
}

FakeFormWindow::~FakeFormWindow() {
    std::lock_guard guard(ui_.lock);
    // Removing the window here keeps ui_.forms from holding a pointer to a destroyed window.
    std::erase(ui_.forms, this);
}

void FakeFormWindow::Record(TextView operation, TextView subject) {
    // Only creation, AddControl and SetPicture answer planned failures.
    (void)ui_.form_calls.Enter(operation, subject);
}

FakeControl& FakeFormWindow::Control(int32_t control) {
    auto found = controls_.find(control);
    // A test that drives a missing control is stopped with an exception, while the program-side
    // getters answer with defaults instead.
    if (found == controls_.end()) throw std::out_of_range("no control " + std::to_string(control));
    return found->second;
}

Status FakeFormWindow::AddControl(const ControlLayout& layout) {
    if (std::optional<Error> failure = ui_.form_calls.Enter(u"AddControl", FromInt(layout.id))) return *failure;
    // Ids must be positive and unique, and a parent must be added before its children; otherwise
    // the call fails with kInvalidParameter.
    if (layout.id <= 0 || controls_.contains(layout.id) || (layout.parent != 0 && !controls_.contains(layout.parent)))
        return SystemError(system_error::kInvalidParameter, SystemMessage(system_error::kInvalidParameter));
    FakeControl control;
    control.layout = layout;
    control.text = layout.text;
    control.enabled = layout.enabled;
    control.visible = layout.visible;
    control.read_only = layout.read_only;
    control.max_length = layout.max_length;
    control.bounds = layout.bounds;
    control.picture = layout.picture;
    // Only an Edit control gets a mask.
    if (layout.kind == ControlKind::Edit) control.mask = ParseEditMask(layout.edit_mask);
    if (control.mask) {
        // The starting text passes through the mask, so text always holds what the masked field
        // shows.
        control.masked = MaskedInputOf(*control.mask, layout.text);
        control.text = MaskedText(*control.mask, control.masked);
    }
    controls_.emplace(layout.id, std::move(control));
    return {};
}

void FakeFormWindow::SetCaption(TextView caption) {
    Record(u"SetCaption", caption);
    caption_ = Text(caption);
}

Text FakeFormWindow::GetText(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? Text() : found->second.text;
}

void FakeFormWindow::SetText(int32_t control, TextView text) {
    Record(u"SetText", FromInt(control) + u" " + Text(text));
    if (auto found = controls_.find(control); found != controls_.end()) {
        FakeControl& set = found->second;
        set.text = Text(text);
        // Links are dropped with the old text, because their spans pointed into it.
        set.links.clear();
        if (set.mask) {
            set.masked = MaskedInputOf(*set.mask, text);
            set.text = MaskedText(*set.mask, set.masked);
        }
    }
}

void FakeFormWindow::SetLinks(int32_t control, const std::vector<TextSpan>& links) {
    Text subject = FromInt(control);
    for (const TextSpan& link : links) subject += u" " + FromInt(link.start) + u"+" + FromInt(link.length);
    Record(u"SetLinks", subject);
    auto found = controls_.find(control);
    // Links are kept only on a PageViewer; on other kinds the call is logged and nothing changes.
    if (found == controls_.end() || found->second.layout.kind != ControlKind::PageViewer) return;
    found->second.links = links;
}

bool FakeFormWindow::GetChecked(int32_t control) {
    auto found = controls_.find(control);
    return found != controls_.end() && found->second.checked;
}

void FakeFormWindow::SetChecked(int32_t control, bool checked) {
    Record(u"SetChecked", FromInt(control) + u" " + FromBool(checked));
    if (auto found = controls_.find(control); found != controls_.end()) found->second.checked = checked;
}

void FakeFormWindow::SetEnabled(int32_t control, bool enabled) {
    Record(u"SetEnabled", FromInt(control) + u" " + FromBool(enabled));
    if (auto found = controls_.find(control); found != controls_.end()) found->second.enabled = enabled;
}

void FakeFormWindow::SetVisible(int32_t control, bool visible) {
    Record(u"SetVisible", FromInt(control) + u" " + FromBool(visible));
    if (auto found = controls_.find(control); found != controls_.end()) found->second.visible = visible;
}

void FakeFormWindow::SetBounds(int32_t control, const ControlBounds& bounds) {
    Record(u"SetBounds", FromInt(control));
    if (auto found = controls_.find(control); found != controls_.end()) found->second.bounds = bounds;
}

void FakeFormWindow::SetReadOnly(int32_t control, bool read_only) {
    Record(u"SetReadOnly", FromInt(control) + u" " + FromBool(read_only));
    if (auto found = controls_.find(control); found != controls_.end()) found->second.read_only = read_only;
}

void FakeFormWindow::SetMaxLength(int32_t control, int32_t max_length) {
    Record(u"SetMaxLength", FromInt(control) + u" " + FromInt(max_length));
    if (auto found = controls_.find(control); found != controls_.end()) found->second.max_length = max_length;
}

void FakeFormWindow::SetFontCharacterSet(int32_t control, uint8_t character_set) {
    Record(u"SetFontCharacterSet", FromInt(control) + u" " + FromInt(character_set));
    // Control 0 stands for the window's own font.
    if (control == 0) {
        character_set_ = character_set;
    } else if (auto found = controls_.find(control); found != controls_.end()) {
        found->second.character_set = character_set;
    }
}

void FakeFormWindow::SetItems(int32_t control, const std::vector<Text>& items) {
    Record(u"SetItems", FromInt(control));
    auto found = controls_.find(control);
    if (found == controls_.end() || !IsList(found->second.layout.kind)) return;
    found->second.items = items;
    // New items clear the selection and set every check to false. A drop-down list also loses its
    // text, because it shows only a chosen item.
    found->second.selection.clear();
    if (found->second.layout.kind == ControlKind::DropDownList) found->second.text.clear();
    found->second.checks.assign(items.size(), false);
}

std::vector<Text> FakeFormWindow::GetItems(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? std::vector<Text>() : found->second.items;
}

std::vector<size_t> FakeFormWindow::GetSelection(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? std::vector<size_t>() : found->second.selection;
}

void FakeFormWindow::SetSelection(int32_t control, const std::vector<size_t>& items) {
    Text subject = FromInt(control);
    for (size_t item : items) subject += u" " + FromInt(static_cast<int64_t>(item));
    Record(u"SetSelection", subject);
    auto found = controls_.find(control);
    if (found == controls_.end()) return;
    FakeControl& list = found->second;
    list.selection.clear();
    // Indices past the items are dropped, the rest are sorted, and a single-select list keeps only
    // the lowest. For example, {5, 2, 0} on a three-item single-select list gives {0}.
    for (size_t item : items)
        if (item < list.items.size()) list.selection.push_back(item);
    std::sort(list.selection.begin(), list.selection.end());
    if (!list.layout.multi_select && list.selection.size() > 1) list.selection.resize(1);
    if ((list.layout.kind == ControlKind::ComboBox || list.layout.kind == ControlKind::DropDownList) &&
        !list.selection.empty())
        list.text = list.items[list.selection.front()];
}

std::vector<bool> FakeFormWindow::GetItemChecks(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? std::vector<bool>() : found->second.checks;
}

void FakeFormWindow::SetItemChecks(int32_t control, const std::vector<bool>& checks) {
    Record(u"SetItemChecks", FromInt(control));
    auto found = controls_.find(control);
    if (found == controls_.end()) return;
    found->second.checks = checks;
    // Checks are padded with false, or cut, to match the item count.
    found->second.checks.resize(found->second.items.size(), false);
}

void FakeFormWindow::SetTreeNodes(int32_t control, const std::vector<TreeNodeLayout>& nodes) {
    Record(u"SetTreeNodes", FromInt(control));
    if (auto found = controls_.find(control); found != controls_.end()) {
        found->second.nodes = nodes;
        // New nodes clear the node selection, since old indices may not match the new nodes.
        found->second.selected_node.reset();
    }
}

std::optional<size_t> FakeFormWindow::GetSelectedNode(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? std::nullopt : found->second.selected_node;
}

void FakeFormWindow::SelectNode(int32_t control, size_t node) {
    Record(u"SelectNode", FromInt(control) + u" " + FromInt(static_cast<int64_t>(node)));
    if (auto found = controls_.find(control); found != controls_.end() && node < found->second.nodes.size())
        found->second.selected_node = node;
}

std::vector<TreeNodeLayout> FakeFormWindow::GetTreeNodes(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? std::vector<TreeNodeLayout>() : found->second.nodes;
}

void FakeFormWindow::SetNodeImage(int32_t control, size_t node, NodeImage image) {
    Record(u"SetNodeImage", FromInt(control) + u" " + FromInt(static_cast<int64_t>(node)) + u" " +
                                FromInt(static_cast<int>(image)));
    if (auto found = controls_.find(control); found != controls_.end() && node < found->second.nodes.size())
        found->second.nodes[node].image = image;
}

std::optional<size_t> FakeFormWindow::ChooseFromNodeMenu(int32_t control, bool at_pointer,
                                                         const std::vector<PopupMenuItem>& items) {
    Record(u"ChooseFromNodeMenu", FromInt(control));
    auto found = controls_.find(control);
    // With no selected node, or with no visible entry, no menu appears: nothing is recorded and no
    // answer is used.
    if (found == controls_.end() || !found->second.selected_node) return std::nullopt;
    if (std::none_of(items.begin(), items.end(), [](const PopupMenuItem& item) { return item.visible; }))
        return std::nullopt;
    // Each shown menu is recorded and uses up the next answer in menu_answers. An empty answer, or
    // an empty queue, means the menu was dismissed.
    menus.push_back({control, *found->second.selected_node, at_pointer, items});
    if (menu_answers.empty()) return std::nullopt;
    const std::optional<Text> answer = menu_answers.front();
    menu_answers.erase(menu_answers.begin());
    if (!answer) return std::nullopt;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].visible && items[i].caption == *answer) return i;
    // An answer naming no visible entry makes the test fail loudly instead of picking nothing.
    throw std::logic_error("the menu shows no entry " + ToUtf8(*answer));
}

MemoMetrics FakeFormWindow::MeasureMemo(int32_t control, TextView sample) {
    Record(u"MeasureMemo", FromInt(control) + u" " + Text(sample));
    auto found = controls_.find(control);
    // The figures are whatever the test put into the control's metrics.
    return found == controls_.end() ? MemoMetrics() : found->second.metrics;
}

void FakeFormWindow::AddScrollBars(int32_t control, bool horizontal, bool vertical) {
    Record(u"AddScrollBars", FromInt(control) + u" " + FromBool(horizontal) + u" " + FromBool(vertical));
    auto found = controls_.find(control);
    if (found == controls_.end()) return;
    ControlLayout& layout = found->second.layout;
    if (layout.kind != ControlKind::Memo && layout.kind != ControlKind::RichEdit) return;
    layout.horizontal_scroll_bar |= horizontal;
    layout.vertical_scroll_bar |= vertical;
    // Only a vertical bar changes the scroll state that GetVerticalScroll reports.
    if (vertical) found->second.scroll.has_bar = true;
}

void FakeFormWindow::SetRange(int32_t control, int32_t minimum, int32_t maximum) {
    Record(u"SetRange", FromInt(control) + u" " + FromInt(minimum) + u" " + FromInt(maximum));
    if (auto found = controls_.find(control); found != controls_.end()) {
        found->second.minimum = minimum;
        found->second.maximum = maximum;
    }
}

int32_t FakeFormWindow::GetPosition(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? 0 : found->second.position;
}

void FakeFormWindow::SetPosition(int32_t control, int32_t position) {
    Record(u"SetPosition", FromInt(control) + u" " + FromInt(position));
    if (auto found = controls_.find(control); found != controls_.end())
        found->second.position = std::clamp(position, found->second.minimum, std::max(found->second.minimum,
                                                                                      found->second.maximum));
}

void FakeFormWindow::SetProgressMode(int32_t control, ProgressBarMode mode) {
    Record(u"SetProgressMode", FromInt(control) + u" " + FromInt(static_cast<int>(mode)));
    // Only a progress bar keeps a mode; other kinds report Normal.
    if (auto found = controls_.find(control); found != controls_.end() &&
                                              found->second.layout.kind == ControlKind::ProgressBar)
        found->second.progress_mode = mode;
}

ProgressBarMode FakeFormWindow::GetProgressMode(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? ProgressBarMode::Normal : found->second.progress_mode;
}

VerticalScrollState FakeFormWindow::GetVerticalScroll(int32_t control) {
    auto found = controls_.find(control);
    return found == controls_.end() ? VerticalScrollState{} : found->second.scroll;
}

Status FakeFormWindow::SetPicture(int32_t control, std::string_view bytes) {
    // Like creation and AddControl, SetPicture returns a planned failure, and it does so before
    // storing anything.
    if (std::optional<Error> failure = ui_.form_calls.Enter(u"SetPicture", FromInt(control))) return *failure;
    if (auto found = controls_.find(control); found != controls_.end()) found->second.picture = std::string(bytes);
    return {};
}

void FakeFormWindow::Focus(int32_t control) {
    Record(u"Focus", FromInt(control));
    // Focus on an unknown control is logged but does not move the focus.
    if (controls_.contains(control)) focused_ = control;
}

void FakeFormWindow::Show() {
    Record(u"Show");
    shown_ = true;
}

void FakeFormWindow::ShowWithoutActivation() {
    Record(u"ShowWithoutActivation");
    shown_ = true;
}

void FakeFormWindow::Hide() {
    Record(u"Hide");
    shown_ = false;
}

void FakeFormWindow::SetWindowEnabled(bool enabled) {
    Record(u"SetWindowEnabled", FromBool(enabled));
    window_enabled_ = enabled;
}

void FakeFormWindow::MoveTo(int32_t left, int32_t top) {
    Record(u"MoveTo", FromInt(left) + u" " + FromInt(top));
    window_bounds_.left = left;
    window_bounds_.top = top;
}

void FakeFormWindow::CentreOnScreen() {
    Record(u"CentreOnScreen");
    // Integer centring: screen width 1024 and window width 300 give left 362.
    window_bounds_.left = (ui_.screen.width - window_bounds_.width) / 2;
    window_bounds_.top = (ui_.screen.height - window_bounds_.height) / 2;
}

bool FakeFormWindow::AskYesNo(TextView caption, TextView text) {
    Record(u"AskYesNo", text);
    questions.emplace_back(text);
    (void)caption;
    // The nth question gets yes_no_answers[n-1]; a question past the end of the list is answered
    // no.
    return questions.size() <= yes_no_answers.size() && yes_no_answers[questions.size() - 1];
}

std::optional<Text> FakeFormWindow::BrowseForFolder(TextView prompt) {
    Record(u"BrowseForFolder", prompt);
    // The notification state at each prompt is kept, so a test can check what was shown while the
    // dialog was open.
    ui_.states_while_asked.push_back(ui_.notifications.state);
    folder_prompts.emplace_back(prompt);
    // A prompt past the end of folder_answers is cancelled; an empty answer in the list is also a
    // cancel.
    if (folder_prompts.size() > folder_answers.size()) return std::nullopt;
    return folder_answers[folder_prompts.size() - 1];
}

void FakeFormWindow::ShowInformation(TextView, TextView text) {
    Record(u"ShowInformation", text);
    informations.emplace_back(text);
}

// ---- The user ----

void FakeFormWindow::UserTypes(int32_t control, TextView text) {
    // The whole text is replaced at once and raises a single Change event, unlike UserTypesKeys.
    FakeControl& typed = Control(control);
    typed.text = Text(text);
    if (typed.mask) {
        typed.masked = MaskedInputOf(*typed.mask, text);
        typed.text = MaskedText(*typed.mask, typed.masked);
    }
    events_.OnControlEvent(control, ControlEvent::Change);
}

void FakeFormWindow::UserTypesKeys(int32_t control, TextView keys) {
    for (const char16_t key : keys) {
        // Each key is handled as one keystroke: the edit, a Change event only if the text changed,
        // then the mask check.
        FakeControl& edit = Control(control);
        bool changed = false;
        if (edit.mask) {
            // With a mask, the mask's helpers decide whether the key or backspace changed
            // anything, and the display text is rebuilt only then.
            changed = key == u'\b' ? BackspaceInMask(*edit.mask, edit.masked) : TypeIntoMask(*edit.mask, edit.masked, key);
            if (changed) edit.text = MaskedText(*edit.mask, edit.masked);
        } else if (key == u'\b') {
            // A backspace in an empty unmasked field changes nothing and raises no event.
            changed = !edit.text.empty();
            if (changed) edit.text.pop_back();
        } else {
            edit.text.push_back(key);
            changed = true;
        }
        if (changed) events_.OnControlEvent(control, ControlEvent::Change);
        FakeControl& released = Control(control);
        // MaskFilled is raised after every key that leaves the caret past the mask, including keys
        // that changed nothing.
        if (released.mask && CaretPastMask(*released.mask, released.masked.caret))
            events_.OnControlEvent(control, ControlEvent::MaskFilled);
    }
}

void FakeFormWindow::UserClicks(int32_t control) {
    FakeControl& clicked = Control(control);
    if (clicked.layout.kind == ControlKind::CheckBox) {
        // A check box toggles. A radio button checks itself and unchecks every other radio button
        // with the same parent; other kinds only raise Click.
        clicked.checked = !clicked.checked;
    } else if (clicked.layout.kind == ControlKind::RadioButton) {
        for (auto& [id, other] : controls_)
            if (other.layout.kind == ControlKind::RadioButton && other.layout.parent == clicked.layout.parent)
                other.checked = id == control;
    }
    events_.OnControlEvent(control, ControlEvent::Click);
}

void FakeFormWindow::UserSelects(int32_t control, const std::vector<size_t>& items) {
    FakeControl& list = Control(control);
    // Unlike SetSelection, indices are neither filtered nor cut to one. For a combo box, at()
    // throws when the first index is past the items.
    list.selection = items;
    std::sort(list.selection.begin(), list.selection.end());
    if ((list.layout.kind == ControlKind::ComboBox || list.layout.kind == ControlKind::DropDownList) && !items.empty())
        list.text = list.items.at(items.front());
    events_.OnControlEvent(control, ControlEvent::Change);
}

void FakeFormWindow::UserChecksItem(int32_t control, size_t item, bool checked) {
    FakeControl& list = Control(control);
    // Checks are padded to the item count first, so at() throws only for an item that does not
    // exist.
    list.checks.resize(list.items.size(), false);
    list.checks.at(item) = checked;
    events_.OnControlEvent(control, ControlEvent::ItemChecked);
}

void FakeFormWindow::UserSelectsNode(int32_t control, size_t node) {
    FakeControl& tree = Control(control);
    // A node past the end throws, while the program's SelectNode ignores one.
    if (node >= tree.nodes.size()) throw std::out_of_range("no such node");
    tree.selected_node = node;
    events_.OnControlEvent(control, ControlEvent::Change);
}

void FakeFormWindow::UserReleasesOnNodeIcon(int32_t control) {
    // These keys exist only on a tree view, so any other kind throws.
    if (Control(control).layout.kind != ControlKind::TreeView) throw std::logic_error("not a tree");
    events_.OnControlEvent(control, ControlEvent::NodeIconReleased);
}

void FakeFormWindow::UserPressesMenuKey(int32_t control) {
    if (Control(control).layout.kind != ControlKind::TreeView) throw std::logic_error("not a tree");
    events_.OnControlEvent(control, ControlEvent::MenuKey);
}

void FakeFormWindow::UserPressesSpace(int32_t control) {
    if (Control(control).layout.kind != ControlKind::TreeView) throw std::logic_error("not a tree");
    events_.OnControlEvent(control, ControlEvent::ToggleKey);
}

void FakeFormWindow::UserScrolls(int32_t control, int32_t position) {
    // The position is stored as given, without clamping to any range.
    Control(control).scroll.position = position;
    events_.OnControlEvent(control, ControlEvent::Scrolled);
}

bool FakeFormWindow::UserCloses() {
    const bool closes = events_.OnCloseRequest();
    // The window hides only if the program's handler agrees to close.
    if (closes) shown_ = false;
    return closes;
}

void FakeFormWindow::UserPressesArrow(bool right) {
    events_.OnArrowKey(right);
}

bool FakeFormWindow::UserClicksLink(int32_t control, TextView link_text) {
    const FakeControl& viewer = Control(control);
    // A span outside the text shows no link; the index is the one SetLinks was given.
    for (size_t index = 0; index < viewer.links.size(); ++index) {
        const TextSpan& link = viewer.links[index];
        // The first span whose text equals link_text is clicked; empty spans and spans past the
        // end of the text never match.
        if (link.start + link.length > viewer.text.size() || link.length == 0) continue;
        if (TextView(viewer.text).substr(link.start, link.length) != link_text) continue;
        events_.OnLinkClick(control, index);
        return true;
    }
    return false;
}

void FakeFormWindow::TimerTicks() {
    events_.OnTimer();
}

// ---- The user interface's side ----

Result<std::unique_ptr<FormWindow>> FakeUserInterface::CreateFormWindow(const FormWindowLayout& layout,
                                                                         FormWindowEvents& events) {
    // A planned failure returns before the counter moves, so it uses up no handle.
    if (std::optional<Error> failure = form_calls.Enter(u"CreateFormWindow", layout.caption)) return *failure;
    uintptr_t handle = 0;
    {
        std::lock_guard guard(lock);
        // Handles go up by 4 from 0x10000: the first window gets 0x10004 and the second 0x10008.
        // The counter is raised under the lock, so windows created at the same time still get
        // different handles.
        handle = 0x10000 + static_cast<uintptr_t>(++forms_created) * 4;
    }
    return std::unique_ptr<FormWindow>(std::make_unique<FakeFormWindow>(*this, layout, events, handle));
}

}  // namespace zev::fake
