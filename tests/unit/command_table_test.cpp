/*
 * Checks the command table that the interpreter looks commands up in. A CommandTable is built from
 * a list of command families, each an array of CommandRow, and it checks every row while it is
 * built. On a bad row it throws std::logic_error with a message that names that row, and
 * BuildError turns the throw into text so cases can compare messages. A table that builds answers
 * Find, FindHandler and Rows. The last test holds the engine's own table from EngineCommands
 * against the complete list of script commands.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "interpreter/dispatch.h"
#include "startup/command_table.h"

namespace zev {
namespace {

// A handler with a known address, so a row that has it can be told from a row with a null handler,
// and FindHandler's result can be compared with &Nothing.
void Nothing(Interpreter&) {}

// The message of the logic_error that building a table from these families throws, or
// the empty text when it builds.
std::string BuildError(std::initializer_list<CommandFamily> families) {
    // The table is built only for its checks and is dropped at once; an exception of any type
    // other than logic_error escapes and fails the test.
    try {
        CommandTable table(families);
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "";
}

TEST(CommandTable, RefusesADuplicateOrAMisspeltName) {
    constexpr CommandRow kSetVariable[] = {{u"Set Variable", Nothing, 2}};
    // Its handler is null, yet it still collides with kSetVariable, so rows are matched by name
    // alone.
    constexpr CommandRow kSameAgain[] = {{u"Set Variable", nullptr, 2}};
    // Differs from "Set Variable" only in the case of one letter; the expected message names the
    // later row first and the earlier one second.
    constexpr CommandRow kOtherCase[] = {{u"Set variable", Nothing, 2}};
    // The repeat of "End" is caught inside one family even with another row between the two.
    constexpr CommandRow kTwiceInOneFamily[] = {{u"End", Nothing}, {u"Else", Nothing}, {u"End", Nothing}};
    constexpr CommandRow kUnnamed[] = {{u"", Nothing}};
    struct Case {
        const char* name;
        std::initializer_list<CommandFamily> families;
        std::string error;
    };
    const Case cases[] = {
        {"same name in two families", {kSetVariable, kSameAgain},
         "command table: \"Set Variable\" is registered twice"},
        {"same name twice in one family", {kTwiceInOneFamily}, "command table: \"End\" is registered twice"},
        {"names that differ only in letter case", {kSetVariable, kOtherCase},
         "command table: \"Set variable\" and \"Set Variable\" differ only in letter case"},
        {"a row without a name", {kUnnamed}, "command table: a row without a name"},
    };
    // The case's name is streamed only when the check fails, to show which case broke.
    for (const Case& c : cases) EXPECT_EQ(BuildError(c.families), c.error) << c.name;
}

// Each variable fact a row declares must name a parameter within the row's parameter_count, or the
// build fails.
TEST(CommandTable, RefusesVariableFactsBeyondTheParametersRead) {
    // Creates(3) names a variable in parameter 3 while the row reads only 2.
    constexpr CommandRow kResultPastTheEnd[] = {{u"Get Thing", Nothing, 2, {Creates(3)}}};
    // With NameRequired::UnlessNextNamesOne the fact also reaches the parameter after its own, so
    // a 3-parameter row reports parameter 4.
    constexpr CommandRow kPairPastTheEnd[] = {{u"Split Thing", Nothing, 3, {Creates(3, NameRequired::UnlessNextNamesOne)}}};
    // UnlessSeeding likewise reaches one parameter further, so Creates(2) on a 2-parameter row
    // reports parameter 3.
    constexpr CommandRow kSeedPastTheEnd[] = {{u"Compute", Nothing, 2, {Creates(2, NameRequired::UnlessSeeding)}}};
    // Both facts lie within the 3 parameters read, so the table builds and BuildError returns
    // empty text.
    constexpr CommandRow kInRange[] = {{u"Get Thing", Nothing, 3, {Creates(3), Reads(1)}}};
    EXPECT_EQ(BuildError({kResultPastTheEnd}),
              "command table: \"Get Thing\" reads 2 parameters but names a variable in parameter 3");
    EXPECT_EQ(BuildError({kPairPastTheEnd}),
              "command table: \"Split Thing\" reads 3 parameters but names a variable in parameter 4");
    EXPECT_EQ(BuildError({kSeedPastTheEnd}),
              "command table: \"Compute\" reads 2 parameters but names a variable in parameter 3");
    EXPECT_EQ(BuildError({kInRange}), "");
}

TEST(CommandTable, FindsNamesExactlyAndKeepsTheFamiliesOrder) {
    // "Beta" gives only a name and leaves its handler null, yet it is still a row that Find
    // returns.
    constexpr CommandRow kFirst[] = {{u"Alpha", Nothing, 1}, {u"Beta"}};
    constexpr CommandRow kSecond[] = {{u"Gamma", nullptr, 3, {Creates(3)}}};
    // Rows lists the rows of the families in the order given, first family first, so "Gamma" comes
    // third.
    const CommandTable table{kFirst, kSecond};
    ASSERT_EQ(table.Rows().size(), 3u);
    EXPECT_EQ(table.Rows()[0]->name, u"Alpha");
    EXPECT_EQ(table.Rows()[2]->name, u"Gamma");
    EXPECT_EQ(table.FindHandler(u"Alpha"), &Nothing);
    // Lookup is exact: a name that differs in letter case finds nothing, just like an unknown
    // name.
    EXPECT_EQ(table.Find(u"alpha"), nullptr);
    EXPECT_EQ(table.Find(u"Delta"), nullptr);
    ASSERT_NE(table.Find(u"Beta"), nullptr);
    EXPECT_EQ(table.FindHandler(u"Beta"), nullptr);
    // variables holds the row's variable facts in the order declared; Creates(3) records parameter
    // 3.
    EXPECT_EQ(table.Find(u"Gamma")->variables[0].parameter, 3);
}

// Every command of the script language has one row in the engine's table; the ones
// whose handlers are still to come do nothing until then.
TEST(CommandTable, EngineTableHoldsEveryCommandOnce) {
    const CommandTable& table = EngineCommands();
    struct Case {
        const char16_t* name;
        bool handled;
        uint8_t parameter_count;
    };
    // Rows with handled false are registered with a null handler; kAnyParameterCount marks
    // statements that take any number of parameters.
    const Case cases[] = {
        {u"Set Variable", true, 2},         {u"If", true, 4},
        {u"Extract 7Zip Archive", true, 6}, {u"Terminate with Exit Code", true, 1},
        {u"Label", false, 1},               {u"Comment", false, kAnyParameterCount},
        {u"Ignore", false, kAnyParameterCount}, {u"Code Folding Region", false, kAnyParameterCount},
        {u"Compiler Variable End", false, kAnyParameterCount}, {u"Read Registry", true, 4},
        {u"Display Dialog", true, 6},       {u"Wizard Loop", true, 0},
        {u"Hide Dialog", true, 0},
        {u"Install Files", true, 12},       {u"Apply Changes", true, 4},
        {u"Apply Patch", true, 3},
        {u"Create Virtual Folder", false, 18}, {u"Web Media Block", false, 2},
        {u"Define Component", true, 3},     {u"Remove Assemblies", false, 0},
    };
    for (const Case& c : cases) {
        const CommandRow* row = table.Find(c.name);
        ASSERT_NE(row, nullptr) << ToUtf8(c.name);
        // A non-null handler tells a working command from one that is registered but does nothing.
        EXPECT_EQ(row->handler != nullptr, c.handled) << ToUtf8(c.name);
        EXPECT_EQ(row->parameter_count, c.parameter_count) << ToUtf8(c.name);
    }
    // The script language's commands, its no-ops and the authoring tool's editor-only
    // statements: each once, spelt exactly.
    const std::set<Text> expected = {
        u"If", u"Else If", u"Else", u"End", u"While", u"Wend", u"Repeat", u"Until", u"For Each", u"Next", u"Break",
        u"Continue", u"GoTo Label", u"Label", u"Comment", u"Ignore", u"Evaluate Expression", u"Mathematics",
        u"Set Variable", u"Localization Variable", u"Get Environment", u"Get Temporary File",
        u"Does File/Folder Exist", u"Convert Path", u"Convert Case", u"Replace String", u"Extract Path",
        u"Parse String", u"Read from Text File", u"Write to Text File", u"Get INI File Settings",
        u"Get XML File Settings", u"Evaluate XPath Query", u"Edit XML File", u"Get File Version",
        u"Check File Version", u"Check Disk Space", u"Find All Files", u"Delete Files Recursive",
        u"Get System Settings", u"Get OS or SP Level", u"Get Folder Location", u"Read Registry", u"Check Registry",
        u"Find All Registry", u"Find All Computers", u"Check Process", u"Check Computer", u"Check Service",
        u"Run Program", u"Run Program As", u"Run Light Mode Setup", u"Remote Run Program", u"Terminate Program",
        u"Terminate Process", u"MessageBox", u"MessageBalloon", u"System Tray", u"Terminate Install",
        u"Terminate with Exit Code", u"Reboot Computer", u"Reboot and Resume", u"Reboot and Login",
        u"Display Dialog", u"Hide Dialog", u"Wizard Loop", u"Define Component", u"Delete Component",
        u"Get Component State", u"Set Component State", u"Get Component Space", u"Set Component Space",
        u"Set Component Choice", u"Set Component Visibility", u"Save Feature Selections", u"Load Feature Selections",
        u"Web Media Block", u"Extract 7Zip Archive", u"Compress 7Zip Archive", u"Delete 7Zip Archive",
        u"Test 7Zip Archive", u"List 7Zip Archive", u"Install Files", u"Create Folder", u"Create Shortcut",
        u"Advertised Shortcut", u"Copy/Move Local Files", u"Delete Files", u"Edit INI File", u"Set Environment",
        u"Write Registry", u"Create File Type", u"Advertised File Type", u"Set 64 Bit Mode", u"Apply Changes",
        u"Apply Patch", u"Is MSI Setup Installed", u"Transform Instance", u"Create Group", u"Create User",
        u"Delete User", u"Delete Group", u"Create Share", u"Delete Share", u"Set Access Control", u"Install Service",
        u"Control Service", u"Schedule Task", u"Delete Scheduled Task", u"Create ODBC DSN", u"Install ODBC Driver",
        u"Delete Registry", u"Register Library", u"Create Media Center", u"Delete Media Center",
        u"Create Games Explorer", u"Delete Games Explorer", u"System Restore", u"Install Assembly",
        u"Generate Native Images", u"Run .NET Installer Class", u"Register Assembly", u"Remove Assemblies",
        u"Create IIS Site", u"Create Virtual Folder", u"Delete IIS Site", u"Delete Virtual Folder",
        u"Control IIS Site", u"Get IIS Site List", u"Get IIS Site Index", u"Get IIS Property", u"Set IIS Property",
        u"IIS Anonymous User", u"Code Folding Region", u"Compiler Variable End",
    };
    // A set folds a name that appears twice, so the size check after it is what catches a repeated
    // row; together the two checks demand each name exactly once.
    std::set<Text> names;
    for (const CommandRow* row : table.Rows()) names.emplace(row->name);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(table.Rows().size(), expected.size());
}

}  // namespace
}  // namespace zev
