// The configuration kinds of the native engine on the fake platform: environment
// variables, shortcuts, file types, ODBC data sources and drivers, services and
// assemblies, applied from recorded entries and undone by uninstall and rollback.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engines/native_engine.h"
#include "engines/native_log.h"
#include "interpreter/interpreter.h"
#include "script/comma_text.h"
#include "tests/unit/command_script.h"
#include "tests/unit/native_product.h"

namespace zev {
namespace {

using testing::CommandScript;

const Text kBase = testing::kNativeLogBase;
// The name keys the driver that RegisterDriver registers and is the driver the data source entries
// name; the failing entry of the rollback test names a driver that has no such key.
constexpr char16_t kDriver[] = u"Quorvane Test Driver";

// Folders, files and registry keys and values outside the engine's cache folder, and
// the services, as text.
std::map<Text, std::string> MachineState(fake::FakePlatform& fake) {
    // The three roots get labels for the state text, and QSvc is listed so that whether it exists,
    // and how it is configured, take part in every before and after comparison.
    return testing::NativeMachineState(
        fake, {{RegistryRoot::LocalMachine, u"HKLM"}, {RegistryRoot::CurrentUser, u"HKCU"}, {RegistryRoot::ClassesRoot, u"HKCR"}},
        {u"QSvc"});
}

// Creates the keys the entries write under before any test takes its snapshot, so they belong to
// the machine state before the install and the uninstall must leave them; no record in the first
// test's expected inverses removes any of them.
struct Product : testing::NativeProduct {
    Product() {
        // Keys every Windows has.
        fake().registry.CreateKey(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Environment").OrThrow();
        fake().registry.CreateKey(RegistryView::Bits64, RegistryRoot::CurrentUser,
                                  u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources").OrThrow();
        for (const char16_t* key : {u"System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                    u"System\\CurrentControlSet\\Services"})
            fake().registry.CreateKey(RegistryView::Bits64, RegistryRoot::LocalMachine, key).OrThrow();
        for (const char16_t* key : {u"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"})
            fake().registry.CreateKey(RegistryView::Bits32, RegistryRoot::LocalMachine, key).OrThrow();
        // Every test here starts with two pending state queries; the Control Service test sets the
        // count to zero for its own services.
        fake().services.pending_queries = 2;
    }
};

// A driver the fake ODBC installer can configure data sources for.
void RegisterDriver(fake::FakePlatform& fake) {
    // The driver's key is its name under ODBCINST.INI in the 32-bit view of the local machine, the
    // same key the driver install test reads UsageCount from; both Driver and Setup name one
    // library.
    const Text key = u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + Text(kDriver);
    fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"Driver",
                           RegistryValue::String(u"C:\\Windows\\qdrv.dll"));
    fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"Setup",
                           RegistryValue::String(u"C:\\Windows\\qdrv.dll"));
}

// Queues one entry of each kind in the order the first test's expected inverse records follow;
// each entry logs one record or more, except Control Service, which has none in that list.
void AddEveryKind(Product& product) {
    // QPATH already holds the expandable %SystemRoot% in the user's Environment key; with its last
    // field FALSE the text is appended there, giving %SystemRoot%;C:\App\bin with the expandable
    // type kept, and the inverse data carries only the appended part.
    product.Add(u"Set Environment", {u"QPATH", u";C:\\App\\bin", u"0", u"1", u"TRUE", u"FALSE"});
    // With its last field TRUE, QHOME goes to the machine's Session Manager environment as a plain
    // string; its inverse data quotes that key path, which holds spaces.
    product.Add(u"Set Environment", {u"QHOME", u"C:\\App", u"0", u"2", u"TRUE", u"TRUE"});
    // The shortcut folder does not exist, so the inverse Delete Folder lists it and C:\Menu, the
    // folders the entry made, before the Delete File of Tool.lnk; the icon index 1| and show state
    // 2| come back as icon_index 1 and Minimized.
    product.Add(u"Create Shortcut", {u"C:\\App\\tool.exe|FALSE", u"Tool", u"C:\\Menu\\Quorvane|FALSE", u"Runs the tool",
                                     u"-x", u"C:\\App|FALSE", u"C:\\App\\tool.exe|FALSE", u"1|", u"2|"});
    // Extensions and verbs are nested comma text: one verb, open, with the argument "%1", written
    // as the quoted program followed by "%1" under Shell\open\Command; each created key gets its
    // own Delete Registry record, and the command key's record also lists the parent keys it made.
    product.Add(u"Create File Type",
                {u"Quorvane.Doc", u"C:\\App\\tool.exe", u"Quorvane document", u"", u"",
                 WriteCommaText({u".qdoc"}), WriteCommaText({WriteCommaText({u"open", u"\"%1\"", u"", u"", u""})})});
    // The attributes are separated by $NEWLINE$; with the flag FALSE the data source lands under
    // the current user's ODBC.INI, where the test reads Database=sales.
    product.Add(u"Create ODBC DSN", {u"Quorvane Sales", kDriver, u"FALSE", u"Server=db1$NEWLINE$Database=sales"});
    // The service program is copied from the setup folder into C:\App and logged as Delete File
    // before Delete Service; the binary path becomes the quoted program followed by -service, with
    // RpcSs as its one dependency and Serves as its description.
    product.Add(u"Install Service",
                {u"", u"C:\\App", u"", u"QSvc", u"Quorvane Service", u"Serves", u"0", u"FALSE", u"", u"RpcSs",
                 u"2", u"1", u"", u"", u"-service"},
                {{u"qsvc.exe", u""}});
    // Starts QSvc, which the test then finds running.
    product.Add(u"Control Service", {u"QSvc", u"", u"0", u"", u"TRUE"});
}

TEST(NativeConfigurationKinds, InstallAppliesEachKindAndUninstallReturnsTheMachine) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    // The tool goes into C:\App beforehand because no entry installs it.
    fake.files.AddFile(u"C:\\Setup\\qsvc.exe", "service program");
    fake.files.AddFile(u"C:\\App\\tool.exe", "tool");
    fake.registry.SetValue(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Environment", u"QPATH",
                           RegistryValue::ExpandString(u"%SystemRoot%"));
    RegisterDriver(fake);
    // Taken after the driver is registered, so the uninstall must leave the driver and remove only
    // the data source.
    const auto before = MachineState(fake);
    AddEveryKind(product);
    product.ApplyChanges();
    product.Run();

    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Environment", u"QPATH"),
              RegistryValue::ExpandString(u"%SystemRoot%;C:\\App\\bin"));
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits64, RegistryRoot::LocalMachine,
                                  u"System\\CurrentControlSet\\Control\\Session Manager\\Environment", u"QHOME"),
              RegistryValue::String(u"C:\\App"));
    // One broadcast per environment entry; the uninstall adds two more, reaching four.
    EXPECT_EQ(fake.broadcasts.environment_broadcasts, 2);
    const Result<ShellLink> link = fake.shell_links.Load(u"C:\\Menu\\Quorvane\\Tool.lnk");
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(link->target, u"C:\\App\\tool.exe");
    EXPECT_EQ(link->description, u"Runs the tool");
    EXPECT_EQ(link->icon_index, 1);
    EXPECT_EQ(link->show_state, LinkShowState::Minimized);
    EXPECT_EQ(ReadRegistryText(fake.registry, RegistryView::Bits32, RegistryRoot::ClassesRoot,
                               u"Quorvane.Doc\\Shell\\open\\Command", u""),
              Text(u"\"C:\\App\\tool.exe\" \"%1\""));
    EXPECT_EQ(ReadRegistryText(fake.registry, RegistryView::Bits32, RegistryRoot::ClassesRoot, u".qdoc", u""),
              Text(u"Quorvane.Doc"));
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits64, RegistryRoot::CurrentUser,
                                  u"SOFTWARE\\ODBC\\ODBC.INI\\Quorvane Sales", u"Database"),
              RegistryValue::String(u"sales"));
    const Result<ServiceConfig> service = fake.services.QueryConfig(u"QSvc");
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(service->binary_path, u"\"C:\\App\\qsvc.exe\" -service");
    EXPECT_EQ(service->dependencies, std::vector<Text>{u"RpcSs"});
    EXPECT_EQ(fake.services.QueryState(u"QSvc"), ServiceState::Running);
    EXPECT_EQ(ReadRegistryText(fake.registry, RegistryView::Bits32, RegistryRoot::LocalMachine,
                               u"SYSTEM\\CurrentControlSet\\Services\\QSvc", u"Description"),
              Text(u"Serves"));

    // Each record becomes its inverse command followed by its data line, so the whole log is
    // compared in order as text.
    std::vector<Text> inverses;
    for (const NativeLogRecord& record : product.Logs()) inverses.push_back(record.inverse + u" " + record.data);
    const std::vector<Text> expected = {
        u"Delete Environment \"-2147483647,Environment,QPATH,;C:\\App\\bin,2,FALSE\"",
        u"Delete Environment "
        u"\"-2147483646,\"\"System\\CurrentControlSet\\Control\\Session Manager\\Environment\"\",QHOME,C:\\App,1,TRUE\"",
        u"Delete Folder C:\\Menu\\Quorvane,C:\\Menu",
        u"Delete File C:\\Menu\\Quorvane\\Tool.lnk",
        u"Delete Registry -2147483648|,Quorvane.Doc,,Quorvane.Doc",
        u"Delete Registry -2147483648|,.qdoc,,.qdoc",
        u"Delete Registry -2147483648|,Quorvane.Doc\\Shell\\open\\Command,,Quorvane.Doc\\Shell\\open\\Command,"
        u"Quorvane.Doc\\Shell\\open,Quorvane.Doc\\Shell",
        u"Remove ODBC DSN \"\"\"Quorvane Sales\"\",\"\"Quorvane Test Driver\"\",FALSE\"",
        u"Delete File C:\\App\\qsvc.exe",
        u"Delete Service QSvc",
    };
    EXPECT_EQ(inverses, expected);

    // Restart gives a new run on the same machine, and Uninstall runs the inverses of the logged
    // records.
    product.Restart();
    product.Uninstall();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_EQ(MachineState(fake), before);
    EXPECT_FALSE(fake.services.Exists(u"QSvc")) << "stopped, then deleted";
    EXPECT_EQ(fake.broadcasts.environment_broadcasts, 4);
}

