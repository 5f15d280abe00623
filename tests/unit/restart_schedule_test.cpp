// Moves and deletions that wait for the next restart: the system's delayed moves on
// Windows NT, entries in the [rename] section of wininit.ini on Windows 9x.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engines/restart_schedule.h"
#include "platform/fake/fake_platform.h"

namespace zev {
namespace {

constexpr char16_t kIni[] = u"C:\\Windows\\wininit.ini";

// Each test builds a Machine to get a fresh fake platform with three files and the short forms of
// their paths. The Windows 9x entries are written with short paths, so every path the tests
// schedule needs a registered short form, or a folder with one.
struct Machine {
    explicit Machine(bool nt) {
        // A default OsVersion stands for Windows NT in these tests. The explicit version picks the
        // Windows 9x path.
        fake.system.version = nt ? OsVersion{} : OsVersion{4, 10, 2222, false};
        fake.files.AddFolder(u"C:\\Windows");
        fake.files.AddFile(u"C:\\Program Files\\Quorvane App\\app.dll.0", "old");
        fake.files.AddFile(u"C:\\Program Files\\Quorvane App\\library.dll", "in use");
        fake.files.AddFile(u"C:\\Cache\\{PRODUCT-REVISION}\\move.0", "new");
        fake.files.SetShortPath(u"C:\\Program Files\\Quorvane App", u"C:\\PROGRA~1\\QUORVA~1");
        fake.files.SetShortPath(u"C:\\Program Files\\Quorvane App\\app.dll.0", u"C:\\PROGRA~1\\QUORVA~1\\APPDLL~1.0");
        fake.files.SetShortPath(u"C:\\Program Files\\Quorvane App\\library.dll", u"C:\\PROGRA~1\\QUORVA~1\\LIBRARY.DLL");
        fake.files.SetShortPath(u"C:\\Cache\\{PRODUCT-REVISION}\\move.0", u"C:\\CACHE\\{PRODU~1\\MOVE.0");
    }
    // A deletion of a renamed file and the replacement of a file in use.
    void ScheduleBoth() {
        // An empty target asks for the source to be deleted at restart rather than moved.
        ScheduleAtRestart(fake.platform, u"C:\\Program Files\\Quorvane App\\app.dll.0", u"").OrThrow();
        ScheduleAtRestart(fake.platform, u"C:\\Cache\\{PRODUCT-REVISION}\\move.0",
                          u"C:\\Program Files\\Quorvane App\\library.dll")
            .OrThrow();
    }
    fake::FakePlatform fake;
};

// Each entry is written as target=source, in the order the calls were made. A deletion names NUL
// as its target, and each entry ends in CRLF.
constexpr char kEntries[] =
    "NUL=C:\\PROGRA~1\\QUORVA~1\\APPDLL~1.0\r\n"
    "C:\\PROGRA~1\\QUORVA~1\\LIBRARY.DLL=C:\\CACHE\\{PRODU~1\\MOVE.0\r\n";

TEST(RestartSchedule, Windows9xAddsShortPathEntriesToTheRenameSection) {
    struct Case {
        const char* name;
        const char* before;  // null: no wininit.ini yet
        std::string after;
    };
    // The cases show that the section name matches whatever its case and surrounding spaces. When
    // the last line lacks its CRLF, one is added before anything is appended.
    const Case cases[] = {
        {"no file yet", nullptr, std::string("[rename]\r\n") + kEntries},
        {"other sections only, the last line without its end", "[boot]\r\nshell=explorer.exe",
         std::string("[boot]\r\nshell=explorer.exe\r\n[rename]\r\n") + kEntries},
        // Earlier entries keep their place and order; the new ones follow the last of them,
        // before the blank line and the next section.
        {"a section with entries between two others",
         "[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD.TMP\r\n\r\n[386Enh]\r\nb=2\r\n",
         std::string("[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD.TMP\r\n") + kEntries + "\r\n[386Enh]\r\nb=2\r\n"},
        {"an empty section as the last line", "[boot]\r\na=1\r\n [RENAME] ",
         std::string("[boot]\r\na=1\r\n [RENAME] \r\n") + kEntries},
    };
    for (const Case& c : cases) {
        Machine machine(false);
        // A null before leaves wininit.ini absent, so scheduling has to create it.
        if (c.before) machine.fake.files.AddFile(kIni, c.before);
        machine.ScheduleBoth();
        EXPECT_EQ(machine.fake.files.Contents(kIni), c.after) << c.name;
        // Windows 9x must not fall back on the system's delayed moves.
        EXPECT_TRUE(machine.fake.files.scheduled_moves.empty()) << c.name;
    }
}

TEST(RestartSchedule, WindowsNtUsesTheSystemsDelayedMovesAndLeavesWininitAlone) {
    Machine machine(true);
    machine.ScheduleBoth();
    // NT records the long paths exactly as given, with the empty target kept for the deletion.
    EXPECT_EQ(machine.fake.files.scheduled_moves,
              (std::vector<std::pair<Text, Text>>{
                  {u"C:\\Program Files\\Quorvane App\\app.dll.0", u""},
                  {u"C:\\Cache\\{PRODUCT-REVISION}\\move.0", u"C:\\Program Files\\Quorvane App\\library.dll"}}));
    // No wininit.ini existed before, so this shows the NT path never creates one.
    EXPECT_FALSE(machine.fake.files.Holds(kIni));
}

TEST(RestartSchedule, Windows9xNamesAMissingTargetByItsFoldersShortForm) {
    Machine machine(false);
    ScheduleAtRestart(machine.fake.platform, u"C:\\Cache\\{PRODUCT-REVISION}\\move.0",
                      u"C:\\Program Files\\Quorvane App\\new.dll")
        .OrThrow();
    // new.dll does not exist and so has no short form. Only its folder is shortened, and the file
    // name stays as passed.
    EXPECT_EQ(machine.fake.files.Contents(kIni), "[rename]\r\nC:\\PROGRA~1\\QUORVA~1\\new.dll=C:\\CACHE\\{PRODU~1\\MOVE.0\r\n");
}

// A failure leaves wininit.ini as it was (its earlier entries are not lost) and says so.
TEST(RestartSchedule, Windows9xFailuresLeaveWininitAsItWasAndAreReported) {
    struct Case {
        const char* name;
        std::function<void(fake::FakePlatform&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"wininit.ini cannot be read",
         [](fake::FakePlatform& f) {
             // Reading wininit.ini fails with a sharing violation. The expected message is that
             // error's system text, passed through unchanged.
             f.files.calls.FailCall(u"ReadWholeFile", system_error::kSharingViolation, 1, u"wininit.ini");
         },
         "The process cannot access the file because it is being used by another process."},
        {"the Windows folder is unknown", [](fake::FakePlatform& f) { f.machine.windows_folder.clear(); },
         "The Windows folder is unknown, so wininit.ini cannot be written"},
    };
    for (const Case& c : cases) {
        Machine machine(false);
        // This earlier entry is the one that a failed rewrite must not lose.
        machine.fake.files.AddFile(kIni, "[rename]\r\nNUL=C:\\OLD.TMP\r\n");
        c.spoil(machine.fake);
        const Status scheduled =
            ScheduleAtRestart(machine.fake.platform, u"C:\\Program Files\\Quorvane App\\app.dll.0", u"");
        ASSERT_FALSE(scheduled.ok()) << c.name;
        EXPECT_EQ(ToUtf8(scheduled.error().message), c.message) << c.name;
        // Comparing the whole file shows that nothing was truncated or partly written.
        EXPECT_EQ(machine.fake.files.Contents(kIni), "[rename]\r\nNUL=C:\\OLD.TMP\r\n") << c.name;
    }
}

}  // namespace
}  // namespace zev
