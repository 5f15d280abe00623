// The wizard on the fake platform: forms built from descriptions, bound controls writing
// their variables, the rules, and the dialog engine walking a Wizard Loop the way the
// user moves through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "interpreter/size_text.h"
#include "media/component_model.h"
#include "platform/fake/fake_form_window.h"
#include "tests/unit/command_script.h"
#include "ui/bound_values.h"
#include "ui/folder_controls.h"
#include "ui/dialog_bindings.h"
#include "ui/dialog_engine.h"
#include "ui/html_links.h"

namespace zev {
namespace {

using fake::FakeFormWindow;

// The support folder all test dialogs are written to. Its trailing backslash lets file names be
// appended directly.
constexpr char16_t kSupport[] = u"C:\\Temp\\zev1\\";

// A page with the three navigation buttons and whatever body it is given.
std::string Page(std::string_view name, std::string_view body) {
    // The three navigation buttons carry Tags 2, 1 and 3, the back, next and cancel click roles.
    // They come after the body, so the body's controls take the lowest ids, starting at 1, which
    // the tests use with Control(1), Control(2) and so on.
    return "object " + std::string(name) + ": TPoolTemplate\n  Caption = '" + std::string(name) +
           " page'\n  ClientWidth = 400\n  ClientHeight = 300\n" + std::string(body) +
           "  object Back: TButton\n    Tag = 2\n    Caption = 'Back'\n  end\n"
           "  object Next: TButton\n    Tag = 1\n    Caption = 'Next'\n  end\n"
           "  object Cancel: TButton\n    Tag = 3\n    Caption = 'Cancel'\n  end\n"
           "end\n";
}

class WizardTest : public ::testing::Test {
protected:
    // Each dialog needs its description and a rules file, even an empty one, because a missing
    // rules file makes Load throw (see MissingRulesFileIsTheCallersError).
    void AddDialog(std::string_view name, std::string_view body, std::string_view rules = "") {
        run.fake.files.AddFile(Text(kSupport) + FromUtf8(name) + u".dfm", Page(name, body));
        run.fake.files.AddFile(Text(kSupport) + FromUtf8(name) + u".dfm.zevf", std::string(rules));
    }
    // The arguments go to the statement in the order dialog, WIZARD (the variable the result lands
    // in), modal flag, condition, an empty fifth argument, and the skip value.
    size_t Display(TextView dialog, TextView modal = u"TRUE", TextView condition = u"", TextView skip = u"") {
        return run.Add(u"Display Dialog", {Text(dialog), u"WIZARD", Text(modal), Text(condition), u"", Text(skip)});
    }

    // A dialog engine with the script's dialogs loaded, as start-up leaves it.
    void LoadEngine(bool silent) {
        run.context.silent = silent;
        run.variables.SetSilent(silent);
        // The script is built before the engine exists, because LoadScriptDialogs loads the
        // dialogs the Display statements name. Their keys are the statement order numbers "0", "1"
        // and so on.
        run.context.script = run.script.Build();
        run.context.log.SetPath(u"C:\\log.txt");
        engine = std::make_unique<DialogEngine>(run.context);
        engine->Initialise(kSupport);
        engine->LoadScriptDialogs(nullptr);
        // This is set only after loading, so from here on a display that finds no queued user
        // action fails instead of waiting on one.
        run.fake.ui.fail_without_user_action = true;
    }

    // Runs the script with a dialog engine loaded as start-up loads it.
    void Run(bool silent = false) {
        // The /s switch on the command line matches the silent flag handed to LoadEngine, so the
        // interpreter and the engine agree on silent mode.
        run.context.command_line = ParseCommandLine(silent ? u"setup.exe /s" : u"setup.exe");
        LoadEngine(silent);
        // The interpreter reaches the dialogs through the context, so the pointer is set before
        // Run. The fixture keeps ownership of the engine.
        run.context.dialogs = engine.get();
        Interpreter interpreter(run.context);
        interpreter.Run(u"");
    }

    // The form window showing the dialog whose caption begins with the page name.
    FakeFormWindow& Shown() {
        // The forms are searched in creation order, and the first visible one is taken. A step
        // that runs while no dialog is shown throws, which fails the test.
        for (FakeFormWindow* form : run.fake.ui.forms)
            if (form->IsVisible()) return *form;
        throw std::logic_error("no dialog is shown");
    }
    int32_t Id(FakeFormWindow& form, TextView control) {
        // Controls are found by their layout text, that is their caption, not by their object
        // name. An edit with no text is found by the empty string.
        for (auto& [id, c] : form.Controls())
            if (c.layout.text == control) return id;
        throw std::logic_error("no control " + ToUtf8(control));
    }
    // The user's next step on whatever dialog is shown then, noting its caption.
    void Then(std::function<void(FakeFormWindow&)> step) {
        // Steps are queued, and the fake runs them one at a time whenever a display waits for the
        // user. Each step first notes the caption of the page it acts on, which is what the
        // navigation tests compare.
        run.fake.ui.user_actions.push_back([this, step] {
            FakeFormWindow& form = Shown();
            pages.push_back(form.caption());
            step(form);
        });
    }
    void Press(TextView button) {
        // The button text is copied into the closure, because the view may not outlive the call
        // that queued the step.
        Then([this, button = Text(button)](FakeFormWindow& form) { form.UserClicks(Id(form, button)); });
    }
    Text Log() {
        const std::optional<std::string> bytes = run.fake.files.Contents(u"C:\\log.txt");
        if (!bytes) return Text();
        // The log is read back as UTF-16, two bytes per code unit. A missing log gives the empty
        // text.
        return Text(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / 2);
    }

