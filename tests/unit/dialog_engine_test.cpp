// The wizard on the fake platform: forms built from descriptions, bound controls writing
// their variables, the rules, and the dialog engine walking a Wizard Loop the way the
// user moves through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "interpreter/size_text.h"
#include "platform/fake/fake_form_window.h"
#include "tests/unit/command_script.h"
#include "ui/bound_values.h"
#include "ui/dialog_engine.h"
#include "ui/html_links.h"

namespace zev {
namespace {

using fake::FakeFormWindow;

constexpr char16_t kSupport[] = u"C:\\Temp\\zev1\\";

// A page with the three navigation buttons and whatever body it is given.
std::string Page(std::string_view name, std::string_view body) {
    return "object " + std::string(name) + ": TPoolTemplate\n  Caption = '" + std::string(name) +
           " page'\n  ClientWidth = 400\n  ClientHeight = 300\n" + std::string(body) +
           "  object Back: TButton\n    Tag = 2\n    Caption = 'Back'\n  end\n"
           "  object Next: TButton\n    Tag = 1\n    Caption = 'Next'\n  end\n"
           "  object Cancel: TButton\n    Tag = 3\n    Caption = 'Cancel'\n  end\n"
           "end\n";
}

class WizardTest : public ::testing::Test {
protected:
    void AddDialog(std::string_view name, std::string_view body, std::string_view rules = "") {
        run.fake.files.AddFile(Text(kSupport) + FromUtf8(name) + u".dfm", Page(name, body));
        run.fake.files.AddFile(Text(kSupport) + FromUtf8(name) + u".dfm.zevf", std::string(rules));
    }
    size_t Display(TextView dialog, TextView modal = u"TRUE", TextView condition = u"", TextView skip = u"") {
        return run.Add(u"Display Dialog", {Text(dialog), u"WIZARD", Text(modal), Text(condition), u"", Text(skip)});
    }

    // Runs the script with a dialog engine loaded as start-up loads it.
    void Run(bool silent = false) {
        run.context.command_line = ParseCommandLine(silent ? u"setup.exe /s" : u"setup.exe");
        run.context.silent = silent;
        run.variables.SetSilent(silent);
        run.context.script = run.script.Build();
        run.context.log.SetPath(u"C:\\log.txt");
        engine = std::make_unique<DialogEngine>(run.context);
        engine->Initialise(kSupport);
        engine->LoadScriptDialogs(nullptr);
        run.context.dialogs = engine.get();
        run.fake.ui.fail_without_user_action = true;
        Interpreter interpreter(run.context);
        interpreter.Run(u"");
    }

    // The form window showing the dialog whose caption begins with the page name.
    FakeFormWindow& Shown() {
        for (FakeFormWindow* form : run.fake.ui.forms)
            if (form->IsVisible()) return *form;
        throw std::logic_error("no dialog is shown");
    }
    int32_t Id(FakeFormWindow& form, TextView control) {
        for (auto& [id, c] : form.Controls())
            if (c.layout.text == control) return id;
        throw std::logic_error("no control " + ToUtf8(control));
    }
    // The user's next step on whatever dialog is shown then, noting its caption.
    void Then(std::function<void(FakeFormWindow&)> step) {
        run.fake.ui.user_actions.push_back([this, step] {
            FakeFormWindow& form = Shown();
            pages.push_back(form.caption());
            step(form);
        });
    }
    void Press(TextView button) {
        Then([this, button = Text(button)](FakeFormWindow& form) { form.UserClicks(Id(form, button)); });
    }
    Text Log() {
        const std::optional<std::string> bytes = run.fake.files.Contents(u"C:\\log.txt");
        if (!bytes) return Text();
        return Text(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / 2);
    }

