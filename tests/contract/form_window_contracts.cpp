// What a dialog window and its controls do when the engine sets and reads them. These
// need a display: under Wine they run on the virtual display (zevcontracts --windows).
#include <algorithm>

#include "tests/contract/contract.h"

namespace zev::contract {

namespace {

// Status code that AddControl is expected to return when it rejects a control for a duplicate id,
// an unknown parent or id 0; the checks compare it with the status's code().
constexpr uint32_t kInvalidParameter = 87;

// Event sink for the windows under test. Every control event is stored with its control id, so a
// test can check that the program's own set calls raised none. Arrow, timer and link callbacks are
// ignored.
struct RecordedEvents final : FormWindowEvents {
    std::vector<std::pair<int32_t, ControlEvent>> events;
    int close_requests = 0;
    void OnControlEvent(int32_t control, ControlEvent event) override { events.emplace_back(control, event); }
    // Counts each close request and always answers false; no test shown reads the count.
    bool OnCloseRequest() override {
        ++close_requests;
        return false;
    }
    void OnArrowKey(bool) override {}
    void OnTimer() override {}
    void OnLinkClick(int32_t, size_t) override {}
};

// Builds a control at x 8, width 200, at the given top. Memo, list box, check list and tree view
// get a height of 60 so they can show several rows; every other kind gets 22. For example,
// Layout(2, Memo, 30) spans 30 to 90, which is why the next control in ControlsHoldTheirTexts
// starts at 100.
ControlLayout Layout(int32_t id, ControlKind kind, int32_t top, TextView text = {}) {
    ControlLayout layout;
    layout.id = id;
    layout.kind = kind;
    layout.bounds = {8, top, 200, kind == ControlKind::Memo || kind == ControlKind::ListBox ||
                                        kind == ControlKind::CheckList || kind == ControlKind::TreeView
                                    ? 60
                                    : 22};
    layout.text = Text(text);
    return layout;
}

// A window with the given controls, or nothing (with the failure recorded).
std::unique_ptr<FormWindow> MakeWindow(Workspace& workspace, Checker& check, FormWindowEvents& events,
                                       const std::vector<ControlLayout>& controls) {
    // The 240 by 600 client area holds the 8 + 200 control width and the lowest test control,
    // which starts at 190.
    FormWindowLayout layout;
    layout.caption = u"Contract";
    layout.client_width = 240;
    layout.client_height = 600;
    Result<std::unique_ptr<FormWindow>> window = workspace.platform.ui.CreateFormWindow(layout, events);
    // Succeeded records the failure itself, so callers only test for null and return early.
    if (!check.Succeeded(window, "create the window")) return nullptr;
    for (const ControlLayout& control : controls) {
        // Controls are added in list order, so a parent must come before the children that name
        // it; the first rejected control abandons the whole window.
        if (Status added = (*window)->AddControl(control); !added) {
            check.Fail("add control " + std::to_string(control.id) + ": " + ToUtf8(added.error().message));
            return nullptr;
        }
    }
    // Moves the window out of the Result, which is left holding an empty pointer.
    return std::move(*window);
}

void ControlsHoldTheirTexts(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    auto window = MakeWindow(workspace, check, events,
                             {Layout(1, ControlKind::Edit, 0, u"design"), Layout(2, ControlKind::Memo, 30),
                              Layout(3, ControlKind::Label, 100, u"label"), Layout(4, ControlKind::Button, 130, u"&Next >"),
                              Layout(5, ControlKind::CheckBox, 160, u"Agree"), Layout(6, ControlKind::RadioButton, 190, u"A")});
    if (!window) return;
    // A handle of 0 would mean no native window; ThumbnailToolbarsNeedAWindow uses 0 that way.
    check.Check(window->Handle() != 0, "the window has a handle");
    check.Equal(window->GetText(1), Text(u"design"), "an edit's design text");
    window->SetText(1, u"C:\\Program Files\\Maker");
    check.Equal(window->GetText(1), Text(u"C:\\Program Files\\Maker"), "an edit's new text");
    window->SetText(2, u"first\r\nsecond");
    check.Equal(window->GetText(2), Text(u"first\r\nsecond"), "a memo keeps its line breaks");
    // The memo was laid out without scroll bars, so none is reported until AddScrollBars asks for
    // a vertical one (the third argument).
    check.Equal(window->GetVerticalScroll(2).has_bar, false, "a memo of the design without scroll bars");
    window->AddScrollBars(2, false, true);
    check.Equal(window->GetVerticalScroll(2).has_bar, true, "a memo given a vertical scroll bar");
    // Adding the bar must not lose the text set before it.
    check.Equal(window->GetText(2), Text(u"first\r\nsecond"), "a memo keeps its text when given scroll bars");
    check.Equal(window->GetText(3), Text(u"label"), "a label's caption");
    window->SetText(4, u"&Install");
    check.Equal(window->GetText(4), Text(u"&Install"), "a button's caption");
    check.Equal(window->GetChecked(5), false, "a check box starts unticked");
    window->SetChecked(5, true);
    window->SetChecked(6, true);
    check.Equal(window->GetChecked(5), true, "a ticked check box");
    check.Equal(window->GetChecked(6), true, "a checked radio button");
    // Id 99 was never added; reading it gives an empty Text rather than a failure.
    check.Equal(window->GetText(99), Text(), "a control that does not exist has no text");
    // None of the set calls above may reach OnControlEvent; only a user's action should.
    check.Equal(events.events.size(), size_t{0}, "changes the program makes raise no events");
}

void ListsKeepItemsAndSelections(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    ControlLayout multi = Layout(1, ControlKind::ListBox, 0);
    multi.multi_select = true;
    auto window = MakeWindow(workspace, check, events,
                             {multi, Layout(2, ControlKind::ListBox, 70), Layout(3, ControlKind::DropDownList, 140),
                              Layout(4, ControlKind::CheckList, 170)});
    if (!window) return;
    const std::vector<Text> items = {u"w", u"x", u"y"};
    // The same three items go to all four lists, including the single-select list box 2.
    for (int32_t id : {1, 2, 3, 4}) window->SetItems(id, items);
    check.Equal(window->GetItems(1), items, "a list box's items");
    check.Equal(window->GetItems(3), items, "a drop-down list's items");
    check.Equal(window->GetItems(4), items, "a check list's items");
    window->SetSelection(1, {0, 2});
    check.Equal(window->GetSelection(1).size(), size_t{2}, "a multiple selection");
    // Indices {0, 2} must come back in list order as set, not as the one index 1 that lies between
    // them.
    check.Check(window->GetSelection(1) == std::vector<size_t>{0, 2}, "the selected items in list order");
    window->SetSelection(2, {1});
    check.Check(window->GetSelection(2) == std::vector<size_t>{1}, "a single selection");
    // Until an item is chosen, a drop-down list reads as empty text; after SetSelection(3, {2}) it
    // reads as "y", the item at index 2.
    check.Equal(window->GetText(3), Text(), "a drop-down list without a selection has no text");
    window->SetSelection(3, {2});
    check.Equal(window->GetText(3), Text(u"y"), "a drop-down list's text is its selected item");
    // One flag per item: w and y are ticked, x is not.
    window->SetItemChecks(4, {true, false, true});
    check.Check(window->GetItemChecks(4) == std::vector<bool>{true, false, true}, "check marks of a check list");
    window->SetItems(1, {u"a", u"b"});
    // Replacing list 1's items with two new ones clears the earlier {0, 2} selection instead of
    // carrying the indices over.
    check.Check(window->GetSelection(1).empty(), "new items drop the selection");
    check.Equal(events.events.size(), size_t{0}, "changes the program makes raise no events");
}

void RangesAndTrees(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    auto window = MakeWindow(workspace, check, events,
                             {Layout(1, ControlKind::ProgressBar, 0), Layout(2, ControlKind::TrackBar, 30),
                              Layout(3, ControlKind::TreeView, 60)});
    if (!window) return;
    window->SetRange(1, 0, 100);
    window->SetPosition(1, 40);
    check.Equal(window->GetPosition(1), 40, "a progress bar's position");
    window->SetPosition(1, 150);
    // 150 is past the range 0 to 100 set above, so the bar holds 100.
    check.Equal(window->GetPosition(1), 100, "a position beyond the range is held at the maximum");
    window->SetRange(2, 0, 10);
    window->SetPosition(2, 7);
    check.Equal(window->GetPosition(2), 7, "a track bar's position");
    const struct {
        ProgressBarMode mode;
        const char* what;
    } modes[] = {{ProgressBarMode::Marquee, "a marquee bar"},
                 {ProgressBarMode::Error, "a bar in the error colour"},
                 {ProgressBarMode::Paused, "a paused bar"},
                 {ProgressBarMode::Normal, "a bar back to normal after a marquee and a pause"}};
    // The modes run in order and end on Normal, so the bar is back in its plain look before its
    // position is checked again.
    for (const auto& m : modes) {
        window->SetProgressMode(1, m.mode);
        check.Check(window->GetProgressMode(1) == m.mode, m.what);
    }
    window->SetPosition(1, 25);
    check.Equal(window->GetPosition(1), 25, "a bar that was a marquee shows its position again");
    window->SetProgressMode(2, ProgressBarMode::Error);
    // Control 2 is a track bar, so the Error mode is ignored and it still reads as Normal.
    check.Check(window->GetProgressMode(2) == ProgressBarMode::Normal, "only progress bars take a progress look");
    // Each node is a text and a level: Help at level 1 sits under Program, and Samples is back at
    // level 0.
    window->SetTreeNodes(3, {{u"Program", 0}, {u"Help", 1}, {u"Samples", 0}});
    // The check accepts either outcome for a fresh tree: no selection, or node 0.
    check.Check(!window->GetSelectedNode(3).has_value() || *window->GetSelectedNode(3) == 0,
                "a new tree selects nothing or its first node");
    window->SelectNode(3, 2);
    check.Check(window->GetSelectedNode(3) == std::optional<size_t>(2), "the selected node by its index");
    // Nodes set without an image must read back equal to the same plain layouts.
    check.Check(window->GetTreeNodes(3) == std::vector<TreeNodeLayout>{{u"Program", 0}, {u"Help", 1}, {u"Samples", 0}},
                "nodes without pictures read back with their levels");
    const std::vector<TreeNodeLayout> pictured = {{u"Program", 0, NodeImage::Checked},
                                                  {u"Help", 1, NodeImage::LockedUnchecked},
                                                  {u"Extras", 0, NodeImage::Partial},
                                                  {u"Fonts", 1, NodeImage::Unchecked}};
    window->SetTreeNodes(3, pictured);
    check.Check(window->GetTreeNodes(3) == pictured, "nodes read back with their pictures");
    window->SetNodeImage(3, 3, NodeImage::Checked);
    // The tree has four nodes, indices 0 to 3, so index 9 must change nothing.
    window->SetNodeImage(3, 9, NodeImage::Checked);
    std::vector<TreeNodeLayout> changed = pictured;
    changed[3].image = NodeImage::Checked;
    check.Check(window->GetTreeNodes(3) == changed, "one node's picture changes, a node beyond the tree is ignored");
    window->SelectNode(3, 1);
    // The only entry has the Unavailable image and false as its last field, and the check expects
    // no menu and no choice; node 1 is selected first so that a node is current.
    check.Check(!window->ChooseFromNodeMenu(3, false, {{u"&Hidden", NodeImage::Unavailable, false}}).has_value(),
                "a menu without a visible entry is not shown");
    check.Equal(events.events.size(), size_t{0}, "changes the program makes raise no events");
}

void ControlsNeedUniqueIdsAndKnownParents(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    auto window = MakeWindow(workspace, check, events, {Layout(1, ControlKind::Panel, 0)});
    if (!window) return;
    ControlLayout child = Layout(2, ControlKind::Label, 4, u"inside");
    // Parent 1 is the panel added when the window was made, so this add must succeed.
    child.parent = 1;
    check.Check(window->AddControl(child).ok(), "a control inside a panel");
    // Id 2 is already taken by the child inside the panel.
    check.Equal(window->AddControl(Layout(2, ControlKind::Label, 40)).code(), kInvalidParameter, "a duplicate id");
    ControlLayout orphan = Layout(3, ControlKind::Label, 60);
    orphan.parent = 7;
    // No control with id 7 exists, so it cannot be a parent.
    check.Equal(window->AddControl(orphan).code(), kInvalidParameter, "an unknown parent");
    check.Equal(window->AddControl(Layout(0, ControlKind::Label, 80)).code(), kInvalidParameter, "id 0");
    // The rejected adds leave the earlier child and its text untouched.
    check.Equal(window->GetText(2), Text(u"inside"), "the control inside the panel");
    check.Equal(window->IsVisible(), false, "a new window is hidden");
    window->Show();
    check.Equal(window->IsVisible(), true, "a shown window");
    window->Hide();
    check.Equal(window->IsVisible(), false, "a hidden window");
}

// A transition between two shown windows begins, paints its frames over the first and
// ends, and leaves the second shown; the clock moves with a sleep.
void TransitionsBetweenWindows(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    auto from = MakeWindow(workspace, check, events, {Layout(1, ControlKind::Button, 0, u"A")});
    auto to = MakeWindow(workspace, check, events, {Layout(1, ControlKind::Button, 0, u"B")});
    if (!from || !to) return;
    WindowEffects& effects = workspace.platform.ui.Effects();
    from->Show();
    // The incoming window is made fully transparent before it is shown without activation, so it
    // exists and is visible to the system while the transition paints over the outgoing window.
    effects.SetOpacity(to->Handle(), 0);
    to->ShowWithoutActivation();
    check.Equal(to->IsVisible(), true, "a window shown without activation is visible");
    {
        // The canvas lives only inside this block; destroying it when the block ends closes the
        // transition before the incoming window's look is restored.
        Result<std::unique_ptr<TransitionCanvas>> canvas = effects.BeginTransition(from->Handle(), to->Handle(), true);
        if (check.Succeeded(canvas, "begin a transition between two shown windows")) {
            check.Check((*canvas)->Width() > 0, "the outgoing client area has a width");
            (*canvas)->PaintFrame({-10, 255, (*canvas)->Width() - 10, 255});
            (*canvas)->PaintFrame({0, 128, 0, 128});
        }
    }
    // After the transition: full opacity, activation, then nullopt, which drops the explicit
    // opacity, and finally system animations turned back on.
    effects.SetOpacity(to->Handle(), 255);
    effects.Activate(to->Handle());
    effects.SetOpacity(to->Handle(), std::nullopt);
    effects.SetSystemAnimations(to->Handle(), true);
    check.Equal(to->IsVisible(), true, "the incoming window stays shown");
    const uint64_t before = effects.Milliseconds();
    effects.Sleep(20);
    // Sleeping 20 ms must move the millisecond clock by at least 15, which allows 5 ms of slack.
    check.Check(effects.Milliseconds() - before >= 15, "the clock moves by a sleep");
    // 0 stands for no known refresh rate; any other value must be at least 20 hertz.
    check.Check(effects.RefreshRate() == 0 || effects.RefreshRate() >= 20, "a refresh rate in hertz or none");
}

// A page viewer keeps its text as set when links are laid over it, whatever spans it is
// given; a wave file that is not there cannot be played.
void PageViewerLinksAndSounds(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    ControlLayout viewer = Layout(1, ControlKind::PageViewer, 0);
    // The viewer is given a height of 80 instead of the 22 that Layout picks for this kind.
    viewer.bounds.height = 80;
    auto window = MakeWindow(workspace, check, events, {viewer});
    if (!window) return;
    const Text page = u"Welcome\r\nRun the tool now or play a chime.";
    window->SetText(1, page);
    // The spans mix ordinary values with {40, 50}, whose numbers reach past the 42-character page,
    // and the empty {0, 0}. The checks only require the text to read back unchanged and no event
    // to be raised.
    window->SetLinks(1, {{9, 3}, {27, 4}, {40, 50}, {0, 0}});
    check.Equal(window->GetText(1), page, "a page viewer's text with links over it");
    window->SetLinks(1, {});
    check.Equal(window->GetText(1), page, "a page viewer's text with its links taken away");
    check.Equal(events.events.size(), size_t{0}, "setting links raises no event");
    // Nothing creates missing.wav in the workspace folder, so playing it must fail.
    const Status played = workspace.platform.ui.PlaySoundFile(workspace.folder + u"missing.wav");
    check.Equal(played.ok(), false, "playing a missing wave file fails");
}

// A masked edit takes a text as a value fitted into its mask, and reports it as the mask
// does: what a position does not take stays empty.
void MaskedEditsFitTheirTexts(Workspace& workspace, Checker& check) {
    RecordedEvents events;
    ControlLayout masked = Layout(1, ControlKind::Edit, 0, u"12-34");
    masked.edit_mask = u"00-00;1;_";
    auto window = MakeWindow(workspace, check, events, {masked});
    if (!window) return;
    check.Equal(window->GetText(1), Text(u"12-34"), "a masked edit's design text");
    // Traced against the expected result: '9' fills the first digit place; 'x' is not a digit, so
    // its place stays a space; '-' sits on the mask's literal dash; '8' fills the next place; and
    // the last place, left without input, is a space.
    window->SetText(1, u"9x-8");
    check.Equal(window->GetText(1), Text(u"9 -8 "), "a text fitted into the mask");
    window->SetText(1, u"");
    // With empty text only the dash remains, and each of the four digit places reads as a space.
    check.Equal(window->GetText(1), Text(u"  -  "), "an empty masked edit");
    check.Equal(events.events.size(), size_t{0}, "setting a masked edit's text raises no event");
}

// A thumbnail toolbar belongs to a window's taskbar button: without a window there is
// none to set up (the engine tries again later).
void ThumbnailToolbarsNeedAWindow(Workspace& workspace, Checker& check) {
    ShellNotifications& shell = workspace.platform.ui.Notifications();
    const std::vector<ThumbnailButton> about{{1, 0, u"About Quorvane", true}};
    // Handle 0 names no window, so adding buttons has no taskbar button to attach to and must
    // report failure.
    check.Check(!shell.ThumbBarAddButtons(0, about).ok(), "no window: the toolbar fails");
}

}  // namespace

// Each contract pairs a name with its test function; the names are prefixed with the interface
// they exercise, FormWindow or ShellNotifications.
std::vector<Contract> FormWindowContracts() {
    return {
        {"FormWindow.ControlsHoldTheirTexts", ControlsHoldTheirTexts},
        {"FormWindow.ListsKeepItemsAndSelections", ListsKeepItemsAndSelections},
        {"FormWindow.RangesAndTrees", RangesAndTrees},
        {"FormWindow.ControlsNeedUniqueIdsAndKnownParents", ControlsNeedUniqueIdsAndKnownParents},
        {"FormWindow.TransitionsBetweenWindows", TransitionsBetweenWindows},
        {"FormWindow.PageViewerLinksAndSounds", PageViewerLinksAndSounds},
        {"FormWindow.MaskedEditsFitTheirTexts", MaskedEditsFitTheirTexts},
        {"ShellNotifications.ThumbnailToolbarsNeedAWindow", ThumbnailToolbarsNeedAWindow},
    };
}

}  // namespace zev::contract