    testing::CommandScript run;
    std::unique_ptr<DialogEngine> engine;
    std::vector<Text> pages;
    // What steps saw, for the assertions after the run.
    Text seen;
    std::vector<uintptr_t> handles;
    // closed starts true, so a close the dialog refuses shows up as false.
    bool closed = true;
};

// Each page's caption is its own caption plus this suffix, since the branding flag is never set in
// these tests.
const Text kCaption = u" page - Quorvane Wizard";

// The defined components as NAME=STATE, the predefined one left out.
Text StatesText(const ComponentModel& model) {
    Text out;
    // Index 0 is the predefined component, so the loop starts at 1. Entries are joined with single
    // spaces.
    for (size_t i = 1; i < model.Names().size(); ++i)
        out += (out.empty() ? u"" : u" ") + model.Names()[i] + u"=" + model.States()[i];
    return out;
}

TEST_F(WizardTest, WizardLoopFollowsBackAndNextAndLeavesAfterTheLastPage) {
    for (const char* name : {"one", "two", "three"}) AddDialog(name, "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    Display(u"three");
    run.Add(u"End", {});
    run.Set(u"AFTER", u"$WIZARD$");
    // The seven presses trace one, two, one, two, three, two, three. The last Next on page three
    // leaves the loop, so WIZARD holds NEXT for the Set after End.
    for (const char16_t* button : {u"Next", u"Back", u"Next", u"Next", u"Back", u"Next", u"Next"}) Press(button);
    Run();
    EXPECT_EQ(pages, (std::vector<Text>{u"one" + kCaption, u"two" + kCaption, u"one" + kCaption, u"two" + kCaption,
                                        u"three" + kCaption, u"two" + kCaption, u"three" + kCaption}));
    EXPECT_EQ(run.Value(u"AFTER"), u"NEXT");
}

TEST_F(WizardTest, BackOnTheFirstPageLeavesTheLoopWithBack) {
    AddDialog("one", "");
    AddDialog("two", "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    run.Add(u"End", {});
    run.Set(u"AFTER", u"$WIZARD$");
    // Back on the first page has no page before it, so the loop ends after one page with BACK.
    Press(u"Back");
    Run();
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(run.Value(u"AFTER"), u"BACK");
}

TEST_F(WizardTest, ConfirmedCancelLeavesWithCancelAndSetsAbort) {
    AddDialog("one", "");
    AddDialog("two", "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    run.Add(u"End", {});
    run.Set(u"AFTER", u"$WIZARD$|$ABORT$");
    // Next moves to page two. The Cancel step there sets both confirmation answers on that form.
    // The first Cancel gets No, so page two is shown again (hence its two entries). The second
    // gets Yes: the loop ends with CANCEL and ABORT becomes TRUE.
    Press(u"Next");
    // The first confirmation is answered No: the page stays; the second Yes.
    Then([this](FakeFormWindow& form) {
        form.yes_no_answers = {false, true};
        form.UserClicks(Id(form, u"Cancel"));
    });
    Then([this](FakeFormWindow& form) { form.UserClicks(Id(form, u"Cancel")); });
    Run();
    EXPECT_EQ(run.Value(u"AFTER"), u"CANCEL|TRUE");
    EXPECT_EQ(pages, (std::vector<Text>{u"one" + kCaption, u"two" + kCaption, u"two" + kCaption}));
}

TEST_F(WizardTest, SkippedPageIsPassedOverInBothDirections) {
    for (const char* name : {"one", "two", "three"}) AddDialog(name, "");
    // With SKIP_TWO equal to the skip value TRUE, page two is passed over in both directions: Next
    // on one shows three, and Back on three shows one.
    run.Set(u"SKIP_TWO", u"TRUE");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two", u"TRUE", u"$SKIP_TWO$", u"TRUE");
    Display(u"three");
    run.Add(u"End", {});
    for (const char16_t* button : {u"Next", u"Back", u"Next", u"Next"}) Press(button);
    Run();
    EXPECT_EQ(pages, (std::vector<Text>{u"one" + kCaption, u"three" + kCaption, u"one" + kCaption,
                                        u"three" + kCaption}));
    EXPECT_EQ(run.Value(u"WIZARD"), u"NEXT");
}

TEST_F(WizardTest, EveryPageSkippedEndsTheLoopAtOnceAndKeepsTheResult) {
    AddDialog("one", "");
    run.Set(u"WIZARD", u"EARLIER");
    run.Set(u"SKIP", u"FALSE");
    run.Add(u"Wizard Loop", {});
    Display(u"one", u"TRUE", u"SKIP", u"FALSE");
    run.Add(u"End", {});
    run.Set(u"AFTER", u"reached");
    // With its only page skipped, the loop shows nothing, WIZARD keeps the value set before the
    // loop, and the script still runs on past End.
    Run();
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(run.Value(u"WIZARD"), u"EARLIER");
    EXPECT_EQ(run.Value(u"AFTER"), u"reached");
}

TEST_F(WizardTest, SilentRunAnswersNextOnEveryPageAndMakesNoWindow) {
    AddDialog("one", "");
    AddDialog("two", "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    run.Add(u"End", {});
    run.Set(u"AFTER", u"$WIZARD$");
    // In a silent run, every display answers Next and not one form window is created, so no user
    // actions are needed.
    Run(true);
    EXPECT_EQ(run.Value(u"AFTER"), u"NEXT");
    EXPECT_EQ(run.fake.ui.forms_created, 0);
}

TEST_F(WizardTest, CustomResultStoresTheControlNameAndKeepsTheDirection) {
    AddDialog("one", "  object Details: TButton\n    Tag = 5\n    Caption = 'Details'\n  end\n");
    AddDialog("two", "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    run.Add(u"End", {});
    // The Tag 5 button stores its upper-cased control name in WIZARD, read inside the next step.
    // The loop then shows page two instead of repeating page one.
    Press(u"Details");
    Then([this](FakeFormWindow& form) {
        seen = run.Value(u"WIZARD");
        form.UserClicks(Id(form, u"Next"));
    });
    Run();
    EXPECT_EQ(seen, u"DETAILS");
    EXPECT_EQ(pages, (std::vector<Text>{u"one" + kCaption, u"two" + kCaption}));
}

TEST_F(WizardTest, TwoStatementsOfOneDialogKeepSeparateForms) {
    AddDialog("name", "  object Edit1: TEdit\n    Hint = 'NAME'\n  end\n");
    Display(u"name");
    Display(u"name");
    // Both Display statements name one dialog but get separate keys and forms. The text typed on
    // the first display reaches NAME, and the second display has a different window handle.
    Then([this](FakeFormWindow& form) {
        handles.push_back(form.Handle());
        form.UserTypes(Id(form, u""), u"typed");
        form.UserClicks(Id(form, u"Next"));
    });
    Then([this](FakeFormWindow& form) {
        handles.push_back(form.Handle());
        form.UserClicks(Id(form, u"Next"));
    });
    Run();
    // One window per form at start-up, and a new one for the first once it was hidden.
    EXPECT_EQ(run.fake.ui.forms_created, 3);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(run.Value(u"NAME"), u"typed");
}

TEST_F(WizardTest, NonModalDialogStoresNotModalAndReceivesProgress) {
    AddDialog("progress",
              "  object Status: TStaticText\n    Tag = 1\n  end\n"
              "  object Bar: TProgressBar\n    Tag = 1\n  end\n");
    // A non-modal display returns at once with NOTMODAL, so the Set statements after it run while
    // the dialog is up. PROGRESSTEXT reaches the Tag 1 static text and PROGRESS the Tag 1 bar.
    // WINDOWHANDLE is non-zero while the dialog is up and reads 0 after Hide Dialog.
    Display(u"progress", u"FALSE");
    run.Set(u"HANDLE", u"$WINDOWHANDLE$");
    run.Set(u"PROGRESSTEXT", u"Copying files");
    run.Set(u"PROGRESS", u"40");
    run.Set(u"DONE", u"TRUE");
    run.Add(u"Hide Dialog", {});
    run.Set(u"AFTER", u"$WINDOWHANDLE$");
    Run();
    EXPECT_EQ(run.Value(u"WIZARD"), u"NOTMODAL");
    EXPECT_NE(run.Value(u"HANDLE"), u"0");
    EXPECT_EQ(run.Value(u"AFTER"), u"0");
    ASSERT_EQ(run.fake.ui.forms.size(), 1u);
    FakeFormWindow& form = *run.fake.ui.forms.front();
    EXPECT_FALSE(form.IsVisible());
    EXPECT_EQ(form.Control(1).text, u"Copying files");
    EXPECT_EQ(form.Control(2).position, 40);
}

TEST_F(WizardTest, UnreadableDescriptionFailsItsLoadWithLineAndColumnInTheLog) {
    run.fake.files.AddFile(Text(kSupport) + u"broken.dfm", "object Broken: TPoolTemplate\n  Caption = 'open\nend\n");
    run.fake.files.AddFile(Text(kSupport) + u"broken.dfm.zevf", "");
    run.context.log.SetPath(u"C:\\log.txt");
    DialogEngine loader(run.context);
    loader.Initialise(kSupport);
    EXPECT_EQ(loader.Load(u"3", Text(kSupport) + u"broken.dfm"), -1);
    EXPECT_FALSE(loader.HasForm(u"3"));
    EXPECT_EQ(loader.KeyCount(), 1u);
    EXPECT_NE(Log().find(u"<DialogError>C:\\Temp\\zev1\\broken.dfm: line 2, column 13: "), Text::npos) << ToUtf8(Log());
}

TEST_F(WizardTest, MissingRulesFileIsTheCallersError) {
    run.fake.files.AddFile(Text(kSupport) + u"norules.dfm", Page("norules", ""));
    DialogEngine loader(run.context);
    loader.Initialise(kSupport);
    // With no rules file, Load throws PlatformFailure instead of returning -1.
    EXPECT_THROW(loader.Load(u"0", Text(kSupport) + u"norules.dfm"), PlatformFailure);
}

TEST_F(WizardTest, CloseBoxAsksAndCancelsOnYes) {
    AddDialog("one", "");
    Display(u"one");
    run.Set(u"AFTER", u"$ABORT$");
    // Closing the window asks the same confirmation. After a Yes, UserCloses returns false, but
    // the display ends with CANCEL and ABORT becomes TRUE.
    Then([this](FakeFormWindow& form) {
        form.yes_no_answers = {true};
        closed = form.UserCloses();
    });
    Run();
    EXPECT_FALSE(closed);
    EXPECT_EQ(run.Value(u"WIZARD"), u"CANCEL");
    EXPECT_EQ(run.Value(u"AFTER"), u"TRUE");
}

TEST_F(WizardTest, ArrowKeysPressTheFirstEnabledNextOrBack) {
    AddDialog("one", "  object Edit1: TEdit\n  end\n");
    AddDialog("two", "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    run.Add(u"End", {});
    // Forward from page one shows two, back from two shows one, and back again from the first page
    // leaves the loop with BACK, just as the Back button does. The edit on page one does not stop
    // the arrow.
    Then([](FakeFormWindow& form) { form.UserPressesArrow(true); });
    Then([](FakeFormWindow& form) { form.UserPressesArrow(false); });
    Then([](FakeFormWindow& form) { form.UserPressesArrow(false); });
    Run();
    EXPECT_EQ(pages, (std::vector<Text>{u"one" + kCaption, u"two" + kCaption, u"one" + kCaption}));
    EXPECT_EQ(run.Value(u"WIZARD"), u"BACK");
}

// ---- Bound controls ----

class BoundControlsTest : public WizardTest {
protected:
    // Shows one page with the given body; the step acts on it and then presses Next.
    void ShowOnce(std::string_view body, std::function<void(FakeFormWindow&)> step, std::string_view rules = "") {
        AddDialog("page", body, rules);
        Display(u"page");
        // The step's own actions run first. Next is then clicked unless skip_next is set.
        Then([this, step](FakeFormWindow& form) {
            step(form);
            if (!skip_next) form.UserClicks(Id(form, u"Next"));
        });
        Run();
    }
    bool skip_next = false;
    Text folder, unbound, combo, text, second;
    bool checked = false;
    bool enabled = true;
    bool enabled_before = false;
    std::vector<size_t> selection;
    std::vector<Text> properties;
};

// Ids follow description order from 1: edit, check box, radios A and B, list, memo, combo.
// Clicking radio B clears A in its variable. The multi-select list stores each picked item
// followed by $NEWLINE$. The memo's CRLF becomes $NEWLINE$ between lines with no trailing marker.
// The drop-down list stores the chosen item's text.
TEST_F(BoundControlsTest, UserChoicesLandInTheirVariables) {
    ShowOnce(
        "  object Name: TEdit\n    Hint = 'USER_NAME'\n  end\n"
        "  object Agree: TRzCheckBox\n    Hint = 'AGREE'\n    Caption = 'Agree'\n  end\n"
        "  object A: TRzRadioButton\n    Hint = 'RADIO_A'\n    Caption = 'A'\n    Checked = True\n  end\n"
        "  object B: TRzRadioButton\n    Hint = 'RADIO_B'\n    Caption = 'B'\n  end\n"
        "  object List: TListBox\n    Hint = 'PICKED'\n    MultiSelect = True\n"
        "    Items.Strings = (\n      'w'\n      'x'\n      'y')\n  end\n"
        "  object Notes: TMemo\n    Hint = 'NOTES'\n  end\n"
        "  object Pick: TComboBox\n    Hint = 'COMBO'\n    Style = csDropDownList\n"
        "    Items.Strings = (\n      'red'\n      'blue')\n  end\n",
        [](FakeFormWindow& form) {
            form.UserTypes(1, u"Ada");
            form.UserClicks(2);
            form.UserClicks(4);
            form.UserSelects(5, {1, 2});
            form.UserTypes(6, u"line one\r\nline two");
            form.UserSelects(7, {1});
        });
    EXPECT_EQ(run.Value(u"USER_NAME"), u"Ada");
    EXPECT_EQ(run.Value(u"AGREE"), u"TRUE");
    EXPECT_EQ(run.Value(u"RADIO_A"), u"FALSE");
    EXPECT_EQ(run.Value(u"RADIO_B"), u"TRUE");
    EXPECT_EQ(run.Value(u"PICKED"), u"x$NEWLINE$y$NEWLINE$");
    EXPECT_EQ(run.Value(u"NOTES"), u"line one$NEWLINE$line two");
    EXPECT_EQ(run.Value(u"COMBO"), u"blue");
}

TEST_F(BoundControlsTest, PrepareFillsControlsFromTheirVariables) {
    // The doubled backslash in TARGETDIR is reduced to one in the Tag 2 edit, which has no hint of
    // its own.
    run.Set(u"TARGETDIR", u"C:\\Program Files\\\\Maker");
    run.Set(u"AGREE", u"TRUE");
    run.Set(u"PICKED", u"y$NEWLINE$w$NEWLINE$");
    run.Set(u"COLOUR", u"GREEN");
    run.Set(u"PRODUCT", u"Widget");
    // An edit whose hint names no variable shows its design text with dollar references expanded.
    // The stored selection "y, w" selects indices 0 and 2 in item order. COLOUR matches no item,
    // so the combo keeps its design ItemIndex 1, "blue".
    ShowOnce(
        "  object Folder: TEdit\n    Tag = 2\n  end\n"
        "  object Unbound: TEdit\n    Hint = 'NO_SUCH_VARIABLE'\n    Text = 'for $PRODUCT$'\n  end\n"
        "  object Agree: TRzCheckBox\n    Hint = 'AGREE'\n    Caption = 'Agree'\n  end\n"
        "  object List: TListBox\n    Hint = 'PICKED'\n    MultiSelect = True\n"
        "    Items.Strings = (\n      'w'\n      'x'\n      'y')\n  end\n"
        "  object Pick: TComboBox\n    Hint = 'COLOUR'\n    Style = csDropDownList\n    ItemIndex = 1\n"
        "    Items.Strings = (\n      'red'\n      'blue')\n  end\n",
        [this](FakeFormWindow& form) {
            folder = form.Control(1).text;
            unbound = form.Control(2).text;
            checked = form.Control(3).checked;
            selection = form.Control(4).selection;
            combo = form.Control(5).text;
        });
    EXPECT_EQ(folder, u"C:\\Program Files\\Maker");
    EXPECT_EQ(unbound, u"for Widget");
    EXPECT_TRUE(checked);
    EXPECT_EQ(selection, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(combo, u"blue");
}

TEST_F(BoundControlsTest, LicenceThatNeedsNoScrollingCountsAsRead) {
    // The licence goes to the Tag 2 memo with LF turned into CRLF and the final line break
    // dropped. The rule enables Accept once the memo's MaxLength equals 2147483647, which is how
    // reading to the end shows up in the rules.
    run.fake.files.AddFile(Text(kSupport) + u"license.txt", "first\nsecond\n");
    const std::string body =
        "  object Licence: TMemo\n    Tag = 2\n    ReadOnly = True\n    ScrollBars = ssVertical\n  end\n"
        "  object Accept: TRzRadioButton\n    Caption = 'Accept'\n    Enabled = False\n  end\n";
    const std::string rules = "IF (Licence.MaxLength = 2147483647)  THEN  Accept.Enabled := True;\n";
    AddDialog("page", body, rules);
    Display(u"page");
    Then([this](FakeFormWindow& form) {
        text = form.Control(1).text;
        enabled_before = form.Control(2).enabled;
        form.UserClicks(Id(form, u"Next"));
    });
    Run();
    EXPECT_EQ(text, u"first\r\nsecond");
    // Text that needs no scrolling counts as read.
    EXPECT_TRUE(enabled_before);
}

TEST_F(BoundControlsTest, LongLicenceEnablesAcceptAtTheEndOfScrolling) {
    run.fake.files.AddFile(Text(kSupport) + u"license.txt", "terms\n");
    AddDialog("page",
              "  object Licence: TMemo\n    Tag = 2\n    ReadOnly = True\n    ScrollBars = ssVertical\n  end\n"
              "  object Accept: TRzRadioButton\n    Caption = 'Accept'\n    Enabled = False\n  end\n",
              "IF (Licence.MaxLength = 2147483647)  THEN  Accept.Enabled := True;\n");
    Display(u"page");
    // The engine is loaded by hand instead of through Run, so the fake scroll state can be set
    // between loading and Prepare.
    run.context.script = run.script.Build();
    engine = std::make_unique<DialogEngine>(run.context);
    engine->Initialise(kSupport);
    engine->LoadScriptDialogs(nullptr);
    // The memo's text is longer than its window.
    FakeFormWindow& form = *run.fake.ui.forms.front();
    // The memo reports a maximum of 99 and a page of 10. Position 50 gives 60, short of 99, so the
    // licence is still unread. Position 90 gives 100, past 99, so MaxLength is set and the rule
    // enables Accept.
    form.Control(1).scroll = {true, 0, 99, 0, 10};
    TPoolTemplate* page = engine->Find(u"0", false);
    ASSERT_NE(page, nullptr);
    engine->Prepare(u"0");
    EXPECT_FALSE(form.Control(2).enabled);
    form.UserScrolls(1, 50);
    EXPECT_FALSE(form.Control(2).enabled);
    form.UserScrolls(1, 90);
    EXPECT_TRUE(form.Control(2).enabled);
    // The property is read back with lower-case names, since property access ignores case.
    EXPECT_EQ(page->GetProperty(u"licence", u"maxlength"), u"2147483647");
}

// Memos get the scroll bars their text needs once it is loaded, before the licence memo
// is judged read: a licence longer than its window is read only at the end of scrolling,
// even when its design forgot the scroll bar.
TEST_F(BoundControlsTest, MemoScrollBarsAreFittedBeforeTheLicenceCountsAsRead) {
    std::string licence;
    // Thirty lines at 13 pixels need 390 against a 100-pixel client, so the licence memo gets a
    // vertical bar although its design has none.
    for (int line = 1; line <= 30; ++line) licence += "term " + std::to_string(line) + "\n";
    run.fake.files.AddFile(Text(kSupport) + u"license.txt", licence);
    // Eighty characters at 6 pixels make 480 against 200, so the non-wrapping Wide memo gets a
    // horizontal bar.
    run.variables.AssignOrCreate(u"WIDE", std::u16string(80, u'w'), u"test");
    AddDialog("page",
              "  object Licence: TMemo\n    Tag = 2\n    ReadOnly = True\n  end\n"
              "  object Wide: TMemo\n    Hint = 'WIDE'\n    WordWrap = False\n  end\n"
              "  object Short: TMemo\n    ScrollBars = ssVertical\n    Lines.Strings = (\n      'one')\n  end\n"
              "  object Accept: TRzRadioButton\n    Caption = 'Accept'\n    Enabled = False\n  end\n",
              "IF (Licence.MaxLength = 2147483647)  THEN  Accept.Enabled := True;\n");
    Display(u"page");
    run.context.script = run.script.Build();
    engine = std::make_unique<DialogEngine>(run.context);
    engine->Initialise(kSupport);
    engine->LoadScriptDialogs(nullptr);
    FakeFormWindow& form = *run.fake.ui.forms.front();
    // 6 pixels a character, 13 a line, 200 by 100 pixels inside.
    for (int32_t memo : {1, 2, 3}) form.Control(memo).metrics = {372, 13, 200, 100};
    // With a maximum of 389 and a page of 100, position 289 is the first at which 289 plus 100
    // reaches the maximum, so that is where Accept comes on.
    form.Control(1).scroll = {false, 0, 389, 0, 100};
    ASSERT_NE(engine->Find(u"0", false), nullptr);
    engine->Prepare(u"0");
    std::vector<Text> bars;
    for (int32_t memo : {1, 2, 3})
        bars.push_back(FromBool(form.Control(memo).layout.horizontal_scroll_bar) + u" " +
                       FromBool(form.Control(memo).layout.vertical_scroll_bar));
    EXPECT_EQ(bars, (std::vector<Text>{u"FALSE TRUE", u"TRUE FALSE", u"FALSE TRUE"}));
    EXPECT_FALSE(form.Control(4).enabled) << "the licence still has to be scrolled";
    form.UserScrolls(1, 289);
    EXPECT_TRUE(form.Control(4).enabled);
    size_t fitted = 0;
    // Only the licence and Wide memos were missing a bar; Short already had its vertical bar from
    // the design, so two calls are expected.
    for (const fake::FakeCall& call : run.fake.ui.form_calls.Calls()) fitted += call.operation == u"AddScrollBars";
    EXPECT_EQ(fitted, 2u) << "a memo whose design has what it needs is left alone";
}

TEST_F(BoundControlsTest, BrowsedFolderTakesTheTailIntoEveryDestinationEdit) {
    run.fake.files.AddFolder(u"C:\\Program Files");
    run.Set(u"TARGETDIR", u"C:\\Program Files\\Maker\\Product");
    // The nearest existing ancestor of TARGETDIR is C:\\Program Files, so the tail is
    // "Maker\\Product". Browse (Tag 4) takes the answer D:\\Apps and puts the tail under it.
    // TARGETDIR is written, and every Tag 2 edit is refreshed, including the second one, which has
    // no hint.
    ShowOnce(
        "  object Folder: TEdit\n    Tag = 2\n    Hint = 'TARGETDIR'\n  end\n"
        "  object Second: TEdit\n    Tag = 2\n  end\n"
        "  object Browse: TButton\n    Tag = 4\n    Caption = 'Browse'\n  end\n",
        [this](FakeFormWindow& form) {
            form.folder_answers = {Text(u"D:\\Apps")};
            form.UserClicks(Id(form, u"Browse"));
            second = form.Control(2).text;
        });
    EXPECT_EQ(run.Value(u"TARGETDIR"), u"D:\\Apps\\Maker\\Product");
    EXPECT_EQ(second, u"D:\\Apps\\Maker\\Product");
}

TEST_F(BoundControlsTest, HintInDollarFormNamesTheSameVariableBothWays) {
    run.Set(u"USER_NAME", u"Grace");
    // The dollar signs around the hint are stripped to name the variable, both when filling the
    // edit (Grace) and when writing it (Ada). No variable literally named "$USER_NAME$" is
    // created.
    ShowOnce("  object Name: TEdit\n    Hint = '$USER_NAME$'\n  end\n", [this](FakeFormWindow& form) {
        properties = {form.Control(1).text};
        form.UserTypes(1, u"Ada");
    });
    EXPECT_EQ(properties, std::vector<Text>{u"Grace"});
    EXPECT_EQ(run.Value(u"USER_NAME"), u"Ada");
    EXPECT_FALSE(run.Exists(u"$USER_NAME$"));
}

TEST_F(BoundControlsTest, PropertiesReadAndWriteAsTextWithoutRegardToCase) {
    ShowOnce(
        "  object Agree: TRzCheckBox\n    Caption = 'Agree'\n    Tag = 7\n  end\n"
        "  object Label1: TLabel\n    Caption = 'Old'\n    Font.Name = 'Segoe UI'\n  end\n",
        [this](FakeFormWindow& form) {
            // Control and property names match without case, and values go in and out as text. A
            // dotted name such as font.name reaches a nested property, and the page's own buttons
            // are reachable by name. An unknown control or property reads as empty.
            TPoolTemplate* page = engine->Find(u"0", false);
            page->SetProperty(u"AGREE", u"checked", u"True");
            page->SetProperty(u"label1", u"CAPTION", u"New");
            page->SetProperty(u"Next", u"Enabled", u"False");
            properties = {page->GetProperty(u"agree", u"CHECKED"), page->GetProperty(u"LABEL1", u"caption"),
                          page->GetProperty(u"agree", u"tag"), page->GetProperty(u"label1", u"font.name"),
                          page->GetProperty(u"next", u"enabled"), page->GetProperty(u"nothing", u"caption"),
                          page->GetProperty(u"label1", u"nothing")};
            // Disabling Next through the property shows on the window's control too.
            enabled = form.Control(Id(form, u"Next")).enabled;
            form.UserClicks(Id(form, u"Back"));
        });
    EXPECT_EQ(properties, (std::vector<Text>{u"True", u"New", u"7", u"Segoe UI", u"False", u"", u""}));
    EXPECT_FALSE(enabled);
}

// This test loads by hand so forms can be checked per key. Codes 6 and 7 are what Show returns for
// Next and Back. Key 1's description is added only after loading, so its form is made when key 1
// is first prepared.
TEST_F(WizardTest, MissingFormIsMadeOnFirstUseAfterAnotherIsReleased) {
    AddDialog("one", "");
    AddDialog("three", "");
    Display(u"one");
    Display(u"two");
    Display(u"three");
    run.context.script = run.script.Build();
    engine = std::make_unique<DialogEngine>(run.context);
    engine->Initialise(kSupport);
    engine->LoadScriptDialogs(nullptr);
    // "two" had no description at start-up: its key stays registered without a form.
    EXPECT_TRUE(engine->HasForm(u"0"));
    EXPECT_FALSE(engine->HasForm(u"1"));
    EXPECT_TRUE(engine->HasForm(u"2"));
    AddDialog("two", "");
    run.fake.ui.fail_without_user_action = true;
    const auto show = [this](TextView key) {
        engine->Prepare(key);
        return engine->Show(key, true).code;
    };
    run.fake.ui.user_actions.push_back([this] { Shown().UserClicks(Id(Shown(), u"Next")); });
    EXPECT_EQ(show(u"0"), 6);
    run.fake.ui.user_actions.push_back([this] {
        pages.push_back(Shown().caption());
        Shown().UserClicks(Id(Shown(), u"Back"));
    });
    EXPECT_EQ(show(u"1"), 7);
    // The form on the screen stays; the first other one makes room.
    EXPECT_TRUE(engine->HasForm(u"0"));
    EXPECT_TRUE(engine->HasForm(u"1"));
    EXPECT_FALSE(engine->HasForm(u"2"));
    EXPECT_EQ(pages, std::vector<Text>{u"two" + kCaption});
    // The released one is made again when it is needed.
    run.fake.ui.user_actions.push_back([this] { Shown().UserClicks(Id(Shown(), u"Next")); });
    // Key 2 was released to make room, and showing it makes its form again.
    EXPECT_EQ(show(u"2"), 6);
    EXPECT_TRUE(engine->HasForm(u"2"));
}

// Each display of a dialog has a window of its own: the window of the display before is
// gone once the dialog was hidden, and the new one shows what the user left in the old one.
TEST_F(WizardTest, EachDisplayMakesTheWindowAgain) {
    AddDialog("one", "  object Name: TEdit\n    Hint = 'NAME'\n  end\n");
    AddDialog("two", "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    run.Add(u"End", {});
    // Counts the live fake windows at each step. It is two both times, one per dialog, so the
    // window hidden before is gone once its replacement exists.
    std::vector<size_t> windows_alive;
    Then([&](FakeFormWindow& form) {
        handles.push_back(form.Handle());
        windows_alive.push_back(run.fake.ui.forms.size());
        form.UserTypes(1, u"typed");
        form.UserClicks(Id(form, u"Next"));
    });
    Press(u"Back");
    Then([&](FakeFormWindow& form) {
        handles.push_back(form.Handle());
        windows_alive.push_back(run.fake.ui.forms.size());
        seen = form.Control(1).text;
        form.UserClicks(Id(form, u"Next"));
    });
    Press(u"Next");
    Run();
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(windows_alive, (std::vector<size_t>{2, 2}));
    for (FakeFormWindow* form : run.fake.ui.forms) EXPECT_NE(form->Handle(), handles[0]);
    // The text typed in the first window is shown again in the new window of the same dialog.
    EXPECT_EQ(seen, u"typed");
    EXPECT_EQ(run.Value(u"WIZARD"), u"NEXT");
}

// A window made again between Prepare and the display keeps every control's state, the
// caption, the place on the screen and the focus; the old window is destroyed.
TEST_F(BoundControlsTest, RemadeWindowKeepsEveryControlsState) {
    // Every kind of state is changed: through the window (typing, checks, selections, tree nodes,
    // progress mode) and through properties (Enabled, ReadOnly, and the form caption reached with
    // an empty control name). Then the window is made again and each one is compared.
    AddDialog("page",
              "  object Name: TEdit\n  end\n"
              "  object Agree: TRzCheckBox\n    Caption = 'Agree'\n  end\n"
              "  object Choices: TListBox\n    MultiSelect = True\n    Items.Strings = (\n      'a'\n      'b'\n      'c')\n  end\n"
              "  object Parts: TCheckListBox\n    Items.Strings = (\n      'x'\n      'y')\n  end\n"
              "  object Pick: TComboBox\n    Items.Strings = (\n      'p'\n      'q')\n  end\n"
              "  object Tree: TTreeView\n  end\n"
              "  object Bar: TProgressBar\n  end\n"
              "  object Notes: TMemo\n    ReadOnly = True\n  end\n");
    Display(u"page");
    run.context.script = run.script.Build();
    engine = std::make_unique<DialogEngine>(run.context);
    engine->Initialise(kSupport);
    engine->LoadScriptDialogs(nullptr);
    TPoolTemplate& form = *engine->FormOf(u"0");
    engine->Prepare(u"0");
    FakeFormWindow& before = *run.fake.ui.forms.back();
    before.UserTypes(1, u"typed");
    before.UserClicks(2);
    before.UserSelects(3, {0, 2});
    before.UserChecksItem(4, 1, true);
    before.UserTypes(5, u"typed combo");
    before.SetTreeNodes(6, {{u"root", 0, NodeImage::Checked}, {u"leaf", 1, NodeImage::Unchecked}});
    before.SelectNode(6, 1);
    before.SetPosition(7, 40);
    before.SetProgressMode(7, ProgressBarMode::Paused);
    form.SetProperty(u"Next", u"Enabled", u"False");
    form.SetProperty(u"Notes", u"ReadOnly", u"False");
    form.SetProperty(u"", u"Caption", u"Changed");
    before.MoveTo(70, 80);
    before.Focus(5);
    before.Show();
    const uintptr_t old_handle = before.Handle();
    // RecreateWindow reports success. Afterwards the fake holds a single window with a new handle,
    // which is also the form's handle, so the old window was destroyed.
    ASSERT_TRUE(form.RecreateWindow());
    ASSERT_EQ(run.fake.ui.forms.size(), 1u);
    FakeFormWindow& after = *run.fake.ui.forms.back();
    EXPECT_NE(after.Handle(), old_handle);
    EXPECT_EQ(form.Handle(), after.Handle());
    EXPECT_EQ(after.Control(1).text, u"typed");
    EXPECT_TRUE(after.Control(2).checked);
    EXPECT_EQ(after.Control(3).selection, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(after.Control(4).checks, (std::vector<bool>{false, true}));
    EXPECT_EQ(after.Control(5).text, u"typed combo");
    EXPECT_EQ(after.Control(6).nodes,
              (std::vector<TreeNodeLayout>{{u"root", 0, NodeImage::Checked}, {u"leaf", 1, NodeImage::Unchecked}}));
    EXPECT_EQ(after.Control(6).selected_node, std::optional<size_t>(1));
    EXPECT_EQ(after.Control(7).position, 40);
    EXPECT_EQ(after.Control(7).progress_mode, ProgressBarMode::Paused);
    EXPECT_FALSE(after.Control(form.IdOf(u"Next")).enabled);
    EXPECT_FALSE(after.Control(8).read_only);
    EXPECT_EQ(after.caption(), u"Changed");
    EXPECT_EQ(after.WindowBounds().left, 70);
    EXPECT_EQ(after.WindowBounds().top, 80);
    EXPECT_EQ(after.FocusedControl(), 5);
    EXPECT_TRUE(after.IsVisible());
    // One window made at start-up, one made again.
    EXPECT_EQ(run.fake.ui.form_calls.Count(u"CreateFormWindow"), 2u);
}

// A window that cannot be made again when its dialog is hidden leaves the one there is,
// and the next display shows it.
TEST_F(WizardTest, WindowThatCannotBeMadeAgainKeepsTheOldOne) {
    AddDialog("one", "");
    Display(u"one");
    run.context.script = run.script.Build();
    run.context.log.SetPath(u"C:\\log.txt");
    engine = std::make_unique<DialogEngine>(run.context);
    engine->Initialise(kSupport);
    engine->LoadScriptDialogs(nullptr);
    const uintptr_t loaded = engine->FormOf(u"0")->Handle();
    run.fake.ui.fail_without_user_action = true;
    for (int display = 0; display < 2; ++display)
        run.fake.ui.user_actions.push_back([this] {
            handles.push_back(Shown().Handle());
            Shown().UserClicks(Id(Shown(), u"Next"));
        });
    engine->Prepare(u"0");
    EXPECT_EQ(engine->Show(u"0", true).code, kDialogNext);
    // The fake's window creation is made to fail from here on, so the remake that Hide attempts
    // cannot succeed. The engine logs a DialogError under key 0 and keeps the window made at load,
    // which the second display shows again.
    run.fake.ui.form_calls.FailCall(u"CreateFormWindow", 8);
    engine->Hide();
    engine->Prepare(u"0");
    EXPECT_EQ(engine->Show(u"0", true).code, kDialogNext);
    EXPECT_EQ(handles, (std::vector<uintptr_t>{loaded, loaded}));
    EXPECT_NE(Log().find(u"<DialogError>0: "), Text::npos) << ToUtf8(Log());
}

// Forms are made with the description's folder as the current folder and shown with the
// dialogs folder as the current folder; the folder before comes back afterwards, unless
// it is gone by then.
class WorkingFolderTest : public WizardTest {
protected:
    void ShowRemovingTheFolderBefore(bool remove_before) {
        run.fake.files.AddFolder(u"C:\\Work");
        run.fake.files.current_folder = u"C:\\Work";
        AddDialog("one", "");
        Display(u"one");
        // The hook records the current folder at the moment the rules file is read. shown_in
        // records it while the dialog is up.
        run.fake.files.calls.on_enter = [this](const fake::FakeCall& call) {
            if (call.operation == u"ReadWholeFile" && call.subject.ends_with(u".zevf"))
                rules_read_in = run.fake.files.current_folder;
        };
        Then([this, remove_before](FakeFormWindow& form) {
            shown_in = run.fake.files.current_folder;
            if (remove_before) {
                // Removing C:\\Work while the dialog is shown makes it impossible to return to the
                // folder that was current before.
                EXPECT_TRUE(run.fake.files.RemoveEmptyFolder(u"C:\\Work"));
            }
            form.UserClicks(Id(form, u"Next"));
        });
        Run();
        run.fake.files.calls.on_enter = nullptr;
    }
    Text rules_read_in;
    Text shown_in;
};

TEST_F(WorkingFolderTest, LoadAndShowWorkInTheDialogsFolderAndGoBack) {
    // Both the load and the show happen in the dialogs folder, without its trailing backslash, and
    // C:\\Work is current again afterwards.
    ShowRemovingTheFolderBefore(false);
    EXPECT_EQ(rules_read_in, u"C:\\Temp\\zev1");
    EXPECT_EQ(shown_in, u"C:\\Temp\\zev1");
    EXPECT_EQ(run.fake.files.current_folder, u"C:\\Work");
}

TEST_F(WorkingFolderTest, ShowStaysInTheDialogsFolderWhenTheFolderBeforeIsGone) {
    // With C:\\Work gone, the dialogs folder stays current.
    ShowRemovingTheFolderBefore(true);
    EXPECT_EQ(shown_in, u"C:\\Temp\\zev1");
    EXPECT_EQ(run.fake.files.current_folder, u"C:\\Temp\\zev1");
}

// ---- The Windows Installer worker on a dialog ----

struct RecordingWorker final : InstallerWorker {
    explicit RecordingWorker(std::vector<Text>& calls) : calls(calls) {}
    // Start reports success with an empty Status. Both calls are recorded in the vector the test
    // owns.
    Status Start() override {
        calls.push_back(u"start");
        return {};
    }
    void WaitForEnd() override { calls.push_back(u"wait"); }
    std::vector<Text>& calls;
};

class InstallerDialogTest : public WizardTest {
protected:
    // The engine with one dialog loaded, as start-up leaves it.
    void Load(bool silent = false) {
        AddDialog("one", "");
        Display(u"one");
        LoadEngine(silent);
    }
    void Tick() {
        // Queues a single timer tick as the user action the display waits on.
        run.fake.ui.user_actions.push_back([this] { Shown().TimerTicks(); });
    }
    std::vector<Text> worker_calls;
};

// This build has no Windows Installer engine: the worker the dialog's timer starts fails
// at once, its reason goes to the setup log, and the dialog ends with code 1 instead of
// waiting for a worker that never runs.
TEST_F(InstallerDialogTest, WorkerThatCannotStartEndsTheDialogWithCodeOne) {
    Load();
    engine->Prepare(u"0");
    Tick();
    // The third argument asks the timer to start the worker. The default worker fails at once, so
    // QUIB_thFinished becomes TRUE, QUIB_thCancelled FALSE, and the display ends with
    // kDialogInstallerFinished.
    EXPECT_EQ(engine->Show(u"0", true, true).code, kDialogInstallerFinished);
    EXPECT_EQ(run.Value(u"QUIB_thFinished"), u"TRUE");
    EXPECT_EQ(run.Value(u"QUIB_thCancelled"), u"FALSE");
    EXPECT_NE(Log().find(u"<DialogError>" + Text(kNoInstallerEngineMessage) + u"</DialogError>"), Text::npos)
        << ToUtf8(Log());
}

// A worker that starts is started once, on the first tick, and watched on the later
// ones until it says it has finished.
TEST_F(InstallerDialogTest, TimerStartsTheWorkerOnceAndWatchesItToItsEnd) {
    Load();
    engine->SetInstallerWorker(std::make_unique<RecordingWorker>(worker_calls));
    // Set TRUE before the show, but the first tick reads FALSE, so starting the worker resets it.
    // The test sets it TRUE after the second tick, and the third tick sees it and ends the
    // display, using up all three queued actions.
    run.variables.SetItem(u"QUIB_thFinished", u"TRUE");
    engine->Prepare(u"0");
    std::vector<Text> finished_seen;
    for (int tick = 0; tick < 3; ++tick)
        run.fake.ui.user_actions.push_back([&, tick] {
            Shown().TimerTicks();
            finished_seen.push_back(run.Value(u"QUIB_thFinished"));
            if (tick == 1) run.variables.SetItem(u"QUIB_thFinished", u"TRUE");
        });
    EXPECT_EQ(engine->Show(u"0", true, true).code, kDialogInstallerFinished);
    EXPECT_EQ(worker_calls, std::vector<Text>{u"start"});
    EXPECT_EQ(finished_seen, (std::vector<Text>{u"FALSE", u"FALSE", u"TRUE"}));
    EXPECT_EQ(run.fake.ui.user_actions.size(), 0u);
}

// Started on the dialog on the screen later, the worker runs from the next tick; told
// not to start, the timer passes over its next tick and stays stopped.
TEST_F(InstallerDialogTest, StartingOnTheDialogFollowsTheNextTick) {
    Load();
    engine->Prepare(u"0");
    std::vector<Text> seen;
    // The display was started without the third argument. After StartInstallerOnDialog(false) a
    // tick leaves QUIB_thFinished empty. After (true), the next tick runs the default worker,
    // which fails, sets it TRUE and ends the display.
    run.fake.ui.user_actions.push_back([&] {
        engine->StartInstallerOnDialog(false);
        Shown().TimerTicks();
        seen.push_back(run.Value(u"QUIB_thFinished"));
        engine->StartInstallerOnDialog(true);
        Shown().TimerTicks();
        seen.push_back(run.Value(u"QUIB_thFinished"));
    });
    EXPECT_EQ(engine->Show(u"0", true).code, kDialogInstallerFinished);
    EXPECT_EQ(seen, (std::vector<Text>{u"", u"TRUE"}));
}

// In a silent run the worker runs at once and is waited for; the display answers Next.
TEST_F(InstallerDialogTest, SilentRunRunsTheWorkerAtOnce) {
    Load(true);
    engine->SetInstallerWorker(std::make_unique<RecordingWorker>(worker_calls));
    // No window is made. The recording worker is started and waited for before Show answers Next.
    // Each later StartInstallerOnDialog call runs start and wait again, whether its argument is
    // true or false. QUIB_thFinished stays FALSE because the recording worker writes nothing.
    EXPECT_EQ(engine->Show(u"0", true, true).code, kDialogNext);
    engine->StartInstallerOnDialog(false);
    EXPECT_EQ(worker_calls, (std::vector<Text>{u"start", u"wait"}));
    engine->StartInstallerOnDialog(true);
    EXPECT_EQ(worker_calls, (std::vector<Text>{u"start", u"wait", u"start", u"wait"}));
    EXPECT_EQ(run.Value(u"QUIB_thFinished"), u"FALSE");
}

TEST_F(InstallerDialogTest, SilentRunWithoutAnEngineLogsAndGoesOn) {
    Load(true);
    // In silent mode the failing default worker is logged and QUIB_thFinished becomes TRUE, but
    // the display still answers Next.
    EXPECT_EQ(engine->Show(u"0", true, true).code, kDialogNext);
    EXPECT_EQ(run.Value(u"QUIB_thFinished"), u"TRUE");
    EXPECT_NE(Log().find(kNoInstallerEngineMessage), Text::npos) << ToUtf8(Log());
}

// A masked edit shows its variable in the mask, writes what the user types as the mask
// reports it, and hands the focus on to the next control in tab order once nothing is
// left to type.
TEST_F(BoundControlsTest, MaskEditWritesItsTextAndMovesOnWhenFilled) {
    run.Set(u"BIRTHDAY", u"01/02/2003");
    std::vector<Text> values;
    std::vector<int32_t> focus;
    ShowOnce("  object Other: TEdit\n    TabOrder = 1\n  end\n"
             "  object Day: TMaskEdit\n    Hint = 'BIRTHDAY'\n    EditMask = '!99/99/0000;1;_'\n    TabOrder = 0\n  end\n",
             [&](FakeFormWindow& form) {
                 // The stored value first shows inside the mask. Clearing the text and typing 1205
                 // writes "12/05/    ", with the unfilled year as spaces. The "x" is not taken,
                 // "2024" completes the mask, and the focus moves from Day (id 2) to Other (id 1),
                 // which is next in tab order.
                 values.push_back(form.Control(2).text);
                 form.UserTypes(2, u"");
                 form.Focus(2);
                 form.UserTypesKeys(2, u"1205");
                 values.push_back(run.Value(u"BIRTHDAY"));
                 focus.push_back(form.FocusedControl());
                 form.UserTypesKeys(2, u"x2024");
                 values.push_back(run.Value(u"BIRTHDAY"));
                 focus.push_back(form.FocusedControl());
             });
    EXPECT_EQ(values, (std::vector<Text>{u"01/02/2003", u"12/05/    ", u"12/05/2024"}));
    EXPECT_EQ(focus, (std::vector<int32_t>{2, 1}));
}

// A filter box lists the descriptions of its filter with the first chosen, takes the
// character set and nothing else: no text of the table, no variable written.
TEST_F(BoundControlsTest, FilterBoxListsItsFilterAndWritesNothing) {
    run.Set(u"CHARSET_OVERRIDE", u"GREEK_CHARSET");
    run.Set(u"KIND", u"before");
    std::vector<Text> items;
    std::vector<size_t> chosen;
    std::optional<uint8_t> character_set;
    // The filter is read as description and pattern pairs, and the unpaired trailing "Unfinished"
    // is dropped. A box with no filter lists "All files (*.*)". The first item is chosen. The
    // GREEK_CHARSET override gives 161. Selecting an item leaves KIND as it was.
    ShowOnce("  object Kinds: TFilterComboBox\n    Hint = 'KIND'\n"
             "    Filter = 'Text files (*.txt)|*.txt|Pictures|*.png;*.bmp|Unfinished'\n  end\n"
             "  object Plain: TFilterComboBox\n  end\n",
             [&](FakeFormWindow& form) {
                 items = form.Control(1).items;
                 chosen = form.Control(1).selection;
                 character_set = form.Control(1).character_set;
                 form.UserSelects(1, {1});
                 items.insert(items.end(), form.Control(2).items.begin(), form.Control(2).items.end());
             });
    EXPECT_EQ(items, (std::vector<Text>{u"Text files (*.txt)", u"Pictures", u"All files (*.*)"}));
    EXPECT_EQ(chosen, std::vector<size_t>{0});
    EXPECT_EQ(character_set, std::optional<uint8_t>(161));
    EXPECT_EQ(run.Value(u"KIND"), u"before");
}

TEST_F(BoundControlsTest, WorkerProgressReachesTheDialogOnItsTimer) {
    ShowOnce(
        "  object Status: TStaticText\n    Tag = 1\n  end\n"
        "  object Bar: TProgressBar\n    Tag = 1\n  end\n",
        [this](FakeFormWindow& form) {
            run.variables.SetItem(u"QUIB_thFinished", u"FALSE");
            run.variables.SetItem(u"QUIB_thProgressText", u"a.txt, 50% complete");
            run.variables.SetItem(u"QUIB_thMin", u"0");
            run.variables.SetItem(u"QUIB_thMax", u"200");
            run.variables.SetItem(u"QUIB_thProgress", u"100");
            // Each tick copies the worker's progress text to the Tag 1 static text, and
            // QUIB_thProgress and QUIB_thMax to the bar, giving 100 of 200.
            form.TimerTicks();
            properties = {form.Control(1).text, FromInt(form.Control(2).position), FromInt(form.Control(2).maximum)};
            // A finished worker leaves the display as it is.
            run.variables.SetItem(u"QUIB_thFinished", u"TRUE");
            run.variables.SetItem(u"QUIB_thProgress", u"150");
            // With QUIB_thFinished TRUE, the tick copies nothing, so the bar keeps 100 instead of
            // 150.
            form.TimerTicks();
            properties.push_back(FromInt(form.Control(2).position));
        });
    EXPECT_EQ(properties, (std::vector<Text>{u"a.txt, 50% complete", u"100", u"200", u"100"}));
}

TEST_F(BoundControlsTest, PageViewerShowsTheIndexPagesText) {
    run.fake.files.AddFile(Text(kSupport) + u"index.htm",
                           "<html><head><title>T</title><style>p{}</style></head><body><h1>Hello &amp; welcome</h1>"
                           "<p>Line   one<br>Line two</p></body></html>");
    // The Tag 1 viewer gets the page's readable text. The title and style are dropped, &amp; is
    // decoded, the run of spaces collapses, and the heading, paragraph and br each end a line with
    // CRLF. A viewer without the Tag stays empty.
    ShowOnce("  object Viewer: THtmlViewer\n    Tag = 1\n  end\n  object Other: THtmlViewer\n  end\n",
             [this](FakeFormWindow& form) { properties = {form.Control(1).text, form.Control(2).text}; });
    EXPECT_EQ(properties, (std::vector<Text>{u"Hello & welcome\r\nLine one\r\nLine two", u""}));
}

TEST_F(BoundControlsTest, CharacterSetOverrideReachesTheFontsButNotPictures) {
    run.Set(u"CHARSET_OVERRIDE", u"russian_charset");
    // The override reaches the form and the label, while the image's character set stays unset.
    ShowOnce("  object Label1: TLabel\n    Caption = 'x'\n  end\n  object Picture: TImage\n  end\n",
             [this](FakeFormWindow& form) {
                 properties = {FromInt(form.character_set().value_or(0)),
                               FromInt(form.Control(1).character_set.value_or(0)),
                               FromBool(form.Control(2).character_set.has_value())};
             });
    EXPECT_EQ(properties, (std::vector<Text>{u"204", u"204", u"FALSE"}));
}

TEST_F(BoundControlsTest, ComponentTreeShowsTheModelAndFeedsTheLabels) {
    run.Add(u"Define Component", {u"Program", u"TRUE", u"The program itself"});
    run.Add(u"Define Component", {u"Program\\Help", u"TRUE", u"Pages of help$NEWLINE$in two lines"});
    run.Add(u"Define Component", {u"Samples", u"FALSE", u"Examples"});
    // The tree shows each component by its last path part, with its depth as the level. The Tag 2
    // label follows the selected node's description, with $NEWLINE$ becoming CRLF. Selecting node
    // 1 writes its leaf name "Help" to the bound variable.
    ShowOnce(
        "  object Tree: TTreeView\n    Tag = 1\n    Hint = 'PICKED_COMPONENT'\n  end\n"
        "  object Description: TStaticText\n    Tag = 2\n  end\n",
        [this](FakeFormWindow& form) {
            for (const TreeNodeLayout& node : form.Control(1).nodes)
                properties.push_back(node.text + u"@" + FromInt(node.level));
            properties.push_back(form.Control(2).text);
            form.UserSelectsNode(1, 1);
            properties.push_back(form.Control(2).text);
        });
    EXPECT_EQ(properties, (std::vector<Text>{u"Program@0", u"Help@1", u"Samples@0", u"The program itself",
                                             u"Pages of help\r\nin two lines"}));
    EXPECT_EQ(run.Value(u"PICKED_COMPONENT"), u"Help");
}

const char16_t* PictureName(NodeImage image) {
    // Maps node pictures to the short words used in the expected strings. Any other picture reads
    // "other", so it can never match an expected word.
    switch (image) {
        case NodeImage::Unchecked: return u"off";
        case NodeImage::Checked: return u"on";
        case NodeImage::Partial: return u"partly";
        case NodeImage::LockedChecked: return u"locked-on";
        case NodeImage::LockedUnchecked: return u"locked-off";
        default: return u"other";
    }
}

// The tree as NODE=PICTURE in the order shown.
Text TreePictures(FakeFormWindow& form, int32_t tree) {
    Text out;
    for (const TreeNodeLayout& node : form.Control(tree).nodes)
        out += (out.empty() ? u"" : u" ") + node.text + u"=" + PictureName(node.image);
    return out;
}

// The component page as the user works it: the space bar toggles a node, the popup menu
// opens on the selected node's picture (at the mouse) or by the context-menu key (at the
// node), never on a locked node or a node without a component; locked nodes spring back;
// the pictures and the information labels follow every change.
TEST_F(BoundControlsTest, ComponentTreeWorksWithMenuAndKeysAndLocksSpringBack) {
    // The drive reports 2,147,483,648 bytes free (2,048 MB). Core is defined selected and then
    // given choice FALSE, which shows as locked-on. Extras is not a component, only a group node
    // for Extras\\Fonts.
    run.fake.files.volume_space = {2'147'483'648, 4'294'967'296};
    run.Set(u"TARGETDIR", u"D:\\Apps");
    run.Add(u"Define Component", {u"Program", u"TRUE", u"The program"});
    run.Add(u"Define Component", {u"Program\\Help", u"TRUE", u"Help pages"});
    run.Add(u"Define Component", {u"Program\\Samples", u"FALSE", u"Examples"});
    run.Add(u"Define Component", {u"Extras\\Fonts", u"TRUE", u"Fonts"});
    run.Add(u"Define Component", {u"Core", u"TRUE", u"Always there"});
    run.Add(u"Set Component Choice", {u"Core", u"FALSE"});
    for (const auto& [name, size] : {std::pair{u"Program", u"1048576"}, {u"Program\\Help", u"2048"},
                                     {u"Program\\Samples", u"4096"}, {u"Extras\\Fonts", u"1000"}, {u"Core", u"500"}})
        run.Add(u"Set Component Space", {name, size});
    enum class Act { Look, Space, IconRelease, MenuKey };
    struct Step {
        const char* what;
        const char16_t* node;
        Act act;
        std::optional<Text> answer;  // the menu entry chosen
        size_t menus;                // menus shown so far
        const char16_t* pictures;
        const char16_t* labels;      // description|size|required|free|remaining
    };
    // Required space sums the selected sizes. In the first row that is 1,048,576 + 2,048 + 1,000 +
    // 500 = 1,052,124 bytes, shown as 1,027 KB. Remaining is 2,147,483,648 minus that, truncated
    // to 2,046 MB. Adding Samples makes 1,031 KB. Dropping the whole Program feature leaves 1,500
    // bytes and 2,047 MB. Clearing Fonts after Help's install gives 1,051,124 bytes, shown as
    // 1,026 KB.
    const Step steps[] = {
        {"as filled: a selected component with an unselected part is partly chosen", u"Program", Act::Look, {}, 0,
         u"Program=partly Help=on Samples=off Extras=on Fonts=on Core=locked-on",
         u"The program|1,024 KB|1,027 KB|2,048 MB|2,046 MB"},
        {"space selects a part", u"Samples", Act::Space, {}, 0,
         u"Program=on Help=on Samples=on Extras=on Fonts=on Core=locked-on",
         u"Examples|4,096 bytes|1,031 KB|2,048 MB|2,046 MB"},
        {"the menu on the picture: the whole feature becomes unavailable", u"Program", Act::IconRelease,
         Text(u"Entire feature will be &unavailable"), 1,
         u"Program=off Help=off Samples=off Extras=on Fonts=on Core=locked-on",
         u"The program|1,024 KB|1,500 bytes|2,048 MB|2,047 MB"},
        {"space on a locked node changes nothing", u"Core", Act::Space, {}, 1,
         u"Program=off Help=off Samples=off Extras=on Fonts=on Core=locked-on",
         u"Always there|500 bytes|1,500 bytes|2,048 MB|2,047 MB"},
        {"no menu on a locked node", u"Core", Act::MenuKey, Text(u"Entire feature will be &unavailable"), 1,
         u"Program=off Help=off Samples=off Extras=on Fonts=on Core=locked-on",
         u"Always there|500 bytes|1,500 bytes|2,048 MB|2,047 MB"},
        {"no menu on a node without a component", u"Extras", Act::MenuKey, Text(u"Entire feature will be &unavailable"),
         1, u"Program=off Help=off Samples=off Extras=on Fonts=on Core=locked-on",
         u"|0 bytes|1,500 bytes|2,048 MB|2,047 MB"},
        {"the menu by key: installing one part selects its ancestors", u"Help", Act::MenuKey,
         Text(u"Will be &installed on local hard drive"), 2,
         u"Program=partly Help=on Samples=off Extras=on Fonts=on Core=locked-on",
         u"Help pages|2,048 bytes|1,027 KB|2,048 MB|2,046 MB"},
        {"a dismissed menu changes nothing", u"Fonts", Act::IconRelease, std::nullopt, 3,
         u"Program=partly Help=on Samples=off Extras=on Fonts=on Core=locked-on",
         u"Fonts|1,000 bytes|1,027 KB|2,048 MB|2,046 MB"},
        {"space clears a selected part; its group follows", u"Fonts", Act::Space, {}, 3,
         u"Program=partly Help=on Samples=off Extras=off Fonts=off Core=locked-on",
         u"Fonts|1,000 bytes|1,026 KB|2,048 MB|2,046 MB"},
    };
    std::vector<std::string> failures;
    std::vector<bool> at_pointer;
    ShowOnce(
        "  object Tree: TTreeView\n    Tag = 1\n  end\n"
        "  object Description: TStaticText\n    Tag = 2\n  end\n"
        "  object Size: TStaticText\n    Tag = 3\n  end\n"
        "  object Required: TStaticText\n    Tag = 4\n  end\n"
        "  object Free: TStaticText\n    Tag = 5\n  end\n"
        "  object Remaining: TStaticText\n    Tag = 6\n  end\n",
        [&](FakeFormWindow& form) {
            // Each step selects its node by text, queues its one menu answer, acts, and then
            // compares pictures, labels and the running menu count. Mismatches are gathered as
            // strings and reported after the show, so one failing step does not hide the rest.
            for (const Step& step : steps) {
                const std::vector<TreeNodeLayout>& nodes = form.Control(1).nodes;
                const auto node = std::find_if(nodes.begin(), nodes.end(),
                                               [&](const TreeNodeLayout& n) { return n.text == step.node; });
                form.UserSelectsNode(1, static_cast<size_t>(node - nodes.begin()));
                form.menu_answers = {step.answer};
                switch (step.act) {
                    case Act::Look: break;
                    case Act::Space: form.UserPressesSpace(1); break;
                    case Act::IconRelease: form.UserReleasesOnNodeIcon(1); break;
                    case Act::MenuKey: form.UserPressesMenuKey(1); break;
                }
                const Text labels = form.Control(2).text + u"|" + form.Control(3).text + u"|" + form.Control(4).text +
                                    u"|" + form.Control(5).text + u"|" + form.Control(6).text;
                const Text pictures = TreePictures(form, 1);
                if (pictures != step.pictures) failures.push_back(std::string(step.what) + ": " + ToUtf8(pictures));
                if (labels != step.labels) failures.push_back(std::string(step.what) + ": " + ToUtf8(labels));
                if (form.menus.size() != step.menus)
                    failures.push_back(std::string(step.what) + ": menus " + std::to_string(form.menus.size()));
            }
            // Three menus were shown: the picture release on Program, the key on Help, and the
            // picture release on Fonts. Releases open at the pointer and the key opens at the
            // node, hence true, false, true. The key presses on the locked Core and on the
            // componentless Extras showed none.
            for (const FakeFormWindow::ShownMenu& menu : form.menus) at_pointer.push_back(menu.at_pointer);
            ASSERT_FALSE(form.menus.empty());
            std::vector<Text> captions;
            // The first menu's entries in order; the two "Do Not Install" entries exist but are
            // hidden.
            for (const PopupMenuItem& item : form.menus.front().items)
                captions.push_back(item.caption + (item.visible ? u"" : u" (hidden)"));
            EXPECT_EQ(captions, (std::vector<Text>{u"Will be &installed on local hard drive",
                                                   u"&Entire feature will be installed on local hard drive",
                                                   u"Entire feature will be &unavailable",
                                                   u"Do Not Install Component &Only (hidden)",
                                                   u"Do &Not Install Component or Sub Components (hidden)"}));
        });
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_EQ(at_pointer, (std::vector<bool>{true, false, true}));
    // The model holds what the page showed.
    ComponentModel& model = ComponentModel::Of(run.context);
    // States follow definition order after index 0: Program, Help, Samples, Fonts, Core.
    EXPECT_EQ(std::vector<Text>(model.States().begin() + 1, model.States().end()),
              (std::vector<Text>{u"TRUE", u"TRUE", u"FALSE", u"FALSE", u"TRUE"}));
}

// A component list: the items are the top-level components; a check mark governs every
// component whose name begins with the item's text; a locked component's mark springs
// back; the selected item feeds the information labels.
TEST_F(BoundControlsTest, ComponentListChecksGovernByPrefixAndLockedItemsSpringBack) {
    run.Add(u"Define Component", {u"Tools", u"TRUE", u"The tools"});
    run.Add(u"Define Component", {u"Tools\\Extra", u"TRUE", u"More tools"});
    run.Add(u"Define Component", {u"Toolset", u"TRUE", u"Hidden set"});
    run.Add(u"Define Component", {u"Core", u"TRUE", u"Always there"});
    run.Add(u"Set Component Visibility", {u"Toolset", u"FALSE"});
    run.Add(u"Set Component Choice", {u"Core", u"FALSE"});
    run.Add(u"Set Component Space", {u"Tools", u"3000"});
    run.Add(u"Set Component Space", {u"Core", u"500"});
    std::vector<Text> seen;
    ShowOnce(
        "  object List: TCheckListBox\n    Tag = 1\n  end\n"
        "  object Description: TStaticText\n    Tag = 2\n  end\n"
        "  object Required: TStaticText\n    Tag = 4\n  end\n",
        [&](FakeFormWindow& form) {
            // Toolset is hidden, so only Tools and Core are listed. At first nothing is selected,
            // so the description is empty, and required space is 3,000 + 500 = 3,500 bytes.
            // Unchecking Tools clears Tools, Tools\\Extra and Toolset and leaves 500 bytes.
            // Unchecking the locked Core springs back to checked.
            const auto look = [&] {
                Text checks;
                for (bool check : form.Control(1).checks) checks += check ? u"x" : u"-";
                seen.push_back(ItemsText(form.Control(1).items) + u"|" + checks + u"|" + form.Control(2).text + u"|" +
                               form.Control(3).text);
            };
            look();
            form.UserSelects(1, {0});
            form.UserChecksItem(1, 0, false);
            look();
            form.UserSelects(1, {1});
            form.UserChecksItem(1, 1, false);
            look();
        });
    EXPECT_EQ(seen, (std::vector<Text>{u"Tools\r\nCore|xx||3,500 bytes", u"Tools\r\nCore|-x|The tools|500 bytes",
                                       u"Tools\r\nCore|-x|Always there|500 bytes"}));
    ComponentModel& model = ComponentModel::Of(run.context);
    EXPECT_EQ(StatesText(model), u"Tools=FALSE Tools\\Extra=FALSE Toolset=FALSE Core=TRUE");
}

// What each file, folder and drive control lists when it stands at a folder. (The fake
// file system reports names in lower case.)
TEST(FolderControls, ViewsOfAFolder) {
    fake::FakePlatform fake;
    for (const char16_t* folder : {u"C:\\", u"D:\\", u"D:\\Apps", u"D:\\Apps\\zeta", u"D:\\Apps\\Beta"})
        fake.files.AddFolder(folder);
    for (const char16_t* file : {u"D:\\Apps\\b.txt", u"D:\\Apps\\A.txt", u"D:\\Apps\\zeta\\deep.txt"})
        fake.files.AddFile(file, "x");
    struct Case {
        FolderControl control;
        const char16_t* file;
        const char16_t* view;  // ITEM@LEVEL=PATH ..., the selected item marked with "*"
    } cases[] = {
        {FolderControl::FileList, u"d:\\apps\\B.TXT", u"a.txt@0=D:\\Apps\\a.txt *b.txt@0=D:\\Apps\\b.txt"},
        {FolderControl::ShellList, u"",
         u"beta@0=D:\\Apps\\beta zeta@0=D:\\Apps\\zeta a.txt@0=D:\\Apps\\a.txt b.txt@0=D:\\Apps\\b.txt"},
        {FolderControl::DirectoryList, u"",
         u"D:\\@0=D:\\ *Apps@1=D:\\Apps beta@2=D:\\Apps\\beta zeta@2=D:\\Apps\\zeta"},
        {FolderControl::ShellTree, u"",
         u"D:\\@0=D:\\ *Apps@1=D:\\Apps beta@2=D:\\Apps\\beta zeta@2=D:\\Apps\\zeta"},
        {FolderControl::ShellCombo, u"", u"D:\\@0=D:\\ *D:\\Apps@0=D:\\Apps"},
        {FolderControl::DriveBox, u"", u"C:@0=C:\\ *D:@0=D:\\"},
    };
    for (const Case& c : cases) {
        // The file list marks the given file, matched without case. The shell list puts folders
        // before files. The directory list and shell tree run from the drive root down to the
        // current folder, which is selected, with its subfolders one level deeper. The shell combo
        // lists ancestors, and the drive box lists drives. Every view reports the folder without
        // its trailing backslash.
        const FolderView view = ViewFolder(fake.files, c.control, u"D:\\Apps\\", c.file);
        Text shown;
        for (size_t i = 0; i < view.items.size(); ++i)
            shown += (shown.empty() ? u"" : u" ") + Text(view.selected == i ? u"*" : u"") + view.items[i] + u"@" +
                     FromInt(view.levels[i]) + u"=" + view.paths[i];
        EXPECT_EQ(shown, c.view) << static_cast<int>(c.control);
        EXPECT_EQ(view.folder, u"D:\\Apps");
    }
    // A bare drive gets its backslash, a root keeps it, and extra or trailing backslashes after a
    // folder name are dropped.
    EXPECT_EQ(ControlFolderOf(u"C:"), u"C:\\");
    EXPECT_EQ(ControlFolderOf(u"C:\\"), u"C:\\");
    EXPECT_EQ(ControlFolderOf(u"C:\\A\\\\"), u"C:\\A");
}

// Folder controls start where their variable or the destination points, write what the
// user picks, move the destination's tail under a folder picked in a Tag 1 control, and
// mirror (Tag 100) a variable whenever a path control changes.
TEST_F(BoundControlsTest, FolderControlsFollowVariablesAndFillTheDestination) {
    for (const char16_t* folder : {u"C:\\", u"D:\\", u"C:\\Program Files", u"C:\\Program Files\\common", u"D:\\Apps"})
        run.fake.files.AddFolder(folder);
    for (const char16_t* file : {u"D:\\Apps\\a.txt", u"D:\\Apps\\b.txt"}) run.fake.files.AddFile(file, "x");
    run.Set(u"TARGETDIR", u"C:\\Program Files\\Maker\\Product");
    run.Set(u"PICKED", u"D:\\Apps\\b.txt");
    std::vector<Text> seen;
    // The directory list starts at C:\\Program Files, the nearest existing ancestor of TARGETDIR,
    // at index 1. The file list and drive box follow PICKED, selecting b.txt and D:. Choosing
    // "common" writes PICKED_DIR and moves the destination's tail under it. Choosing a.txt in the
    // Tag 100 file list writes PICKED, while the drive box bound to the same variable stays on D:.
    ShowOnce(
        "  object Folders: TDirectoryListBox\n    Tag = 1\n    Hint = 'PICKED_DIR'\n  end\n"
        "  object Files: TFileListBox\n    Tag = 100\n    Hint = 'PICKED'\n  end\n"
        "  object Drives: TDriveComboBox\n    Tag = 100\n    Hint = 'PICKED'\n  end\n"
        "  object Destination: TEdit\n    Tag = 2\n    Hint = 'TARGETDIR'\n  end\n",
        [&](FakeFormWindow& form) {
            const auto look = [&] {
                Text line;
                for (int32_t id : {1, 2, 3}) {
                    const fake::FakeControl& control = form.Control(id);
                    line += ItemsText(control.items) + u"#" +
                            (control.selection.empty() ? Text(u"-") : FromInt(control.selection.front())) + u"|";
                }
                seen.push_back(line + form.Control(4).text);
            };
            look();
            form.UserSelects(1, {2});
            look();
            form.UserSelects(2, {0});
            look();
        });
    EXPECT_EQ(seen, (std::vector<Text>{
                        u"C:\\\r\nProgram Files\r\ncommon#1|a.txt\r\nb.txt#1|C:\r\nD:#1|C:\\Program Files\\Maker\\Product",
                        u"C:\\\r\nProgram Files\r\ncommon#2|a.txt\r\nb.txt#1|C:\r\nD:#1|"
                        u"C:\\Program Files\\common\\Maker\\Product",
                        u"C:\\\r\nProgram Files\r\ncommon#2|a.txt\r\nb.txt#0|C:\r\nD:#1|"
                        u"C:\\Program Files\\common\\Maker\\Product"}));
    EXPECT_EQ(run.Value(u"PICKED_DIR"), u"C:\\Program Files\\common");
    EXPECT_EQ(run.Value(u"TARGETDIR"), u"C:\\Program Files\\common\\Maker\\Product");
    EXPECT_EQ(run.Value(u"PICKED"), u"D:\\Apps\\a.txt");
}

TEST(HtmlPageText, TimedRefreshAndTitle) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"<meta http-equiv=\"refresh\" content=\"5;url=file:///C:/Temp/next.htm\">", u"5|file:///C:/Temp/next.htm"},
        {u"<META HTTP-EQUIV='Refresh' CONTENT='0; URL=next.htm'>", u"0|next.htm"},
        {u"<meta http-equiv=refresh content=\"3, url='two words.htm'\">", u"3|two words.htm"},
        {u"<meta name=\"refresh\" content=\"5;url=a.htm\"><meta http-equiv=\"refresh\" content=\"1;url=b.htm\">",
         u"1|b.htm"},
        {u"<meta http-equiv=\"refresh\" content=\"5\">", u"none"},            // reloads itself: nothing to follow
        {u"<meta http-equiv=\"refresh\" content=\"-1;url=a.htm\">", u"none"},
        {u"<meta http-equiv=\"refresh\" content=\"soon;url=a.htm\">", u"none"},
        {u"<meta http-equiv=\"refresh\" content=\"5;url=\">", u"none"},
        {u"<p>no meta", u"none"},
    };
    for (const auto& [html, expected] : cases) {
        // A refresh is read only from an http-equiv meta, in any case, with ';' or ',' before a
        // url that may be quoted. A refresh with no url, with negative or non-numeric seconds, or
        // with an empty url gives none, as does a meta that uses name instead of http-equiv.
        const std::optional<PageRefresh> refresh = PageRefreshOf(html);
        EXPECT_EQ(refresh ? FromInt(refresh->seconds) + u"|" + refresh->target : Text(u"none"), expected) << ToUtf8(html);
    }
    // The title is trimmed, its inner white space collapsed and its entities decoded. A page
    // without a title gives the empty text.
    EXPECT_EQ(HtmlPageTitle(u"<html><head><TITLE> Next &amp;\r\n page </TITLE></head>"), u"Next & page");
    EXPECT_EQ(HtmlPageTitle(u"<p>untitled"), u"");
}

// A page that asks for a timed refresh is replaced by its target after that many
// seconds, the caption following the new page's title; a page that is left before
// then is not replaced.
TEST_F(BoundControlsTest, PageViewerFollowsATimedRefresh) {
    run.fake.files.AddFile(Text(kSupport) + u"index.htm",
                           "<title>Start</title><meta http-equiv=\"refresh\" content=\"2;url=file:///C:/Temp/zev1/"
                           "next%20page.htm\">Welcome");
    run.fake.files.AddFile(Text(kSupport) + u"next page.htm", "<title>Second &amp; last</title>More to read");
    std::vector<Text> seen;
    // The readable text is recorded before each of three ticks and once more after them. The page
    // and caption change after the second tick. The caption then becomes the new page's decoded
    // title, without the suffix the form's own caption had.
    ShowOnce("  object Viewer: THtmlViewer\n    Tag = 1\n  end\n", [&](FakeFormWindow& form) {
        for (int tick = 0; tick < 3; ++tick) {
            seen.push_back(form.Control(1).text + u"|" + form.caption());
            form.TimerTicks();
        }
        seen.push_back(form.Control(1).text + u"|" + form.caption());
    });
    EXPECT_EQ(seen, (std::vector<Text>{u"Welcome|page page - Quorvane Wizard", u"Welcome|page page - Quorvane Wizard",
                                       u"More to read|Second & last", u"More to read|Second & last"}));
}

TEST(HtmlPageText, KeepsTheReadableTextOfAPage) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"plain", u"plain"},
        {u"<b>bold</b> and <i>italic</i>", u"bold and italic"},
        {u"a<br>b<br/>c<br><br>d", u"a\r\nb\r\nc\r\n\r\nd"},
        {u"<p>one</p><p>two</p>", u"one\r\ntwo"},
        {u"<script>alert('x')</script>seen", u"seen"},
        {u"<!-- note -->after", u"after"},
        {u"&lt;tag&gt; &quot;q&quot; &#65;&#x42; &unknown; &#0;", u"<tag> \"q\" AB &unknown; &#0;"},
        {u"  spaced\r\n\tout  ", u"spaced out"},
        {u"<p>unclosed <b", u"unclosed"},
    };
    // Tags are removed, and each br yields its own CRLF while a paragraph boundary yields one.
    // Script content and comments are dropped. Named and numeric entities are decoded, but an
    // unknown name and &#0; stay literal. White space collapses and is trimmed, and a tag left
    // unclosed at the end is dropped.
    for (const auto& [html, text] : cases) EXPECT_EQ(HtmlPageText(html), text) << ToUtf8(html);
}

TEST(HtmlPageText, LinksKeepTheirPlaceInTheReadableText) {
    struct Case {
        const char16_t* html;
        const char16_t* text;
        std::vector<PageLink> links;
    };
    // Each PageLink is the start and length in the readable text plus the target. "Run " is 4
    // characters and "the tool" 8. After "one\r\n" the second link starts at 5. Anchors with no
    // href, an empty href or no text make no link, and an unclosed anchor runs to the end of the
    // text.
    const Case cases[] = {
        {u"Run <a href=\"setup.exe /s\">the tool</a> now", u"Run the tool now", {{4, 8, u"setup.exe /s"}}},
        {u"<p>one</p><p><A HREF='b.htm'>two</A></p>", u"one\r\ntwo", {{5, 3, u"b.htm"}}},
        {u"<a href=x.wav>  spaced\r\n  out </a>end", u"spaced out end", {{0, 10, u"x.wav"}}},
        {u"<a href=\"a.htm\">&lt;A&gt;</a><a href=\"b.htm\">B<br></a>", u"<A>B", {{0, 3, u"a.htm"}, {3, 1, u"b.htm"}}},
        // Anchors without a target or without text, and an unclosed one at the end.
        {u"<a name=top>x</a><a href=\"e.htm\"></a><a href=\"\">y</a><a href=c.htm>tail", u"xytail",
         {{2, 4, u"c.htm"}}},
    };
    for (const Case& c : cases) {
        const HtmlPage page = ReadHtmlPage(c.html);
        EXPECT_EQ(page.text, c.text) << ToUtf8(c.html);
        EXPECT_EQ(page.links, c.links) << ToUtf8(c.html);
    }
}

// A program link runs the program with its parameters through the shell, a wave link
// plays, a mail or web address goes to the shell, a link to another page of the support
// files shows that page with its own links; nothing else leaves the page.
TEST_F(BoundControlsTest, PageViewerLinksGoToTheSystemOrToAnotherPage) {
    run.Set(u"LOGGED", u"C:\\log.txt");
    run.fake.files.AddFile(Text(kSupport) + u"index.htm",
                           "<p><a href=\"tools\\setup.exe /silent\">Run</a> <a href=\"chime.wav\">Play</a> "
                           "<a href=\"missing.wav\">Mute</a> <a href=\"mailto:help@example.com\">Mail</a> "
                           "<a href=\"#top\">Top</a> <a href=\"gone.htm\">Gone</a> <a href=\"more.htm#a\">More</a></p>");
    run.fake.files.AddFile(Text(kSupport) + u"chime.wav", "RIFF");
    run.fake.files.AddFile(Text(kSupport) + u"more.htm", "Second <a href='http://example.com/'>Web</a>");
    std::vector<Text> texts;
    ShowOnce("  object Viewer: THtmlViewer\n    Tag = 1\n  end\n", [&](FakeFormWindow& form) {
        // Only the More link replaces the page; every other click leaves the first text in the
        // viewer. The #top fragment and the missing gone.htm stay put, while "more.htm#a" loads
        // more.htm without its fragment.
        for (const char16_t* link : {u"Run", u"Play", u"Mute", u"Mail", u"Top", u"Gone"}) {
            EXPECT_TRUE(form.UserClicksLink(1, link)) << ToUtf8(link);
            texts.push_back(form.Control(1).text);
        }
        EXPECT_TRUE(form.UserClicksLink(1, u"More"));
        texts.push_back(form.Control(1).text);
        EXPECT_TRUE(form.UserClicksLink(1, u"Web"));
    });
    const Text first = u"Run Play Mute Mail Top Gone More";
    EXPECT_EQ(texts, (std::vector<Text>{first, first, first, first, first, first, u"Second Web"}));
    // The program runs through the shell's open verb with its parameters and its own folder as the
    // working folder. The mail and web addresses use the shell's default verb with no folder.
    EXPECT_EQ(run.fake.processes.launches,
              (std::vector<Text>{u"shell open|C:\\Temp\\zev1\\tools\\setup.exe|/silent|folder=C:\\Temp\\zev1\\tools\\",
                                 u"shell (default)|mailto:help@example.com||folder=",
                                 u"shell (default)|http://example.com/||folder="}));
    EXPECT_EQ(run.fake.ui.sounds, std::vector<Text>{u"C:\\Temp\\zev1\\chime.wav"});
    // Play and Mute both try to play, but only the existing chime.wav is recorded as a sound.
    EXPECT_EQ(run.fake.ui.form_calls.Count(u"PlaySoundFile"), 2u);
    // What could not be played or started is noted in the setup log.
    EXPECT_NE(Log().find(u"<DialogError>missing.wav: "), Text::npos) << ToUtf8(Log());
    EXPECT_NE(Log().find(u"<DialogError>tools\\setup.exe /silent: "), Text::npos) << ToUtf8(Log());
}

// A viewer whose handlers are detached follows no link.
TEST_F(BoundControlsTest, PageViewerLinksDoNothingWhileDetached) {
    run.fake.files.AddFile(Text(kSupport) + u"index.htm", "<a href=\"run.exe\">Run</a>");
    ShowOnce("  object Viewer: THtmlViewer\n    Tag = 1\n  end\n", [&](FakeFormWindow& form) {
        // Between Deactivate and Prepare the click is still reported as handled, but nothing is
        // launched.
        engine->Deactivate(u"0");
        EXPECT_TRUE(form.UserClicksLink(1, u"Run"));
        engine->Prepare(u"0");
    });
    EXPECT_EQ(run.fake.processes.launches, std::vector<Text>{});
}

TEST(SizeText, ShowsBytesKilobytesAndMegabytesWithGroupedDigits) {
    const std::pair<int64_t, const char16_t*> cases[] = {
        {0, u"0 bytes"},
        {999, u"999 bytes"},
        {1'048'575, u"1,048,575 bytes"},
        {1'048'576, u"1,024 KB"},
        {1'073'741'823, u"1,048,575 KB"},
        {1'073'741'824, u"1,024 MB"},
        {5'000'000'000'000, u"4,768,371 MB"},
        {-1, u"-1 bytes"},
        {-12'288, u"-12,288 bytes"},
        {-5'000'000'000, u"-5,000,000,000 bytes"},
        {INT64_MIN, u"-9,223,372,036,854,775,808 bytes"},
    };
    // Below 1,048,576 the size shows in bytes. From there up to 1,073,741,824 it shows in whole
    // KB, truncated, so 1,073,741,823 gives 1,048,575 KB. From there on it shows in whole MB: 5e12
    // gives 4,768,371. Negative sizes stay in bytes, INT64_MIN included, and the unit names can be
    // replaced.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
    EXPECT_EQ(SizeText(2048 * 1024, {u"octets", u"Ko", u"Mo"}), u"2,048 Ko");
}

TEST_F(BoundControlsTest, InformationLabelsShowTheSpaceOnTheDestinationDrive) {
    run.fake.files.volume_space = {2'147'483'648, 4'294'967'296};
    run.Set(u"TARGETDIR", u"D:\\Not\\Made\\Yet");
    ShowOnce(
        "  object Required: TStaticText\n    Tag = 4\n  end\n"
        "  object Free: TStaticText\n    Tag = 5\n  end\n"
        "  object Remaining: TStaticText\n    Tag = 6\n  end\n",
        [this](FakeFormWindow& form) {
            // With no components, required space is 0. Free is 2,147,483,648 bytes, shown as 2,048
            // MB, and remaining is free minus required.
            properties = {form.Control(1).text, form.Control(2).text, form.Control(3).text};
        });
    EXPECT_EQ(properties, (std::vector<Text>{u"0 bytes", u"2,048 MB", u"2,048 MB"}));
    // The folder does not exist yet: its drive is asked.
    for (const fake::FakeCall& call : run.fake.files.calls.Calls())
        if (call.operation == u"QueryVolumeSpace") EXPECT_EQ(call.subject, u"D:\\");
}

// Every page the repository ships (the standard set and the example's own) is read,
// checked and built into a form with every control, and its rules file parses fully.
TEST(StandardDialogs, EveryShippedPageBuildsItsForm) {
    // Every description in both source folders is read and built on a fresh fake platform. The
    // window must hold one control per component, the rules file must parse with no unreadable
    // lines, and every rule must name controls that exist (IdOf is non-zero).
    const std::filesystem::path root(ZEV_SOURCE_DIR);
    size_t pages = 0;
    for (const auto& folder : {root / "resources" / "dialogs", root / "examples" / "hello" / "dialogs"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".dfm") continue;
            ++pages;
            auto read = [](const std::filesystem::path& path) {
                std::ifstream file(path, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(file), {});
            };
            fake::FakePlatform fake;
            TVariableManager variables;
            DialogServices services(fake.platform, variables);
            fake.files.AddFile(u"C:\\page.dfm", read(entry.path()));
            auto created = TPoolTemplate::Create(services, u"C:\\page.dfm");
            ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TPoolTemplate>>(created))
                << entry.path() << ": " << ToUtf8(std::get<FormCreationError>(created).message);
            auto& form = std::get<std::unique_ptr<TPoolTemplate>>(created);
            EXPECT_EQ(static_cast<FakeFormWindow*>(form->window())->Controls().size(), form->components().size());
            // The rules file is read from beside the description, using the same .dfm.zevf naming
            // that AddDialog uses.
            const DialogRules rules = ReadDialogRules(read(entry.path().string() + ".zevf"));
            EXPECT_TRUE(rules.unreadable_lines.empty()) << entry.path();
            // Every rule names controls the page has.
            for (const DialogRule& rule : rules.rules) {
                EXPECT_NE(form->IdOf(rule.condition_control), 0) << ToUtf8(rule.condition_control);
                EXPECT_NE(form->IdOf(rule.target_control), 0) << ToUtf8(rule.target_control);
            }
        }
    }
    // The page count must reach 9, so a folder that yields fewer pages fails the test.
    EXPECT_GE(pages, 9u);
}

}  // namespace
}  // namespace zev