// The fifth change fails: the four before it are rolled back, and the environment
// variable the install changed gets back its value.
TEST(NativeConfigurationKinds, RollbackUndoesTheChangesBeforeAFailure) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\App\\tool.exe", "tool");
    // QHOME already exists in the user's Environment key; the entry below, with its last field
    // FALSE, changes that value, and the rollback must bring C:\Before back.
    fake.registry.SetValue(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Environment", u"QHOME",
                           RegistryValue::String(u"C:\\Before"));
    RegisterDriver(fake);
    const auto before = MachineState(fake);
    // ABORT makes the failing fifth entry end the run with a rollback and RESULT CANCEL, without a
    // question.
    product.script.Set(u"NATIVE_ERROR", u"ABORT");
    product.Add(u"Set Environment", {u"QHOME", u"C:\\App", u"0", u"2", u"TRUE", u"FALSE"});
    product.Add(u"Create Shortcut", {u"C:\\App\\tool.exe|FALSE", u"Tool", u"C:\\Menu\\Quorvane|FALSE", u"",
                                     u"", u"|FALSE", u"|FALSE", u"|", u"0|"});
    product.Add(u"Create File Type", {u"Quorvane.Doc", u"C:\\App\\tool.exe", u"Quorvane document", u"", u"",
                                      WriteCommaText({u".qdoc"}), u""});
    product.Add(u"Create ODBC DSN", {u"Quorvane Sales", kDriver, u"TRUE", u""});
    // Fails: No Such Driver has no key under ODBCINST.INI, unlike the registered test driver in
    // the entry before it.
    product.Add(u"Create ODBC DSN", {u"Unknown Driver Source", u"No Such Driver", u"FALSE", u""});
    product.ApplyChanges();
    product.Run();

    EXPECT_EQ(product.script.Value(u"RESULT"), u"CANCEL");
    // The comparison covers the shortcut and its folder, the file type keys and the first data
    // source, all made and then taken back.
    EXPECT_EQ(MachineState(fake), before);
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Environment", u"QHOME"),
              RegistryValue::String(u"C:\\Before"));
}

