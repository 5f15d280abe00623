// The program, message and restart commands on the fake platform: launches and their
// waits, cancellation, message presentations and answers, tray, ending processes and the
// resume entries of a restart.
#include <chrono>

#include <gtest/gtest.h>

#include "interpreter/program_support.h"
#include "platform/launch_safety.h"
#include "tests/unit/command_script.h"

namespace zev {
namespace {

using testing::CommandScript;
using testing::RuntimeErrorReport;

// ---- message presentations ----

TEST(MessageMappings, IconsAndButtonsOfBothPresentations) {
    // Each row pairs a presentation and the raw icon and button numbers the script passes with the
    // icon and button set they must map to.
    struct Case {
        bool task_dialog;
        int64_t icon;
        int64_t buttons;
        MessageIcon expected_icon;
        MessageButtons expected_buttons;
    };
    // In the box presentation icons 0 to 3 give Information, Question, Warning and Error, while 4
    // and -1 give None. A button number of 6 falls back to Ok. In the task dialog icon 1 gives
    // None where the box shows Question, and out-of-range numbers (icon 9, buttons -2) give None
    // and Ok.
    const Case cases[] = {
        {false, 0, 0, MessageIcon::Information, MessageButtons::AbortRetryIgnore},
        {false, 1, 1, MessageIcon::Question, MessageButtons::Ok},
        {false, 2, 2, MessageIcon::Warning, MessageButtons::OkCancel},
        {false, 3, 3, MessageIcon::Error, MessageButtons::RetryCancel},
        {false, 4, 4, MessageIcon::None, MessageButtons::YesNo},
        {false, -1, 5, MessageIcon::None, MessageButtons::YesNoCancel},
        {false, 0, 6, MessageIcon::Information, MessageButtons::Ok},
        {true, 0, 0, MessageIcon::Information, MessageButtons::AbortRetryIgnore},
        {true, 1, 1, MessageIcon::None, MessageButtons::Ok},
        {true, 2, 2, MessageIcon::Warning, MessageButtons::OkCancel},
        {true, 3, 3, MessageIcon::Error, MessageButtons::RetryCancel},
        {true, 9, -2, MessageIcon::None, MessageButtons::Ok},
    };
    // The presentation and the raw number go into each failure message, so a failing row can be
    // found in the table.
    for (const Case& c : cases) {
        const MessageQuestion question = MessageBoxQuestion(c.task_dialog, u"Wizard", u"Title", u"Text", c.icon, c.buttons);
        EXPECT_EQ(question.icon, c.expected_icon) << c.task_dialog << " icon " << c.icon;
        EXPECT_EQ(question.buttons, c.expected_buttons) << c.task_dialog << " buttons " << c.buttons;
    }
    // The box keeps the script's title as its caption and has no instruction. The task dialog
    // below shows the wizard name as the caption and moves the title into the instruction.
    const MessageQuestion box = MessageBoxQuestion(false, u"Wizard", u"Title", u"Text", 0, 1);
    EXPECT_EQ(box.caption, u"Title");
    EXPECT_EQ(box.instruction, u"");
    const MessageQuestion dialog = MessageBoxQuestion(true, u"Wizard", u"Title", u"Text", 0, 1);
    EXPECT_EQ(dialog.caption, u"Wizard");
    EXPECT_EQ(dialog.instruction, u"Title");
    EXPECT_EQ(dialog.text, u"Text");
}

// The text stored for an answer depends on the presentation and the button set, not only on the
// answer that came back.
TEST(MessageMappings, AnswersAsTheScriptStoresThem) {
    struct Case {
        bool task_dialog;
        int64_t buttons;
        MessageAnswer answer;
        const char16_t* expected;
    };
    // With AbortRetryIgnore (0) in a task dialog, Cancel is stored as ABORT and Close as IGNORE. A
    // Dismissed task dialog with YesNoCancel (5) is stored as CANCEL. In the box presentation
    // every answer is stored under its own name.
    const Case cases[] = {
        {false, 1, MessageAnswer::Ok, u"OK"},
        {false, 2, MessageAnswer::Cancel, u"CANCEL"},
        {false, 0, MessageAnswer::Abort, u"ABORT"},
        {false, 0, MessageAnswer::Retry, u"RETRY"},
        {false, 0, MessageAnswer::Ignore, u"IGNORE"},
        {false, 4, MessageAnswer::Yes, u"YES"},
        {false, 5, MessageAnswer::No, u"NO"},
        {false, 0, MessageAnswer::Cancel, u"CANCEL"},
        {true, 0, MessageAnswer::Cancel, u"ABORT"},
        {true, 0, MessageAnswer::Close, u"IGNORE"},
        {true, 0, MessageAnswer::Retry, u"RETRY"},
        {true, 2, MessageAnswer::Cancel, u"CANCEL"},
        {true, 5, MessageAnswer::Dismissed, u"CANCEL"},
        {true, 4, MessageAnswer::No, u"NO"},
    };
    for (const Case& c : cases) {
        // Only the presentation and the button number vary here; the icon stays 0 because these
        // rows check answers alone.
        const MessageQuestion question = MessageBoxQuestion(c.task_dialog, u"W", u"T", u"X", 0, c.buttons);
        EXPECT_EQ(MessageAnswerText(question, c.answer), c.expected)
            << c.task_dialog << " buttons " << c.buttons << " answer " << static_cast<int>(c.answer);
    }
}

TEST(MessageBoxCommand, PresentationFollowsTheWindowsVersionAndTheTaskbarShowsTheBox) {
    // Fields: the major version the fake machine reports, the icon and button texts as written in
    // the script, the answer the fake user gives, and the expected presentation, taskbar state
    // while asked and stored answer.
    struct Case {
        uint32_t major;
        const char16_t* icon;
        const char16_t* buttons;
        MessageAnswer answer;
        bool task_dialog;
        TaskbarState state;
        const char16_t* stored;
    };
    // Major 5 gets the plain box and majors 6 and 10 get the task dialog. Icon 3 turns the taskbar
    // button to Error while the question is open; icons 1 and 0 turn it to Paused.
    const Case cases[] = {
        {5, u"3", u"1", MessageAnswer::Ok, false, TaskbarState::Error, u"OK"},
        {5, u"1", u"4", MessageAnswer::No, false, TaskbarState::Paused, u"NO"},
        {6, u"3", u"1", MessageAnswer::Ok, true, TaskbarState::Error, u"OK"},
        {10, u"3", u"0", MessageAnswer::Cancel, true, TaskbarState::Paused, u"ABORT"},
        {10, u"0", u"5", MessageAnswer::Dismissed, true, TaskbarState::Paused, u"CANCEL"},
    };
    for (const Case& c : cases) {
        CommandScript script;
        // Only the major version changes from row to row; the other fields stay fixed.
        script.fake.machine.version = {true, c.major, 1, 2600, u"", true};
        // One queued answer per run, because the script asks exactly one question.
        script.fake.ui.answers = {c.answer};
        // The taskbar starts out Normal, so the check after the question proves the state was put
        // back.
        script.fake.ui.notifications.state = TaskbarState::Normal;
        script.Set(u"NAME", u"World");
        // Both the title and the text hold $NAME$, which must be expanded before the question is
        // shown.
        script.Add(u"MessageBox", {u"Hello $NAME$", u"Text for $NAME$", c.icon, c.buttons, u"Answer"});
        script.Run({});
        // This is ASSERT rather than EXPECT because the lines below index questions[0].
        ASSERT_EQ(script.fake.ui.questions.size(), 1u);
        const MessageQuestion& question = script.fake.ui.questions[0];
        EXPECT_EQ(question.task_dialog, c.task_dialog) << c.major;
        // The expanded title ends up in the instruction of a task dialog and in the caption of a
        // box.
        EXPECT_EQ(question.task_dialog ? question.instruction : question.caption, u"Hello World");
        EXPECT_EQ(question.text, u"Text for World");
        // states_while_asked records the taskbar state at the moment the fake user was asked.
        EXPECT_EQ(script.fake.ui.states_while_asked[0], c.state) << c.major;
        EXPECT_EQ(script.fake.ui.notifications.state, TaskbarState::Normal);
        // The variable named Answer in the statement is read back as ANSWER.
        EXPECT_EQ(script.Value(u"ANSWER"), c.stored);
    }
}

// Unlike the Run({}) calls above, this run asks nothing. A variable that already holds a value
// keeps it, and a new one is never created.
TEST(MessageBoxCommand, SilentRunShowsNothingAndKeepsTheResult) {
    CommandScript script;
    script.Set(u"ANSWER", u"before");
    script.Add(u"MessageBox", {u"T", u"X", u"3", u"1", u"Answer"});
    script.Add(u"MessageBox", {u"T", u"X", u"3", u"1", u"Other"});
    script.Run();
    EXPECT_TRUE(script.fake.ui.questions.empty());
    EXPECT_EQ(script.Value(u"ANSWER"), u"before");
    EXPECT_FALSE(script.Exists(u"OTHER"));
}

TEST(MessageBoxCommand, NonNumericIconIsAnError) {
    CommandScript script;
    // Add returns the statement index, which goes into the expected runtime error report.
    const size_t statement = script.Add(u"MessageBox", {u"T", u"X", u"big", u"1", u"Answer"});
    script.Run({});
    EXPECT_EQ(script.Messages(), std::vector<Text>{RuntimeErrorReport(statement, u"'big' is not a valid integer value")});
}

// Balloon times are clamped: 5 seconds becomes 10 and 60 becomes 30. Each balloon first puts the
// tray icon up with the TITLE variable, then shows title|text|icon|seconds, then sets the taskbar.
TEST(MessageBalloonCommand, TimesAreClampedAndSilentRunsShowNothing) {
    CommandScript script;
    script.Set(u"TITLE", u"Product");
    script.Add(u"MessageBalloon", {u"Short", u"text", u"1", u"5"});
    script.Add(u"MessageBalloon", {u"Long", u"text", u"2", u"60"});
    script.Run({});
    EXPECT_EQ(script.fake.ui.notifications.events,
              (std::vector<Text>{u"tray Product", u"balloon Short|text|1|10", u"taskbar 1", u"tray Product",
                                 u"balloon Long|text|2|30", u"taskbar 1"}));
    // A silent run records no tray, balloon or taskbar event at all.
    CommandScript silent;
    silent.Add(u"MessageBalloon", {u"Short", u"text", u"1", u"5"});
    silent.Run();
    EXPECT_TRUE(silent.fake.ui.notifications.events.empty());
}

// Only the exact text TRUE counts: the lower-case "true" in the first statement causes no event.
TEST(SystemTrayCommand, OnlyExactTrueFlagsActInTheirOrder) {
    CommandScript script;
    script.Set(u"TITLE", u"Product");
    // The second statement's first flag sends the wizard to the tray: tray icon, overlay with the
    // title, wizard hidden.
    script.Add(u"System Tray", {u"true", u"FALSE", u"FALSE", u"FALSE"});
    script.Add(u"System Tray", {u"TRUE", u"FALSE", u"FALSE", u"FALSE"});
    script.Add(u"Set Variable", {u"TRAYED", u"x"});
    // The fourth flag undoes it in this order: tray icon hidden, overlay cleared (empty text),
    // wizard restored. context.in_tray is cleared as well.
    script.Add(u"System Tray", {u"FALSE", u"FALSE", u"FALSE", u"TRUE"});
    script.Run({});
    EXPECT_EQ(script.fake.ui.notifications.events,
              (std::vector<Text>{u"tray Product", u"overlay Product", u"hide wizard", u"hide tray", u"overlay ",
                                 u"restore wizard"}));
    EXPECT_FALSE(script.context.in_tray);
}

// ---- launches ----

class Launches : public ::testing::Test {
protected:
    // Programs are keyed by lower-case paths, while the scripts below use mixed case. The third
    // field of forever.exe marks the program that the cancellation tests wait on until they give
    // up.
    void SetUp() override {
        script.fake.processes.programs[u"c:\\tools\\tool.exe"] = {7, 1500};
        script.fake.processes.programs[u"c:\\tools\\forever.exe"] = {0, 0, true};
    }
    CommandScript script;
};

// Statement fields: path, hidden flag, parameters, wait flag, result variable. The doubled
// backslashes of the first path reach the shell as single ones.
TEST_F(Launches, RunProgramStoresTheExitCodeOr259WithoutWait) {
    // For an .exe, shell characters in the parameters pass through unchanged.
    script.Add(u"Run Program", {u"C:\\\\Tools\\\\tool.exe", u"TRUE", u"a & b | \"c\"", u"TRUE", u"Waited"});
    script.Add(u"Run Program", {u"C:\\Tools\\tool.exe", u"FALSE", u"", u"FALSE", u"Started"});
    script.Add(u"Run Program", {u"C:\\Tools\\missing.exe", u"FALSE", u"", u"TRUE", u"Missing"});
    script.Run();
    EXPECT_EQ(script.Value(u"WAITED"), u"7");
    EXPECT_EQ(script.Value(u"STARTED"), u"259");
    // The missing program gives -1 only after two shell attempts: first with the open verb, then
    // with the default verb, as the last two launches show. Waiting gives the exit code (7), and
    // not waiting gives 259.
    EXPECT_EQ(script.Value(u"MISSING"), u"-1");
    EXPECT_EQ(script.fake.processes.launches,
              (std::vector<Text>{u"shell open|C:\\Tools\\tool.exe|a & b | \"c\"|folder=C:\\Tools\\|hidden",
                                 u"shell open|C:\\Tools\\tool.exe||folder=C:\\Tools\\",
                                 u"shell open|C:\\Tools\\missing.exe||folder=C:\\Tools\\",
                                 u"shell (default)|C:\\Tools\\missing.exe||folder=C:\\Tools\\"}));
}

TEST_F(Launches, RunProgramRetriesWithTheDefaultVerb) {
    // Only one call fails: a ShellExecute whose subject starts with "open ". The default-verb
    // retry then succeeds and the wait still returns the exit code.
    script.fake.processes.calls.FailCall(u"ShellExecute", 1155, 1, u"open ");
    script.Add(u"Run Program", {u"C:\\Tools\\tool.exe", u"FALSE", u"", u"TRUE", u"Code"});
    script.Run();
    EXPECT_EQ(script.Value(u"CODE"), u"7");
    EXPECT_EQ(script.fake.processes.launches.back(), u"shell (default)|C:\\Tools\\tool.exe||folder=C:\\Tools\\");
}

TEST_F(Launches, ABatchProgramWithCommandInterpreterSyntaxIsRefused) {
    // job.cmd exists and would exit 0, so the two -1 results can only come from the refusal.
    script.fake.processes.programs[u"c:\\tools\\job.cmd"] = {0, 0};
    // The unsafe text arrives through a variable, so the check must run on the expanded
    // parameters.
    script.Set(u"VALUE", u"x & calc.exe");
    script.Add(u"Run Program", {u"C:\\Tools\\job.cmd", u"FALSE", u"$VALUE$", u"TRUE", u"Refused"});
    script.Add(u"Run Program As", {u"C:\\Tools\\job.cmd", u"", u"$VALUE$", u"0", u"", u"", u"", u"RefusedAs", u"TRUE", u""});
    script.Add(u"Run Program", {u"C:\\Tools\\job.cmd", u"FALSE", u"plain words", u"TRUE", u"Allowed"});
    script.Run();
    EXPECT_EQ(script.Value(u"REFUSED"), u"-1");
    EXPECT_EQ(script.Value(u"REFUSEDAS"), u"-1");
    EXPECT_EQ(script.Value(u"ALLOWED"), u"0");
    // The two refused statements never reach the launcher, so only the plain-words launch is
    // recorded.
    EXPECT_EQ(script.fake.processes.launches.size(), 1u);
    // Extensions are compared without regard to case, and a trailing dot and space still count as
    // .bat. Quotes, % and redirection are refused as well as & and |. An .exe, or an extension
    // that merely starts with bat, is never refused.
    const struct {
        const char16_t* program;
        const char16_t* parameters;
        bool refused;
    } cases[] = {
        {u"C:\\a.bat", u"x & y", true},   {u"C:\\a.CMD", u"x|y", true},     {u"C:\\a.bat", u"\"q\"", true},
        {u"C:\\a.bat", u"100%", true},    {u"C:\\a.bat. ", u"a>b", true},   {u"C:\\a.bat", u"plain", false},
        {u"C:\\a.exe", u"x & y | z", false}, {u"C:\\a.batx", u"x & y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandInterpreterWouldSplit(c.program, c.parameters), c.refused) << ToUtf8(c.program) << " "
                                                                                     << ToUtf8(c.parameters);
}

TEST_F(Launches, CancelledWaitEndsWithMinus314AndMarksTheRun) {
    // With ABORTONERROR off, the cancelled wait stores -314, sets ABORTEDONERROR and lets the
    // script go on to the next statement.
    script.Set(u"ABORTONERROR", u"FALSE");
    // QUIB_IsCancelled is set before the run, so the wait on forever.exe must notice it on its
    // own.
    script.Set(u"QUIB_IsCancelled", u"TRUE");
    script.Add(u"Run Program", {u"C:\\Tools\\forever.exe", u"FALSE", u"", u"TRUE", u"Code"});
    script.Add(u"Set Variable", {u"AFTER", u"reached"});
    const auto started = std::chrono::steady_clock::now();
    script.Run();
    // forever.exe never ends, so finishing under six seconds shows the wait stopped because of the
    // cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_EQ(script.Value(u"CODE"), u"-314");
    EXPECT_EQ(script.Value(u"ABORTEDONERROR"), u"TRUE");
    EXPECT_EQ(script.Value(u"AFTER"), u"reached");
}

TEST_F(Launches, CancelledWaitUnderAbortOnErrorEndsTheScriptAndStoresNothing) {
    // Here ABORTONERROR is on, so the same cancellation ends the script: nothing is stored and no
    // later statement runs.
    script.Set(u"QUIB_IsCancelled", u"TRUE");
    script.Set(u"ABORTONERROR", u"TRUE");
    script.Set(u"CODE", u"untouched");
    int rollbacks = 0;
    // The counter proves the cancellation rolls the changes back exactly once.
    script.context.roll_back_changes = [&] { ++rollbacks; };
    script.Add(u"Run Program As", {u"C:\\Tools\\forever.exe", u"", u"", u"0", u"", u"", u"", u"Code", u"TRUE", u""});
    script.Add(u"Set Variable", {u"AFTER", u"reached"});
    script.Run({});
    EXPECT_EQ(script.Value(u"CODE"), u"untouched");
    EXPECT_FALSE(script.Exists(u"AFTER"));
    EXPECT_EQ(script.Messages(), std::vector<Text>{u"Setup cancelled"});
    EXPECT_EQ(rollbacks, 1);
}

TEST_F(Launches, RunProgramAsTakesItsPathShowModeAndEnvironment) {
    // The de-elevated launch reports this value as its result.
    script.fake.processes.deelevated_failure = -9;
    // Fields: program, working folder, parameters, show mode, user, password, domain, result
    // variable, wait flag, environment. The environment is split at $NEWLINE$, and the trailing
    // empty entry is dropped.
    script.Add(u"Run Program As", {u"C:\\Tools\\tool.exe", u"C:\\Work", u"-x \"y\"", u"2", u"", u"", u"", u"Plain",
                                   u"TRUE", u"A=1$NEWLINE$B=two$NEWLINE$"});
    script.Add(u"Run Program As",
               {u"C:\\Tools\\tool.exe", u"", u"", u"4", u"admin", u"secret", u"CORP", u"Logon", u"FALSE", u""});
    // The user $QUIB_UAC$ picks the de-elevated launch instead of a logon.
    script.Add(u"Run Program As",
               {u"C:\\Tools\\tool.exe", u"", u"", u"9", u"$QUIB_UAC$", u"", u"", u"Deelevated", u"TRUE", u""});
    script.Add(u"Run Program As", {u"C:\\Tools\\none.exe", u"", u"", u"1", u"", u"", u"", u"Failed", u"TRUE", u""});
    script.Run();
    EXPECT_EQ(script.Value(u"PLAIN"), u"7");
    EXPECT_EQ(script.Value(u"LOGON"), u"259");
    EXPECT_EQ(script.Value(u"DEELEVATED"), u"-9");
    // A missing program gives -11 here, not the -1 that Run Program stores.
    EXPECT_EQ(script.Value(u"FAILED"), u"-11");
    // The command line is the quoted program, a space, then the parameters, even when they are
    // empty. Show modes 2, 4, 9 and 1 appear as maximized, minimized-inactive, normal and hidden.
    EXPECT_EQ(script.fake.processes.launches,
              (std::vector<Text>{
                  u"create \"C:\\Tools\\tool.exe\" -x \"y\"|folder=C:\\Work|show=maximized|env A=1|env B=two",
                  u"logon CORP\\admin:secret|\"C:\\Tools\\tool.exe\" |folder=|show=minimized-inactive",
                  u"deelevated \"C:\\Tools\\tool.exe\" |folder=|show=normal",
                  u"create \"C:\\Tools\\none.exe\" |folder=|show=hidden",
              }));
}

TEST_F(Launches, RunProgramAsWithCredentialsOnWindows9xCreatesPlainly) {
    // This version marks the machine as Windows 9x, as the test name says.
    script.fake.machine.version = {false, 4, 10, 0x040A08AE, u"", true};
    script.Add(u"Run Program As",
               {u"C:\\Tools\\tool.exe", u"", u"", u"0", u"admin", u"secret", u"", u"Code", u"TRUE", u""});
    script.Run();
    EXPECT_EQ(script.Value(u"CODE"), u"7");
    // There the user and password are ignored and the program is created plainly, still waited on
    // for its exit code 7.
    EXPECT_TRUE(script.fake.processes.launches.at(0).starts_with(u"create "));
}

TEST_F(Launches, LightModeSetupRunsTheBuiltFileAndRestoresTheOriginal) {
    // The engine: a PE image with one section ending at 0x600, then its own script.
    std::string engine(0x600, '\0');
    engine[0] = 'M';
    engine[1] = 'Z';
    engine[0x3C] = 0x40;
    engine.replace(0x40, 4, std::string("PE\0\0", 4));
    engine[0x46] = 1;     // one section
    engine[0x54] = 0xE0;  // optional header size
    // The PE signature sits at 0x40 and is followed by the 20-byte file header, so the optional
    // header starts at 0x58. The section table follows it after 0xE0 bytes.
    const size_t section = 0x58 + 0xE0;
    // These write the second byte of the little-endian size and offset fields, giving 0x200 and
    // 0x400. The section therefore ends at 0x600, the string's length, and the appended script
    // lies beyond the image.
    engine[section + 16 + 1] = 0x02;  // raw size 0x200
    engine[section + 20 + 1] = 0x04;  // raw offset 0x400
    script.fake.files.AddFile(u"C:\\Setup\\setup.exe", engine + "ENGINE-SCRIPT");
    // The library next to the engine must stay there, and none may be left in the light setup's
    // folder.
    script.fake.files.AddFile(u"C:\\Setup\\zev.lib", "library");
    script.fake.files.AddFolder(u"C:\\Light");
    script.fake.files.AddFile(u"C:\\Light\\product.exe", "LIGHT-SCRIPT");
    script.fake.processes.programs[u"c:\\light\\product.exe"] = {3, 0};
    // The call log is cleared so that the write check at the end sees only the run's own writes.
    script.fake.processes.calls.Clear();
    script.Add(u"Run Light Mode Setup", {u"C:\\Light\\product.exe", u"Code", u"/s", u"TRUE"});
    script.Add(u"Run Light Mode Setup", {u"C:\\Light\\absent.exe", u"Absent", u"", u"TRUE"});
    // The absent light setup gives -1; the present one returns its exit code, 3.
    script.Run();
    EXPECT_EQ(script.Value(u"CODE"), u"3");
    EXPECT_EQ(script.Value(u"ABSENT"), u"-1");
    // Afterwards the light setup has its own contents back, and neither side file (.nox, .to)
    // remains.
    EXPECT_EQ(script.fake.files.Contents(u"C:\\Light\\product.exe"), std::optional<std::string>("LIGHT-SCRIPT"));
    EXPECT_FALSE(script.fake.files.Holds(u"C:\\Light\\product.exe.nox"));
    EXPECT_FALSE(script.fake.files.Holds(u"C:\\Light\\product.exe.to"));
    EXPECT_FALSE(script.fake.files.Holds(u"C:\\Light\\zev.lib"));
    EXPECT_TRUE(script.fake.files.Holds(u"C:\\Setup\\zev.lib"));
    // The launch uses the light setup's path, its parameters and its folder.
    EXPECT_EQ(script.fake.processes.launches.at(0), u"shell open|C:\\Light\\product.exe|/s|folder=C:\\Light\\");
    // What ran was the engine without its script, followed by the light setup.
    const std::vector<Text> writes = [&] {
        std::vector<Text> subjects;
        for (const auto& call : script.fake.files.calls.Calls())
            if (call.operation == u"WriteWholeFile") subjects.push_back(call.subject);
        return subjects;
    }();
    EXPECT_EQ(writes, std::vector<Text>{u"C:\\Light\\product.exe.to"});
}

TEST_F(Launches, RemoteRunProgramDropsCredentialsLocallyAndStoresWmiErrors) {
    // The second target's domain part matches this variable except for letter case, and its launch
    // runs without the given credentials.
    script.fake.system.environment.push_back({u"USERDNSDOMAIN", u"corp.example.com"});
    // One remote call to far fails, and the message text of that error is what the script stores.
    script.fake.processes.calls.FailCall(u"CreateRemoteProcess", 1722, 1, u"far");
    // The leading backslashes of the host are dropped. The result variable is written as a $
    // reference and stored as FAR.
    script.Add(u"Remote Run Program", {u"C:\\Tools\\tool.exe", u"-q", u"admin", u"pw", u"\\\\far", u"$Far$"});
    script.Add(u"Remote Run Program",
               {u"C:\\Tools\\tool.exe", u"", u"admin", u"pw", u"quorvane-pc.CORP.example.com", u"Local"});
    // An empty host launches on ".", again without credentials.
    script.Add(u"Remote Run Program", {u"C:\\Tools\\tool.exe", u"", u"admin", u"pw", u"", u"Here"});
    script.Run();
    EXPECT_EQ(script.Value(u"FAR"), u"The RPC server is unavailable.");
    EXPECT_EQ(script.Value(u"LOCAL"), u"");
    EXPECT_EQ(script.fake.processes.launches,
              (std::vector<Text>{u"remote far|admin:pw|\"C:\\Tools\\tool.exe\" -q",
                                 u"remote quorvane-pc.CORP.example.com|:|\"C:\\Tools\\tool.exe\" ",
                                 u"remote .|:|\"C:\\Tools\\tool.exe\" "}));
}

// ---- ending processes and programs ----

TEST(TerminateProcessCommand, EndsTheFirstProcessOfTheName) {
    // Fields: a label for failure messages, the processes the fake reports, process ids that
    // survive ending, whether ending fails, whether the machine is Windows 9x, and the stored
    // result.
    struct Case {
        const char* what;
        std::vector<Processes::RunningProcess> running;
        std::set<uint32_t> unkillable;
        bool fail_end;
        bool windows_9x;
        const char16_t* expected;
    };
    // The result is TRUE only when no process of the name is left. Names match without regard to
    // case, and just the first match is ended, so a second copy gives FALSE. On Windows 98 the
    // result is FALSE even with nothing running.
    const Case cases[] = {
        {"not running", {{4, u"System"}}, {}, false, false, u"TRUE"},
        {"ended", {{4, u"System"}, {70, u"Tool.EXE"}}, {}, false, false, u"TRUE"},
        {"survives", {{70, u"tool.exe"}}, {70}, false, false, u"FALSE"},
        {"a second copy stays", {{70, u"tool.exe"}, {71, u"tool.exe"}}, {}, false, false, u"FALSE"},
        {"thread creation fails", {{70, u"tool.exe"}}, {}, true, false, u"FALSE"},
        {"Windows 98", {}, {}, false, true, u"FALSE"},
    };
    for (const Case& c : cases) {
        CommandScript script;
        script.fake.processes.running = c.running;
        script.fake.processes.unkillable = c.unkillable;
        // Every EndProcess call fails with access denied.
        if (c.fail_end) script.fake.processes.calls.FailCall(u"EndProcess", system_error::kAccessDenied);
        if (c.windows_9x) script.fake.machine.version = {false, 4, 10, 0x040A08AE, u"", true};
        script.Add(u"Terminate Process", {u"tool.exe", u"Ended"});
        script.Run();
        EXPECT_EQ(script.Value(u"ENDED"), c.expected) << c.what;
    }
}

TEST(TerminateProgramCommand, ClosesMatchingWindowsUnlessBothPartsAreEmpty) {
    CommandScript script;
    // With both parts empty nothing is closed; the second statement closes windows matching
    // Notepad.
    script.Add(u"Terminate Program", {u"", u""});
    script.Add(u"Terminate Program", {u"Notepad", u""});
    script.Run();
    EXPECT_EQ(script.fake.processes.closed_windows, (std::vector<std::pair<Text, Text>>{{u"Notepad", u""}}));
}

// ---- restarts ----

TEST(RebootCommands, ResumeEntriesAreQuotedAndTheRestartEndsTheScript) {
    // Fields: the command, ALLUSERS, the run's arguments, and where the resume entry must land,
    // with its expected data.
    struct Case {
        const char16_t* command;
        const char16_t* all_users;
        std::vector<Text> arguments;
        RegistryRoot root;
        const char16_t* key;
        const char16_t* data;
    };
    // ALLUSERS FALSE writes under the current user and TRUE under the local machine. Reboot and
    // Resume uses the RunOnce key and Reboot and Login the Run key. Arguments holding a space or &
    // are quoted. A /m= argument changes the program in the entry to its path in lower case, as
    // the third row shows.
    const Case cases[] = {
        {u"Reboot and Resume", u"FALSE", {}, RegistryRoot::CurrentUser, kRunOnceKey,
         u"\"C:\\Program Files (x86)\\Setup\\setup.exe\""},
        {u"Reboot and Login", u"TRUE", {u"/s", u"MODE=a & b"}, RegistryRoot::LocalMachine, kRunKey,
         u"\"C:\\Program Files (x86)\\Setup\\setup.exe\" /s \"MODE=a & b\""},
        {u"Reboot and Resume", u"FALSE", {u"/m=C:\\Down Loads\\product.exe"}, RegistryRoot::CurrentUser, kRunOnceKey,
         u"\"c:\\down loads\\product.exe\" \"/m=C:\\Down Loads\\product.exe\""},
    };
    for (const Case& c : cases) {
        CommandScript script;
        // The path holds spaces, so the entry must quote it.
        script.context.folders.executable_path = u"C:\\Program Files (x86)\\Setup\\setup.exe";
        // The entry is named by the first group of this GUID, here 12345678.
        script.script.Sections().Section(5)[0] = u"{12345678-90AB-CDEF-1234-567890ABCDEF}";
        script.Set(u"ALLUSERS", c.all_users);
        script.Add(c.command, {});
        script.Set(u"AFTER", u"reached");
        script.Run(c.arguments);
        // The entry is read from the 32-bit view.
        const Result<RegistryValue> entry =
            script.fake.registry.ReadValue(RegistryView::Bits32, c.root, c.key, u"12345678");
        ASSERT_TRUE(entry.ok()) << ToUtf8(c.command);
        EXPECT_EQ(entry->AsText(), c.data);
        EXPECT_EQ(script.fake.processes.restarts, 1);
        // The restart ends the run, so AFTER never exists.
        EXPECT_FALSE(script.Exists(u"AFTER"));
    }
}

TEST(RebootCommands, ARefusedRegistryWriteStillRestarts) {
    CommandScript script;
    // Every registry write is refused, yet the restart still happens.
    script.fake.registry.calls.FailCall(u"WriteValue", system_error::kAccessDenied);
    script.script.Sections().Section(5)[0] = u"{12345678-90AB-CDEF-1234-567890ABCDEF}";
    script.Add(u"Reboot and Resume", {});
    script.Run();
    EXPECT_EQ(script.fake.processes.restarts, 1);
}

TEST(RebootCommands, NextStartRemovesTheEntriesUnderBothRoots) {
    // Each root and key gets the setup's entry and another program's entry, so the removal must be
    // selective.
    fake::FakeRegistry registry;
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser})
        for (const char16_t* key : {kRunOnceKey, kRunKey}) {
            (void)registry.WriteValue(RegistryView::Bits32, root, key, u"12345678", RegistryValue::String(u"x"));
            (void)registry.WriteValue(RegistryView::Bits32, root, key, u"OtherApp", RegistryValue::String(u"y"));
        }
    // Only the value named by the GUID's first group goes, under both roots and both keys.
    RemoveResumeEntries(registry, u"{12345678-90AB-CDEF-1234-567890ABCDEF}");
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser})
        for (const char16_t* key : {kRunOnceKey, kRunKey}) {
            EXPECT_FALSE(registry.ReadValue(RegistryView::Bits32, root, key, u"12345678").ok());
            EXPECT_TRUE(registry.ReadValue(RegistryView::Bits32, root, key, u"OtherApp").ok());
        }
}

TEST(RebootCommands, RebootComputerRestartsAndEnds) {
    CommandScript script;
    script.Add(u"Reboot Computer", {});
    script.Set(u"AFTER", u"reached");
    script.Run();
    EXPECT_EQ(script.fake.processes.restarts, 1);
    EXPECT_FALSE(script.Exists(u"AFTER"));
}

}  // namespace
}  // namespace zev
