/*
 * Checks the planning functions that turn an install script's field lists into concrete system
 * changes: registry root handle text, environment variable writes and their undo, shortcut links,
 * file type registry writes, ODBC data sources, and service setup and control. Each planner takes
 * the fields as texts and returns a plain value, so the tests compare results directly. Setting an
 * environment variable or creating a data source also yields an inverse record. The matching
 * delete or remove planner reads that record back at uninstall, and the tests feed one into the
 * other to check the round trip. No state is shared between tests.
 */
#include "engines/configuration_changes.h"

#include <gtest/gtest.h>

#include "script/comma_text.h"

namespace zev {
namespace {

// Root handles are written as signed decimal text, as in the log records; the environment records
// below start with one of them.
constexpr char16_t kUserRoot[] = u"-2147483647";
constexpr char16_t kMachineRoot[] = u"-2147483646";
constexpr char16_t kMachineKey[] = u"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Renders a value as its type number, a colon and its text, used only in failure messages.
std::string Show(const RegistryValue& value) {
    return std::to_string(static_cast<int>(value.type)) + ":" + ToUtf8(value.AsText());
}

TEST(ConfigurationChanges, RegistryRootsAsTheLogsWriteThem) {
    EXPECT_EQ(RootHandleText(RegistryRoot::ClassesRoot), u"-2147483648");
    EXPECT_EQ(RootHandleText(RegistryRoot::CurrentUser), kUserRoot);
    EXPECT_EQ(RootHandleText(RegistryRoot::LocalMachine), kMachineRoot);
    EXPECT_EQ(RootHandleText(RegistryRoot::Users), u"-2147483645");
    // Every listed root, CurrentConfig included, must survive the trip to text and back.
    for (RegistryRoot root : {RegistryRoot::ClassesRoot, RegistryRoot::CurrentUser, RegistryRoot::LocalMachine,
                              RegistryRoot::Users, RegistryRoot::CurrentConfig})
        EXPECT_EQ(RootOfHandleText(RootHandleText(root)), root);
    // Empty text, a positive number, handles outside the accepted set and a root's name all give
    // no root.
    for (const char16_t* text : {u"", u"2", u"-2147483649", u"-2147483643", u"HKLM"})
        EXPECT_EQ(RootOfHandleText(text), std::nullopt) << ToUtf8(text);
}

TEST(ConfigurationChanges, SetEnvironmentByModePositionAndExistingValue) {
    struct Case {
        const char* what;
        std::vector<Text> fields;  // name, value, mode, position, log, system
        std::optional<RegistryValue> existing;
        EnvironmentAction action;
        RegistryValue value;
        std::vector<Text> inverse;
    };
    const RegistryValue plain_x = RegistryValue::String(u"X");
    const RegistryValue expandable_x = RegistryValue::ExpandString(u"%X%");
    // Mode 0 always writes, 1 writes only when the variable is absent, and 2 deletes. Position 0
    // puts the new text in front, 2 replaces, and 1 or any other number appends. Combining is
    // plain concatenation, so the script's text carries any separator: "X" with "Y" appended gives
    // "XY". The inverse is root text, key, name, the given text, the written type ("1" with
    // String, "2" with ExpandString here) and whether an old value was overwritten. The old type
    // is kept when the old value is text; a number is replaced even at position 0.
    const Case cases[] = {
        {"new variable", {u"QV", u"C:\\A", u"0", u"1", u"TRUE", u"FALSE"}, std::nullopt, EnvironmentAction::Write,
         RegistryValue::String(u"C:\\A"), {kUserRoot, u"Environment", u"QV", u"C:\\A", u"1", u"FALSE"}},
        {"new variable with a reference", {u"QV", u"%SystemRoot%\\A", u"0", u"1", u"TRUE", u"TRUE"}, std::nullopt,
         EnvironmentAction::Write, RegistryValue::ExpandString(u"%SystemRoot%\\A"),
         {kMachineRoot, kMachineKey, u"QV", u"%SystemRoot%\\A", u"2", u"FALSE"}},
        {"in front, no separator, type kept", {u"QV", u"C:\\A;", u"0", u"0", u"TRUE", u"FALSE"}, expandable_x,
         EnvironmentAction::Write, RegistryValue::ExpandString(u"C:\\A;%X%"),
         {kUserRoot, u"Environment", u"QV", u"C:\\A;", u"2", u"FALSE"}},
        {"appended", {u"QV", u";C:\\B", u"0", u"1", u"TRUE", u"FALSE"}, plain_x, EnvironmentAction::Write,
         RegistryValue::String(u"X;C:\\B"), {kUserRoot, u"Environment", u"QV", u";C:\\B", u"1", u"FALSE"}},
        {"any other position appends", {u"QV", u"Y", u"0", u"7", u"TRUE", u"FALSE"}, plain_x, EnvironmentAction::Write,
         RegistryValue::String(u"XY"), {kUserRoot, u"Environment", u"QV", u"Y", u"1", u"FALSE"}},
        {"replaced", {u"QV", u"Y", u"0", u"2", u"TRUE", u"FALSE"}, expandable_x, EnvironmentAction::Write,
         RegistryValue::ExpandString(u"Y"), {kUserRoot, u"Environment", u"QV", u"Y", u"2", u"TRUE"}},
        {"a number is replaced, not combined", {u"QV", u"Y", u"0", u"0", u"TRUE", u"FALSE"}, RegistryValue::Dword(5),
         EnvironmentAction::Write, RegistryValue::String(u"Y"), {kUserRoot, u"Environment", u"QV", u"Y", u"1", u"TRUE"}},
        {"not logged", {u"QV", u"Y", u"0", u"1", u"FALSE", u"FALSE"}, plain_x, EnvironmentAction::Write,
         RegistryValue::String(u"XY"), {}},
        {"only when absent, present", {u"QV", u"Y", u"1", u"1", u"TRUE", u"FALSE"}, plain_x, EnvironmentAction::Nothing,
         RegistryValue(), {}},
        {"only when absent, absent", {u"QV", u"Y", u"1", u"1", u"TRUE", u"FALSE"}, std::nullopt,
         EnvironmentAction::Write, RegistryValue::String(u"Y"), {kUserRoot, u"Environment", u"QV", u"Y", u"1", u"FALSE"}},
        {"deleted, never logged", {u"QV", u"", u"2", u"1", u"TRUE", u"TRUE"}, plain_x, EnvironmentAction::Delete,
         RegistryValue(), {}},
        {"deleting nothing", {u"QV", u"", u"2", u"1", u"TRUE", u"FALSE"}, std::nullopt, EnvironmentAction::Nothing,
         RegistryValue(), {}},
    };
    // An empty inverse means nothing is logged: logging is off, the action is Nothing, or the
    // variable is deleted.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const EnvironmentPlan plan = PlanSetEnvironment(row.fields, row.existing);
        EXPECT_EQ(plan.name, u"QV");
        EXPECT_EQ(plan.action, row.action);
        // For Delete and Nothing, the plan's value is not part of what this test checks.
        if (row.action == EnvironmentAction::Write) EXPECT_EQ(plan.value, row.value) << Show(plan.value);
        EXPECT_EQ(plan.inverse, row.inverse);
        // The system field alone picks the root, and the key follows it, as the inverse records
        // show: Environment under CurrentUser, the Session Manager key under LocalMachine.
        EXPECT_EQ(plan.place.root, IsTrue(row.fields[5]) ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser);
    }
}

// What uninstall leaves: a combined value gets back what it held before; a replaced or
// new variable goes.
TEST(ConfigurationChanges, DeleteEnvironmentUndoesWhatSetEnvironmentAdded) {
    // Each earlier state is tried with the new text put in front ("0") and appended ("1").
    const std::optional<RegistryValue> befores[] = {std::nullopt, RegistryValue::String(u"C:\\Old"),
                                                    RegistryValue::ExpandString(u"%Old%;C:\\Old")};
    for (const auto& before : befores) {
        for (const char16_t* position : {u"0", u"1"}) {
            SCOPED_TRACE(ToUtf8(position) + " " + (before ? Show(*before) : "absent"));
            const EnvironmentPlan plan = PlanSetEnvironment({u"QV", u";C:\\New", u"0", position, u"TRUE", u"FALSE"}, before);
            ASSERT_EQ(plan.action, EnvironmentAction::Write);
            // The undo reads the inverse record together with the variable's current value, here
            // exactly what the set wrote.
            const Result<EnvironmentUndo> undo = PlanDeleteEnvironment(plan.inverse, plan.value);
            ASSERT_TRUE(undo.ok());
            EXPECT_EQ(undo->root, RegistryRoot::CurrentUser);
            EXPECT_EQ(undo->key, u"Environment");
            EXPECT_EQ(undo->name, u"QV");
            // With no earlier value the variable is removed. Otherwise the added text comes off
            // and the earlier value returns with its own type: ";C:\New" appended to "C:\Old"
            // gives "C:\Old;C:\New", and the undo writes "C:\Old" back.
            if (!before) {
                EXPECT_EQ(undo->action, EnvironmentAction::Delete);
            } else {
                EXPECT_EQ(undo->action, EnvironmentAction::Write);
                EXPECT_EQ(undo->value, *before) << Show(undo->value);
            }
        }
    }
    // The user changed the variable since: what was added is gone, nothing happens.
    const std::vector<Text> record = {kUserRoot, u"Environment", u"QV", u";C:\\New", u"1", u"FALSE"};
    // The current value no longer holds the added text, or the variable is gone, so the undo
    // leaves it alone.
    EXPECT_EQ(PlanDeleteEnvironment(record, RegistryValue::String(u"C:\\Other"))->action, EnvironmentAction::Nothing);
    EXPECT_EQ(PlanDeleteEnvironment(record, std::nullopt)->action, EnvironmentAction::Nothing);
    // A record whose last field is TRUE marks an overwritten variable. It is deleted whatever it
    // holds now, under the root named by its first field.
    const std::vector<Text> replaced = {kMachineRoot, kMachineKey, u"QV", u"Y", u"1", u"TRUE"};
    const Result<EnvironmentUndo> deleted = PlanDeleteEnvironment(replaced, RegistryValue::String(u"Y and more"));
    EXPECT_EQ(deleted->action, EnvironmentAction::Delete);
    EXPECT_EQ(deleted->root, RegistryRoot::LocalMachine);
    // A root written as a name instead of handle text makes the record unreadable; the error
    // quotes the fields joined with commas.
    const Result<EnvironmentUndo> broken = PlanDeleteEnvironment({u"HKCU", u"Environment", u"QV", u"", u"1", u"TRUE"}, {});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message, u"Not an environment record: HKCU,Environment,QV,,1,TRUE");
}