// A service that never leaves its start-pending state does not keep the installation
// waiting: the bounded wait ends, the error processor decides (abort, here).
TEST(NativeConfigurationKinds, AServiceStuckStartingEndsTheWaitThroughTheErrorProcessor) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\App\\qsvc.exe", "service program");
    ServiceConfig config;
    config.name = u"QSvc";
    config.binary_path = u"C:\\App\\qsvc.exe";
    ASSERT_TRUE(fake.services.Create(config, u"").ok());
    // Listed in upper case, while the service was created as QSvc.
    fake.services.stuck.insert(u"QSVC");
    product.script.Set(u"NATIVE_ERROR", u"ABORT");
    product.Add(u"Control Service", {u"QSvc", u"", u"0", u"", u"TRUE"});
    product.ApplyChanges();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"CANCEL");
    // The wait ended at 120000 simulated milliseconds, two minutes, before the error processor
    // aborted.
    EXPECT_EQ(fake.services.simulated_milliseconds, 120000u);
}

TEST(NativeConfigurationKinds, ControlServiceStopsChangesTheStartTypeAndDeletes) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\App\\qsvc.exe", "service program");
    // No pending state queries here, unlike the fixture's default of two.
    fake.services.pending_queries = 0;
    for (const char16_t* name : {u"Running", u"Stopped"}) {
        ServiceConfig config;
        config.name = name;
        config.binary_path = u"C:\\App\\qsvc.exe";
        ASSERT_TRUE(fake.services.Create(config, u"").ok());
    }
    // Running is started beforehand so that its entry has to stop it; Stopped never runs.
    ASSERT_TRUE(fake.services.Start(u"Running", {}).ok());
    product.script.Set(u"NATIVE_ERROR", u"ABORT");
    // Per the assertions, code 4 with a TRUE last field leaves Running stopped, disabled and still
    // present, while code 2 with FALSE deletes Stopped; in the first test, code 0 started QSvc.
    product.Add(u"Control Service", {u"Running", u"", u"4", u"30", u"TRUE"});
    product.Add(u"Control Service", {u"Stopped", u"", u"2", u"", u"FALSE"});
    product.ApplyChanges();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_EQ(fake.services.QueryState(u"Running"), ServiceState::Stopped);
    EXPECT_EQ(fake.services.QueryConfig(u"Running")->start_type, ServiceStartType::Disabled);
    EXPECT_FALSE(fake.services.Exists(u"Stopped")) << "a stopped service needs no stop before it is deleted";
}

