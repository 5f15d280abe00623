// Recording change entries: the fields of every change command, the weights, command
// headers, the bitness mode, the Windows Installer mode data and the shortcut pins.
#include <gtest/gtest.h>

#include "engines/change_entry.h"
#include "engines/native_engine.h"
#include "engines/native_log.h"
#include "interpreter/taskbar_progress.h"
#include "script/comma_text.h"
#include "tests/unit/command_script.h"

namespace zev {
namespace {

using testing::CommandScript;

// A script in deferred native mode; each Add gets the header "H" + its index.
struct Recording {
    // NATIVE_ENGINE and DELAYUNTIL_APPLYCHANGES make commands land in the native engine's change
    // list. DIR holds spaces and NAME holds a comma, a space and quotes, so both expansion and
    // field quoting are exercised.
    Recording() {
        script.Set(u"NATIVE_ENGINE", u"TRUE");
        script.Set(u"DELAYUNTIL_APPLYCHANGES", u"TRUE");
        script.Set(u"DIR", u"C:\\Program Files\\My App");
        script.Set(u"NAME", u"a,b \"c\"");
        script.Set(u"ALLUSERS", u"FALSE");
    }
    // Section 10 pairs each header name with its command index; passing header false leaves the
    // command without one, which the rebuild test relies on. The returned index is zero-based,
    // while entries number statements from one.
    size_t Add(TextView command, std::vector<Text> parameters, bool header = true) {
        const size_t index = script.Add(command, parameters);
        if (header) {
            auto& section = script.script.Sections().Section(10);
            section.push_back(u"H" + FromInt(static_cast<int64_t>(index)));
            section.push_back(FromInt(static_cast<int64_t>(index)));
        }
        return index;
    }
    // The engine whose change list, installer data and pins the tests inspect after Run.
    NativeEngine& engine() { return NativeEngineOf(script.context); }
    CommandScript script;
};

struct FieldsCase {
    const char16_t* command;
    std::vector<Text> parameters;
    std::vector<Text> fields;  // "H" stands for the statement's header
};

// Each row records exactly one entry whose fields differ from its parameters. $VAR$ and [VAR] are
// expanded, and doubled backslashes collapse except a leading UNC pair, so \\server\\share\\$DIR$
// becomes \\server\share\C:\Program Files\My App. Write Registry's last two flags select BINARY,
// STRING or INTEGER, and ~ in service dependencies becomes $NULL$. Edit INI File joins the folder
// and file and moves its 3 to the end.
TEST(ChangeEntries, FieldsOfEveryChangeCommand) {
    const FieldsCase cases[] = {
        {u"Write Registry", {u"10", u"4|", u"Software\\\\X", u"$NAME$", u"$DIR$", u"FALSE", u"BINARY"},
         {u"TRUE", u"1|", u"Software\\X", u"a,b \"c\"", u"C:\\Program Files\\My App", u"BINARY"}},
        {u"Write Registry", {u"0", u"2|server", u"K", u"V", u"D", u"TRUE", u"FALSE"},
         {u"FALSE", u"2|server", u"K", u"V", u"D", u"STRING"}},
        {u"Write Registry", {u"0", u"3", u"K", u"V", u"7", u"FALSE", u"TRUE"},
         {u"FALSE", u"3", u"K", u"V", u"7", u"INTEGER"}},
        {u"Install Files",
         {u"x", u"y", u"$DIR$\\\\bin", u"TRUE", u"FALSE", u"TRUE", u"FALSE", u"p8", u"TRUE", u"FALSE", u"-1", u"TRUE"},
         {u"H", u"C:\\Program Files\\My App\\bin", u"TRUE", u"FALSE", u"TRUE", u"FALSE", u"TRUE", u"FALSE", u"-1",
          u"TRUE"}},
        {u"Create Folder", {u"\\\\server\\\\share\\\\$DIR$"}, {u"\\\\server\\share\\C:\\Program Files\\My App"}},
        {u"Install Assembly", {u"x", u"TRUE", u"$DIR$"}, {u"H", u"C:\\Program Files\\My App", u"TRUE"}},
        {u"Install Service",
         {u"x", u"$DIR$", u"x", u"Svc", u"Service $NAME$", u"Desc", u"0", u"1", u"Grp", u"a~b~", u"0", u"1", u"arg1",
          u"u", u"p"},
         {u"H", u"Svc", u"Service a,b \"c\"", u"Desc", u"Grp", u"a$NULL$b$NULL$", u"C:\\Program Files\\My App", u"0",
          u"1", u"0", u"1", u"arg1", u"u", u"p"}},
        {u"Control Service", {u"Svc", u"$DIR$", u"1", u"20", u"TRUE"}, {u"Svc", u"C:\\Program Files\\My App", u"1",
                                                                        u"TRUE", u"20"}},
        {u"Delete Files", {u"$DIR$", u"*.tmp", u"TRUE", u"FALSE"}, {u"C:\\Program Files\\My App", u"*.tmp"}},
        {u"Set Environment", {u"PATH", u"$DIR$", u"0", u"1", u"TRUE", u"FALSE"},
         {u"PATH", u"C:\\Program Files\\My App", u"0", u"1", u"TRUE", u"FALSE"}},
        {u"Edit INI File", {u"$DIR$", u"app.ini", u"3", u"Sec", u"Key", u"$NAME$"},
         {u"C:\\Program Files\\My App\\app.ini", u"Sec", u"Key", u"a,b \"c\"", u"3"}},
        {u"Create ODBC DSN", {u"Dsn", u"Driver", u"TRUE", u"Server=[DIR]"},
         {u"Dsn", u"Driver", u"TRUE", u"Server=C:\\Program Files\\My App"}},
        {u"Copy/Move Local Files", {u"$DIR$", u"*.*", u"C:\\Dest", u"new.txt", u"TRUE", u"x|TRUE"},
         {u"C:\\Program Files\\My App", u"*.*", u"C:\\Dest", u"TRUE", u"TRUE", u"new.txt"}},
        {u"Copy/Move Local Files", {u"C:\\S", u"a.txt", u"C:\\D", u"", u"FALSE", u""},
         {u"C:\\S", u"a.txt", u"C:\\D", u"FALSE", u"FALSE", u""}},
        {u"Create Shortcut", {u"$DIR$\\app.exe|TRUE", u"App", u"C:\\Menu|FALSE", u"Desc", u"-x", u"$DIR$|", u"i.ico|",
                              u"2|id", u"1|"},
         {u"App", u"Desc", u"C:\\Menu", u"C:\\Program Files\\My App\\app.exe", u"-x", u"C:\\Program Files\\My App",
          u"i.ico", u"2", u"1"}},
        {u"Create File Type", {u"MyApp.Doc", u"$DIR$\\app.exe", u"My document", u"i.ico", u"0", u".mdc,.mdx",
                               u"\"open,%1,,,\""},
         {u"MyApp.Doc", u"C:\\Program Files\\My App\\app.exe", u"My document", u"i.ico", u"0", u".mdc,.mdx",
          u"\"open,%1,,,\""}},
        {u"Install ODBC Driver", {u"Drv", u"x", u"x", u"$DIR$", u"x", u"Setup=[NAME]"},
         {u"H", u"Drv", u"C:\\Program Files\\My App", u"Setup=a,b \"c\""}},
    };
    for (const FieldsCase& row : cases) {
        // Names the command in every failure of this row.
        SCOPED_TRACE(ToUtf8(row.command));
        Recording recording;
        const size_t index = recording.Add(row.command, row.parameters);
        // A fake process exit is thrown as ProcessTerminated; catching it reports the exit code
        // instead of letting the exception escape the loop.
        try {
            recording.script.Run();
        } catch (const fake::ProcessTerminated& ended) {
            FAIL() << "the run ended with " << ended.exit_code;
        }
        const ChangeList& changes = recording.engine().changes;
        // ASSERT stops the row before Entry(0) is read from a list of the wrong size.
        ASSERT_EQ(changes.EntryCount(), 1u) << ToUtf8(row.command);
        const ChangeEntry entry = changes.Entry(0);
        std::vector<Text> expected = row.fields;
        for (Text& field : expected)
            if (field == u"H") field = u"H" + FromInt(static_cast<int64_t>(index));
        EXPECT_EQ(entry.command, row.command);
        EXPECT_EQ(entry.statement_number, index + 1);
        // Lines()[2] is printed on failure to show the recorded data.
        EXPECT_EQ(entry.fields, expected) << ToUtf8(row.command) << ": " << ToUtf8(changes.Lines()[2]);
        // A recording with no Set 64 Bit Mode command must carry Win32 here.
        EXPECT_EQ(changes.Lines()[3], u"Win32");
    }
}

// Expected total, one summand per command: 512 for Write Registry, 1024 for Create Folder, 0 for
// Install Files with empty sources, and 130 for *.txt with |TRUE (a.txt's 100 bytes plus
// sub\b.txt's 30). Then 100 with |FALSE (the subfolder left out), 0 when nothing matches, and
// 0x200000 for Control Service; c.dat never matches *.txt.
TEST(ChangeEntries, WeightTotalAddsTheRecordingWeights) {
    Recording recording;
    recording.script.fake.files.AddFile(u"C:\\Src\\a.txt", std::string(100, 'a'));
    recording.script.fake.files.AddFile(u"C:\\Src\\sub\\b.txt", std::string(30, 'b'));
    recording.script.fake.files.AddFile(u"C:\\Src\\c.dat", std::string(7, 'c'));
    recording.Add(u"Write Registry", {u"0", u"1", u"K", u"V", u"D", u"TRUE", u"FALSE"});
    recording.Add(u"Create Folder", {u"C:\\X"});
    recording.Add(u"Install Files", {u"", u"", u"C:\\X"});
    recording.Add(u"Copy/Move Local Files", {u"C:\\Src", u"*.txt", u"C:\\D", u"", u"TRUE", u"|TRUE"});
    recording.Add(u"Copy/Move Local Files", {u"C:\\Src", u"*.txt", u"C:\\D", u"", u"TRUE", u"|FALSE"});
    recording.Add(u"Copy/Move Local Files", {u"C:\\Src", u"*.none", u"C:\\D", u"", u"TRUE", u"|TRUE"});
    recording.Add(u"Control Service", {u"S", u"", u"0", u"", u"FALSE"});
    recording.script.Run();
    EXPECT_EQ(recording.engine().changes.EntryCount(), 7u);
    EXPECT_EQ(recording.engine().changes.WeightTotal(), 512u + 1024u + 0u + 130u + 100u + 0u + 0x200000u);
}

// Without a section 10 entry, the command records nothing and reports exactly one runtime error
// naming its index.
TEST(ChangeEntries, AMissingCommandHeaderAsksForARebuild) {
    Recording recording;
    const size_t index = recording.Add(u"Install Files", {u"", u"", u"C:\\X"}, false);
    recording.script.Run({});
    EXPECT_EQ(recording.engine().changes.EntryCount(), 0u);
    ASSERT_EQ(recording.script.Messages().size(), 1u);
    EXPECT_EQ(recording.script.Messages()[0],
              testing::RuntimeErrorReport(index, u"Unable to obtain command headers. Please rebuild your project."));
}

// The four Set 64 Bit Mode calls have no header and add no entry, and each Create Folder keeps the
// mode current when it ran. Per the expected list, TRUE,FALSE,TRUE gives X64 and FALSE,TRUE,FALSE
// gives Ia64. All FALSE leaves Ia64, and TRUE,FALSE,FALSE returns to Win32.
TEST(ChangeEntries, EachEntryKeepsTheBitnessModeOfItsRecording) {
    Recording recording;
    recording.Add(u"Create Folder", {u"C:\\A"});
    recording.Add(u"Set 64 Bit Mode", {u"TRUE", u"FALSE", u"TRUE"}, false);
    recording.Add(u"Create Folder", {u"C:\\B"});
    recording.Add(u"Set 64 Bit Mode", {u"FALSE", u"TRUE", u"FALSE"}, false);
    recording.Add(u"Create Folder", {u"C:\\C"});
    recording.Add(u"Set 64 Bit Mode", {u"FALSE", u"FALSE", u"FALSE"}, false);
    recording.Add(u"Create Folder", {u"C:\\D"});
    recording.Add(u"Set 64 Bit Mode", {u"TRUE", u"FALSE", u"FALSE"}, false);
    recording.Add(u"Create Folder", {u"C:\\E"});
    recording.script.Run();
    const ChangeList& changes = recording.engine().changes;
    ASSERT_EQ(changes.EntryCount(), 5u);
    const BitnessMode expected[] = {BitnessMode::Win32, BitnessMode::X64, BitnessMode::Ia64, BitnessMode::Ia64,
                                    BitnessMode::Win32};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(changes.Entry(i).bitness, expected[i]) << i;
}

// With NATIVE_ENGINE FALSE, commands publish installer properties instead of change entries. A
// property name is the suffix's first letter, then the header, then the rest, so for header H7,
// suffix P_1 gives PH7_1 and suffix A gives AH7.
TEST(ChangeEntries, InstallerModePublishesPropertiesNamedAfterTheHeader) {
    Recording recording;
    recording.script.Set(u"NATIVE_ENGINE", u"FALSE");
    const size_t plain = recording.Add(u"Write Registry", {u"0", u"1", u"K", u"V", u"D", u"TRUE", u"FALSE"});
    const size_t with_variables =
        recording.Add(u"Write Registry", {u"0", u"1", u"K\\$NAME$", u"V", u"$DIR$\\\\x", u"TRUE", u"FALSE"});
    const size_t shortcut = recording.Add(
        u"Create Shortcut", {u"$DIR$\\app.exe|FALSE", u"  My Application", u"C:\\Menu|TRUE", u"Desc", u"-x", u"C:\\W|",
                             u"", u"", u""});
    recording.script.Run();
    const InstallerModeData& data = recording.engine().installer;
    auto property = [&](size_t index, TextView suffix) {
        return data.Property(Text(suffix.substr(0, 1)) + u"H" + FromInt(static_cast<int64_t>(index)) +
                             Text(suffix.substr(1)));
    };
    // For Write Registry, only parameters holding variables get a P property. The plain statement
    // has no P_1, and in the second statement V gets no P_2 while the key and data do.
    EXPECT_EQ(property(plain, u"A"), Text(u"TRUE"));
    EXPECT_FALSE(property(plain, u"P_1").has_value());
    EXPECT_EQ(property(with_variables, u"P_1"), Text(u"K\\a,b \"c\""));
    EXPECT_FALSE(property(with_variables, u"P_2").has_value());
    EXPECT_EQ(property(with_variables, u"P_3"), Text(u"C:\\Program Files\\My App\\x"));
    // Shortcut fields are published whether or not they hold variables, e.g. the working folder
    // C:\W as P_4.
    EXPECT_EQ(property(shortcut, u"P_2"), Text(u"C:\\Program Files\\My App\\app.exe"));
    EXPECT_EQ(property(shortcut, u"P_4"), Text(u"C:\\W"));
    ASSERT_EQ(data.advertised_shortcuts.size(), 1u);
    const Text header = u"H" + FromInt(static_cast<int64_t>(shortcut));
    EXPECT_EQ(data.advertised_shortcuts[0][0], u"P" + header + u"_1");
    // The advertised entry pairs the _1 property with a short name built from the title without
    // its leading spaces, followed by the full title after |.
    EXPECT_EQ(data.advertised_shortcuts[0][1], u"My A~1|  My Application");
    // Marks are kept per statement index; the plain registry statement's mark reads TRUE.
    EXPECT_EQ(data.statement_marks.at(plain), u"TRUE");
    EXPECT_EQ(recording.engine().changes.EntryCount(), 0u);
    // The expanded key text is listed among the sensitive strings.
    EXPECT_NE(std::find(data.sensitive_strings.begin(), data.sensitive_strings.end(), u"K\\a,b \"c\""),
              data.sensitive_strings.end());
    const ShortcutPins& pins = recording.engine().pins;
    // The taskbar pin keeps the title's leading spaces in the file name. No start-menu pin is
    // stored directly; start pins go through the pending list and the main form's timer instead.
    EXPECT_EQ(pins.taskbar, std::vector<Text>{u"C:\\Menu\\  My Application.lnk"});
    EXPECT_TRUE(pins.start_menu.empty());
    // The hidden main form's start-pin timer is given the shortcut.
    EXPECT_EQ(recording.script.context.Subsystem<PendingStartPins>().Pending(),
              std::vector<Text>{u"C:\\Menu\\  My Application.lnk"});
    EXPECT_TRUE(recording.script.fake.ui.notifications.TimerRuns(MainFormTimer::StartPin));
}

// ReadInverseFields must return exactly the fields given to InverseDataLine, including commas,
// quotes, empty fields and leading or trailing spaces.
TEST(ChangeEntries, InverseDataLinesSurviveTheRoundTrip) {
    const std::vector<std::vector<Text>> lists = {
        {u"C:\\Program Files\\My App\\a b.txt"},
        {u"C:\\x.ini", u"Sec, tion", u"Key \"q\"", u""},
        {u"a,b", u"", u" lead", u"trail ", u"\"\""},
        {u"-2147483646|", u"SOFTWARE\\A\\B", u"", u"SOFTWARE\\A\\B", u"SOFTWARE\\A"},
    };
    for (const auto& fields : lists) {
        for (bool nested : {false, true}) {
            // Nested lines hold the inverses of several fields only.
            if (nested && fields.size() < 2) continue;
            EXPECT_EQ(ReadInverseFields(InverseDataLine(fields, nested), nested), fields)
                << ToUtf8(InverseDataLine(fields, nested));
        }
    }
    // A nested line wraps the comma-joined fields in one pair of quotes, keeping a trailing empty
    // field as a final comma.
    EXPECT_EQ(InverseDataLine({u"x.ini", u"S", u"K", u""}, true), u"\"x.ini,S,K,\"");
}

}  // namespace
}  // namespace zev