TEST(ConfigurationChanges, ShortcutLinkFromItsFields) {
    // The fields are name, description, folder, target, arguments, working folder, icon file, icon
    // index and show state.
    const std::vector<Text> fields = {u"My Tool", u"Runs it", u"C:\\Menu\\Tools\\", u"C:\\App\\tool.exe",
                                      u"-a \"b c\"", u"C:\\App", u"C:\\App\\icons.dll", u"3", u"1"};
    EXPECT_EQ(ShortcutPath(fields), u"C:\\Menu\\Tools\\My Tool.lnk");
    // A folder without a trailing backslash gets one, and three fields are enough to build the
    // path.
    EXPECT_EQ(ShortcutPath({u"X", u"", u"C:\\Menu"}), u"C:\\Menu\\X.lnk");
    // The second argument becomes the link's application id.
    const ShellLink link = ShortcutLink(fields, u"Maker.Tool");
    ShellLink expected;
    expected.target = u"C:\\App\\tool.exe";
    expected.arguments = u"-a \"b c\"";
    expected.working_folder = u"C:\\App";
    expected.description = u"Runs it";
    expected.icon_file = u"C:\\App\\icons.dll";
    expected.icon_index = 3;
    expected.show_state = LinkShowState::Maximized;
    expected.application_id = u"Maker.Tool";
    EXPECT_EQ(link, expected);
    // Show state "1" maximizes and "2" minimizes; "0", empty text and any other text give Normal.
    const std::pair<const char16_t*, LinkShowState> states[] = {
        {u"0", LinkShowState::Normal}, {u"1", LinkShowState::Maximized}, {u"2", LinkShowState::Minimized},
        {u"", LinkShowState::Normal},  {u"9", LinkShowState::Normal}};
    for (const auto& [text, state] : states) {
        std::vector<Text> changed = fields;
        changed[8] = text;
        EXPECT_EQ(ShortcutLink(changed, u"").show_state, state) << ToUtf8(text);
    }
    std::vector<Text> no_number = fields;
    no_number[7] = u"first";
    // A non-numeric icon index becomes 0.
    EXPECT_EQ(ShortcutLink(no_number, u"").icon_index, 0);
}