TEST(NativeConfigurationKinds, OdbcDriverCountsUsesAndGoesWithTheLast) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    // Only qdrv.dll exists in the setup folder; the record's pair names qdrvsetup.dll as its
    // second file, and the Setup value below names it under C:\Drivers.
    fake.files.AddFile(u"C:\\Setup\\qdrv.dll", "driver");
    const auto before = MachineState(fake);
    // The same driver for two products, as two entries of one install.
    for (int entry = 0; entry < 2; ++entry)
        product.Add(u"Install ODBC Driver", {kDriver, u"", u"", u"C:\\Drivers", u"", u"APILevel=1$NEWLINE$FileUsage=0"},
                    {{u"qdrv.dll", u"qdrvsetup.dll"}});
    product.ApplyChanges();
    product.Run();
    ASSERT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    const Text key = u"SOFTWARE\\ODBC\\ODBCINST.INI\\" + Text(kDriver);
    // Two entries mean two uses: UsageCount is 2 after a single install.
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"UsageCount"),
              RegistryValue::Dword(2));
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"Driver"),
              RegistryValue::String(u"C:\\Drivers\\qdrv.dll"));
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"Setup"),
              RegistryValue::String(u"C:\\Drivers\\qdrvsetup.dll"));
    // FileUsage=0 from the attributes is written as the string 0.
    EXPECT_EQ(fake.registry.Value(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"FileUsage"),
              RegistryValue::String(u"0"));
    product.Restart();
    product.Uninstall();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    // Both uses are taken back, and because the driver was not registered before, its key goes as
    // well.
    EXPECT_EQ(MachineState(fake), before);
}

TEST(NativeConfigurationKinds, AssembliesGoThroughTheCacheAndFailWhereThereIsNone) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\Setup\\Quorvane.Lib.dll", "assembly");
    // The fake gives the file this strong name, which matches the name carried in the record's
    // pair.
    fake.assemblies.assembly_names[fake::FakeFileSystem::Key(u"C:\\Setup\\Quorvane.Lib.dll")] =
        u"Quorvane.Lib, Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef";
    // Set again after Restart, so the uninstall runs under the same product code the install had.
    product.script.Set(u"PRODUCTCODE", u"{PRODUCT}");
    product.Add(u"Install Assembly", {u"", u"TRUE", u""},
                {{u"Quorvane.Lib.dll", u"Quorvane.Lib, Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef"}});
    product.ApplyChanges();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    // One assembly entered the cache.
    EXPECT_EQ(fake.assemblies.installed.size(), 1u);
    product.Restart();
    product.script.Set(u"PRODUCTCODE", u"{PRODUCT}");
    product.Uninstall();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_TRUE(fake.assemblies.installed.empty());

    // Without a framework the entry fails and the installation rolls back.
    Product bare;
    bare.fake().files.AddFile(u"C:\\Setup\\Quorvane.Lib.dll", "assembly");
    // Without a framework the Install Assembly entry fails, and ABORT rolls the run back.
    bare.fake().assemblies.framework_installed = false;
    bare.script.Set(u"NATIVE_ERROR", u"ABORT");
    bare.Add(u"Install Assembly", {u"", u"TRUE", u""}, {{u"Quorvane.Lib.dll", u"Quorvane.Lib"}});
    bare.ApplyChanges();
    bare.Run();
    EXPECT_EQ(bare.script.Value(u"RESULT"), u"CANCEL");
}

}  // namespace
}  // namespace zev