    testing::CommandScript run;
    std::unique_ptr<DialogEngine> engine;
    std::vector<Text> pages;
    // What steps saw, for the assertions after the run.
    Text seen;
    std::vector<uintptr_t> handles;
    bool closed = true;
};

const Text kCaption = u" page - Quorvane Wizard";

TEST_F(WizardTest, WizardLoopFollowsBackAndNextAndLeavesAfterTheLastPage) {
    for (const char* name : {"one", "two", "three"}) AddDialog(name, "");
    run.Add(u"Wizard Loop", {});
    Display(u"one");
    Display(u"two");
    Display(u"three");
    run.Add(u"End", {});
    run.Set(u"AFTER", u"$WIZARD$");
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
    EXPECT_EQ(run.fake.ui.forms_created, 2);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(run.Value(u"NAME"), u"typed");
}

TEST_F(WizardTest, NonModalDialogStoresNotModalAndReceivesProgress) {
    AddDialog("progress",
              "  object Status: TStaticText\n    Tag = 1\n  end\n"
              "  object Bar: TProgressBar\n    Tag = 1\n  end\n");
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
    EXPECT_THROW(loader.Load(u"0", Text(kSupport) + u"norules.dfm"), PlatformFailure);
}

TEST_F(WizardTest, CloseBoxAsksAndCancelsOnYes) {
    AddDialog("one", "");
    Display(u"one");
    run.Set(u"AFTER", u"$ABORT$");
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
    run.Set(u"TARGETDIR", u"C:\\Program Files\\\\Maker");
    run.Set(u"AGREE", u"TRUE");
    run.Set(u"PICKED", u"y$NEWLINE$w$NEWLINE$");
    run.Set(u"COLOUR", u"GREEN");
    run.Set(u"PRODUCT", u"Widget");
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
    run.context.script = run.script.Build();
    engine = std::make_unique<DialogEngine>(run.context);
    engine->Initialise(kSupport);
    engine->LoadScriptDialogs(nullptr);
    // The memo's text is longer than its window.
    FakeFormWindow& form = *run.fake.ui.forms.front();
    form.Control(1).scroll = {true, 0, 99, 0, 10};
    TPoolTemplate* page = engine->Find(u"0", false);
    ASSERT_NE(page, nullptr);
    engine->Prepare(u"0");
    EXPECT_FALSE(form.Control(2).enabled);
    form.UserScrolls(1, 50);
    EXPECT_FALSE(form.Control(2).enabled);
    form.UserScrolls(1, 90);
    EXPECT_TRUE(form.Control(2).enabled);
    EXPECT_EQ(page->GetProperty(u"licence", u"maxlength"), u"2147483647");
}

TEST_F(BoundControlsTest, BrowsedFolderTakesTheTailIntoEveryDestinationEdit) {
    run.fake.files.AddFolder(u"C:\\Program Files");
    run.Set(u"TARGETDIR", u"C:\\Program Files\\Maker\\Product");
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
            TPoolTemplate* page = engine->Find(u"0", false);
            page->SetProperty(u"AGREE", u"checked", u"True");
            page->SetProperty(u"label1", u"CAPTION", u"New");
            page->SetProperty(u"Next", u"Enabled", u"False");
            properties = {page->GetProperty(u"agree", u"CHECKED"), page->GetProperty(u"LABEL1", u"caption"),
                          page->GetProperty(u"agree", u"tag"), page->GetProperty(u"label1", u"font.name"),
                          page->GetProperty(u"next", u"enabled"), page->GetProperty(u"nothing", u"caption"),
                          page->GetProperty(u"label1", u"nothing")};
            enabled = form.Control(Id(form, u"Next")).enabled;
            form.UserClicks(Id(form, u"Back"));
        });
    EXPECT_EQ(properties, (std::vector<Text>{u"True", u"New", u"7", u"Segoe UI", u"False", u"", u""}));
    EXPECT_FALSE(enabled);
}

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
    EXPECT_EQ(show(u"2"), 6);
    EXPECT_TRUE(engine->HasForm(u"2"));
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
            form.TimerTicks();
            properties = {form.Control(1).text, FromInt(form.Control(2).position), FromInt(form.Control(2).maximum)};
            // A finished worker leaves the display as it is.
            run.variables.SetItem(u"QUIB_thFinished", u"TRUE");
            run.variables.SetItem(u"QUIB_thProgress", u"150");
            form.TimerTicks();
            properties.push_back(FromInt(form.Control(2).position));
        });
    EXPECT_EQ(properties, (std::vector<Text>{u"a.txt, 50% complete", u"100", u"200", u"100"}));
}

TEST_F(BoundControlsTest, PageViewerShowsTheIndexPagesText) {
    run.fake.files.AddFile(Text(kSupport) + u"index.htm",
                           "<html><head><title>T</title><style>p{}</style></head><body><h1>Hello &amp; welcome</h1>"
                           "<p>Line   one<br>Line two</p></body></html>");
    ShowOnce("  object Viewer: THtmlViewer\n    Tag = 1\n  end\n  object Other: THtmlViewer\n  end\n",
             [this](FakeFormWindow& form) { properties = {form.Control(1).text, form.Control(2).text}; });
    EXPECT_EQ(properties, (std::vector<Text>{u"Hello & welcome\r\nLine one\r\nLine two", u""}));
}

TEST_F(BoundControlsTest, CharacterSetOverrideReachesTheFontsButNotPictures) {
    run.Set(u"CHARSET_OVERRIDE", u"russian_charset");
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
    for (const auto& [html, text] : cases) EXPECT_EQ(HtmlPageText(html), text) << ToUtf8(html);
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
            const DialogRules rules = ReadDialogRules(read(entry.path().string() + ".zevf"));
            EXPECT_TRUE(rules.unreadable_lines.empty()) << entry.path();
            // Every rule names controls the page has.
            for (const DialogRule& rule : rules.rules) {
                EXPECT_NE(form->IdOf(rule.condition_control), 0) << ToUtf8(rule.condition_control);
                EXPECT_NE(form->IdOf(rule.target_control), 0) << ToUtf8(rule.target_control);
            }
        }
    }
    EXPECT_GE(pages, 9u);
}

}  // namespace
}  // namespace zev