TEST(ConfigurationChanges, FileTypeWritesEveryKeyAsAStringOfClassesRoot) {
    // Each verb is a comma text of verb, arguments, DDE command, DDE application and DDE topic,
    // and the verbs field is a comma text of these.
    const Text verbs = WriteCommaText({WriteCommaText({u"open", u"\"%1\"", u"", u"", u""}),
                                       WriteCommaText({u"print", u"/p \"%1\"", u"[print(%1)]", u"QEdit", u"System"})});
    // The fields are class name, program, description, icon file, icon index, extensions and
    // verbs.
    const std::vector<Text> fields = {u"Quorvane.Doc", u"C:\\App\\editor.exe", u"Quorvane document",
                                      u"C:\\App\\doc.ico", u"1", WriteCommaText({u".qdoc", u".qdc"}), verbs};
    // Every write is the same six-field record, differing only in key and data, with the last
    // field naming the string type.
    auto write = [](Text key, Text data) { return std::vector<Text>{u"FALSE", u"0", key, u"", data, u"STRING"}; };
    // The order is: the class key with the description, its DefaultIcon as "file,index", one key
    // per extension naming the class, then for each verb a Command made of the quoted program, a
    // space and the arguments. The ddeexec keys appear only for a verb whose DDE fields are
    // filled, so "open" gets a Command alone.
    const std::vector<std::vector<Text>> expected = {
        write(u"Quorvane.Doc", u"Quorvane document"),
        write(u"Quorvane.Doc\\DefaultIcon", u"C:\\App\\doc.ico,1"),
        write(u".qdoc", u"Quorvane.Doc"),
        write(u".qdc", u"Quorvane.Doc"),
        write(u"Quorvane.Doc\\Shell\\open\\Command", u"\"C:\\App\\editor.exe\" \"%1\""),
        write(u"Quorvane.Doc\\Shell\\print\\Command", u"\"C:\\App\\editor.exe\" /p \"%1\""),
        write(u"Quorvane.Doc\\Shell\\print\\ddeexec", u"[print(%1)]"),
        write(u"Quorvane.Doc\\Shell\\print\\ddeexec\\application", u"QEdit"),
        write(u"Quorvane.Doc\\Shell\\print\\ddeexec\\topic", u"System"),
    };
    EXPECT_EQ(FileTypeRegistryWrites(fields), expected);
    // Without an icon index the icon file stands alone; without an icon, no key.
    std::vector<Text> plain = fields;
    plain[4] = u"";
    EXPECT_EQ(FileTypeRegistryWrites(plain)[1], write(u"Quorvane.Doc\\DefaultIcon", u"C:\\App\\doc.ico"));
    plain[3] = u"";
    // With no DefaultIcon write, the first extension's key moves up to position 1.
    EXPECT_EQ(FileTypeRegistryWrites(plain)[1], write(u".qdoc", u"Quorvane.Doc"));
}

TEST(ConfigurationChanges, DataSourceAttributesAndTheirInverse) {
    // The fields are name, driver, a system flag and the attribute lines.
    const DataSourcePlan plan = PlanCreateDataSource(
        {u"Sales, 2026", u"Quorvane Driver", u"TRUE", u"Server=db1\r\n\r\nDatabase=sales\nTrusted = yes\r"});
    EXPECT_EQ(plan.request, DataSourceRequest::AddSystem);
    EXPECT_EQ(plan.driver, u"Quorvane Driver");
    // DSN= with the name comes first, keeping the comma in the name. The text is split at CRLF, LF
    // or CR, blank lines are dropped, and spaces inside a line stay.
    EXPECT_EQ(plan.attributes,
              (std::vector<Text>{u"DSN=Sales, 2026", u"Server=db1", u"Database=sales", u"Trusted = yes"}));
    // The inverse keeps only the first three fields, which is all the removal reads.
    EXPECT_EQ(plan.inverse, (std::vector<Text>{u"Sales, 2026", u"Quorvane Driver", u"TRUE"}));
    const DataSourcePlan removal = PlanRemoveDataSource(plan.inverse);
    EXPECT_EQ(removal.request, DataSourceRequest::RemoveSystem);
    EXPECT_EQ(removal.driver, u"Quorvane Driver");
    // Removal passes only the DSN attribute.
    EXPECT_EQ(removal.attributes, std::vector<Text>{u"DSN=Sales, 2026"});
    EXPECT_EQ(PlanCreateDataSource({u"S", u"D", u"FALSE", u""}).request, DataSourceRequest::AddUser);
    // "-1" counts as true for the system flag, just as "TRUE" does.
    EXPECT_EQ(PlanRemoveDataSource({u"S", u"D", u"-1"}).request, DataSourceRequest::RemoveSystem);
}

TEST(ConfigurationChanges, InstallServiceConfigFromItsFields) {
    // header, name, display, description, unused, dependencies, folder, type, interactive,
    // start, error control, account, password, arguments
    const std::vector<Text> fields = {u"4A1B", u"QSvc", u"Quorvane Service", u"Serves", u"", u"RpcSs$NULL$Tcpip$NULL$",
                                      u"C:\\App\\", u"0", u"TRUE", u"0", u"1", u".\\svcuser", u"secret", u"-service -v"};
    // The expected config sets only these fields; the description and password from the input
    // appear nowhere in it.
    ServiceConfig expected;
    expected.name = u"QSvc";
    expected.display_name = u"Quorvane Service";
    // Type "0" with interactive "TRUE" gives an own-process service with the interactive flag
    // added.
    expected.type = service_type::kOwnProcess | service_type::kInteractive;
    expected.start_type = ServiceStartType::Automatic;
    expected.error_control = ServiceErrorControl::Normal;
    // The binary path is the folder and the file name passed in, quoted together, then a space and
    // the arguments.
    expected.binary_path = u"\"C:\\App\\qsvc.exe\" -service -v";
    // Dependencies are split at "$NULL$", and the trailing separator adds no empty name.
    expected.dependencies = {u"RpcSs", u"Tcpip"};
    expected.account = u".\\svcuser";
    EXPECT_EQ(InstallServiceConfig(fields, u"qsvc.exe"), expected);

    // This variation has no dependencies, type "1", no interactive flag, start "1", error control
    // "2" and no arguments.
    std::vector<Text> other = fields;
    other[5] = u"";
    other[7] = u"1";
    other[8] = u"FALSE";
    other[9] = u"1";
    other[10] = u"2";
    other[13] = u"";
    const ServiceConfig shared = InstallServiceConfig(other, u"qsvc.exe");
    EXPECT_EQ(shared.type, service_type::kSharedProcess);
    EXPECT_EQ(shared.start_type, ServiceStartType::Disabled);
    EXPECT_EQ(shared.error_control, ServiceErrorControl::Severe);
    // With no arguments, the quoted path stands alone.
    EXPECT_EQ(shared.binary_path, u"\"C:\\App\\qsvc.exe\"");
    EXPECT_TRUE(shared.dependencies.empty());
    // Start "0" gives Automatic, "1" Disabled and "5" OnDemand.
    other[9] = u"5";
    EXPECT_EQ(InstallServiceConfig(other, u"qsvc.exe").start_type, ServiceStartType::OnDemand);
}

TEST(ConfigurationChanges, ControlServiceOperationIsTakenModuloThree) {
    // The fields are name, arguments, operation, wait flag and start type. The operation is taken
    // modulo 3, so 4 gives Stop and 6 gives Start. Non-numeric text counts as 0, and -1 gives
    // None.
    const std::pair<const char16_t*, ServiceOperation> operations[] = {
        {u"0", ServiceOperation::Start}, {u"1", ServiceOperation::Stop}, {u"2", ServiceOperation::StopAndDelete},
        {u"4", ServiceOperation::Stop},  {u"6", ServiceOperation::Start}, {u"x", ServiceOperation::Start},
        {u"-1", ServiceOperation::None}};
    for (const auto& [text, operation] : operations)
        EXPECT_EQ(PlanControlService({u"S", u"", text, u"FALSE", u""}).operation, operation) << ToUtf8(text);
    // Start types 10, 20 and 30 give Automatic, OnDemand and Disabled; 0 or empty text gives no
    // start type.
    const std::pair<const char16_t*, std::optional<ServiceStartType>> start_types[] = {
        {u"10", ServiceStartType::Automatic}, {u"20", ServiceStartType::OnDemand},
        {u"30", ServiceStartType::Disabled},  {u"0", std::nullopt}, {u"", std::nullopt}};
    for (const auto& [text, type] : start_types)
        EXPECT_EQ(PlanControlService({u"S", u"", u"0", u"FALSE", text}).start_type, type) << ToUtf8(text);
    const ServiceControlPlan plan = PlanControlService({u"QSvc", u"-fast mode", u"0", u"TRUE", u""});
    EXPECT_EQ(plan.name, u"QSvc");
    // The argument text is passed as one argument, spaces included; empty text gives none.
    EXPECT_EQ(plan.arguments, std::vector<Text>{u"-fast mode"});
    EXPECT_TRUE(plan.wait);
    // The wait flag takes "-1" as true, like "TRUE".
    EXPECT_TRUE(PlanControlService({u"QSvc", u"", u"0", u"-1", u""}).wait);
    EXPECT_TRUE(PlanControlService({u"QSvc", u"", u"0", u"no", u""}).arguments.empty());
}

}  // namespace
}  // namespace zev
