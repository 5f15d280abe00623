// What the configuration ports do: shell links, services, the ODBC installer, the
// setting-change broadcast, and owners and access lists.
#include "platform/access_list.h"
#include "tests/contract/contract.h"

namespace zev::contract {

// Each Show overload renders a value for check messages. The enum overloads print the raw number,
// so a value with no name can still be shown.
std::string Show(LinkShowState state) {
    return "show state " + std::to_string(static_cast<int>(state));
}

std::string Show(ServiceState state) {
    return "service state " + std::to_string(static_cast<uint32_t>(state));
}

std::string Show(ServiceStartType type) {
    return "start type " + std::to_string(static_cast<uint32_t>(type));
}

std::string Show(ServiceErrorControl control) {
    return "error control " + std::to_string(static_cast<uint32_t>(control));
}

// The text is "allow" or "deny", then the flags, rights and account, separated by single spaces.
std::string Show(const AccessEntry& entry) {
    return std::string(entry.allow ? "allow " : "deny ") + ToUtf8(entry.flags) + " " + ToUtf8(entry.rights) + " " +
           ToUtf8(entry.account);
}

std::string Show(const std::vector<AccessEntry>& entries) {
    std::string shown = "{";
    // Two entries give "{A, B}" with each entry in its Show form, and an empty list gives "{}".
    for (size_t i = 0; i < entries.size(); ++i) shown += (i ? ", " : "") + Show(entries[i]);
    return shown + "}";
}

namespace {

// ---- shell links ----

void LinksReadBackAsSaved(Workspace& workspace, Checker& check) {
    ShellLinks& links = workspace.platform.shell_links;
    FileSystem& files = workspace.platform.files;
    // The target only has to exist as a file, so two bytes are enough.
    const Text target = workspace.folder + u"program.exe";
    check.Succeeded(files.WriteWholeFile(target, "MZ"), "write the target");
    check.Succeeded(files.CreateFolder(workspace.folder + u"work folder"), "create the working folder");
    // The three show states are each saved once, and only the Maximized case has an application
    // identity. This way both an empty identity and a set one must read back.
    const struct {
        LinkShowState show_state;
        const char16_t* application_id;
    } cases[] = {
        {LinkShowState::Normal, u""},
        {LinkShowState::Maximized, u"Quorvane.Contract.Tool"},
        {LinkShowState::Minimized, u""},
    };
    // The comma and the accented letter in the name check that such file names survive a save and
    // a load.
    const Text path = workspace.folder + u"Program, with \u00E9.lnk";
    for (const auto& row : cases) {
        check.SetContext(Show(row.show_state));
        ShellLink link;
        link.target = target;
        // The quoted pair checks that arguments with spaces and quotes read back unchanged.
        link.arguments = u"/mode \"two words\" -x";
        link.working_folder = workspace.folder + u"work folder";
        link.description = u"Starts the program \u20AC";
        link.icon_file = target;
        link.icon_index = 2;
        link.show_state = row.show_state;
        link.application_id = row.application_id;
        // The second and third saves replace the file of the first.
        if (!check.Succeeded(links.Save(path, link), "save")) continue;
        const Result<ShellLink> loaded = links.Load(path);
        if (!check.Succeeded(loaded, "load")) continue;
        if (workspace.wine) {
            // Wine's link object keeps neither the show state nor the property store's
            // application identity in the file.
            link.show_state = loaded->show_state;
            link.application_id = loaded->application_id;
        }
        // The whole-value comparison decides the outcome, and the field checks below name
        // whichever field differs.
        check.Check(*loaded == link, "the link reads back as saved");
        {
            check.Equal(loaded->target, link.target, "target");
            check.Equal(loaded->arguments, link.arguments, "arguments");
            check.Equal(loaded->working_folder, link.working_folder, "working folder");
            check.Equal(loaded->description, link.description, "description");
            check.Equal(loaded->icon_file, link.icon_file, "icon file");
            check.Equal(loaded->icon_index, link.icon_index, "icon index");
            check.Equal(loaded->show_state, link.show_state, "show state");
            check.Equal(loaded->application_id, link.application_id, "application identity");
        }
    }
    // Clearing the context keeps the later checks from being labelled with the last show state.
    check.SetContext("");
    check.Check(files.FileExists(path), "the link is a file");
    // The link is removed through the file system, which shows a saved link is an ordinary file.
    check.Succeeded(files.DeleteFile(path), "a link is deleted as a file");
}

void LinksFailWhereNoFileCanBe(Workspace& workspace, Checker& check) {
    ShellLinks& links = workspace.platform.shell_links;
    ShellLink link;
    link.target = workspace.folder + u"program.exe";
    // Saving into a folder that does not exist must report kPathNotFound, not kFileNotFound.
    check.FailsWith(links.Save(workspace.folder + u"missing folder\\x.lnk", link), system_error::kPathNotFound,
                    "save into a missing folder");
    check.FailsWith(links.Load(workspace.folder + u"missing.lnk"), system_error::kFileNotFound, "load a missing link");
    // A failed save must not leave a partial file behind.
    check.Check(!workspace.platform.files.FileExists(workspace.folder + u"missing folder\\x.lnk"), "nothing written");
}

// ---- services ----

Text ServiceName(Workspace& workspace, const char16_t* suffix) {
    // Unique per contract: the workspace key ends with the contract's name.
    const Text& key = workspace.key;
    // The name is the fixed prefix, then the suffix, then only the ASCII letters of the key's last
    // backslash-separated part, so dots and digits are dropped. A key with no backslash gives npos
    // + 1 = 0, and then the whole key is used.
    Text name = u"QuorvaneContract" + Text(suffix);
    for (char16_t c : key.substr(key.find_last_of(u'\\') + 1))
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) name += c;
    return name;
}

// Every step ignores its result, so this can run both on a service left by an earlier aborted run
// and on one that never existed. It runs before each Create, so that Create does not fail with
// kServiceExists.
void RemoveService(ServiceManager& services, const Text& name) {
    IgnoreResult(services.Control(name, ServiceControl::Stop), "a service that never ran needs no stop");
    IgnoreResult(services.WaitWhile(name, ServiceState::StopPending, 100, 10000), "deleted anyway");
    IgnoreResult(services.Delete(name), "absent when the contract removed it itself");
}

void ServicesAreCreatedConfiguredAndDeleted(Workspace& workspace, Checker& check) {
    ServiceManager& services = workspace.platform.services;
    ServiceConfig config;
    config.name = ServiceName(workspace, u"Config");
    config.display_name = u"Quorvane contract service \u00E9";
    config.type = service_type::kOwnProcess;
    config.start_type = ServiceStartType::OnDemand;
    config.error_control = ServiceErrorControl::Ignore;
    // The program does not exist. This contract only configures the service and never starts it.
    config.binary_path = u"\"" + workspace.folder + u"no service here.exe\" -run";
    config.dependencies = {u"QuorvaneContractDependencyA", u"QuorvaneContractDependencyB"};
    RemoveService(services, config.name);
    if (!check.Succeeded(services.Create(config, u""), "create")) return;
    // Create gets an empty second argument, and the read-back configuration is expected to report
    // LocalSystem as its account.
    ServiceConfig expected = config;
    expected.account = u"LocalSystem";
    const Result<ServiceConfig> read = services.QueryConfig(config.name);
    if (check.Succeeded(read, "query the configuration")) {
        check.Equal(read->display_name, expected.display_name, "display name");
        check.Equal(read->type, expected.type, "type");
        check.Equal(read->start_type, expected.start_type, "start type");
        check.Equal(read->error_control, expected.error_control, "error control");
        check.Equal(read->binary_path, expected.binary_path, "binary path");
        // Wine's manager does not report the dependencies it was given.
        if (!workspace.wine) check.Equal(read->dependencies, expected.dependencies, "dependencies");
        check.Equal(read->account, expected.account, "account");
    }
    // A second Create with the same name must fail with kServiceExists.
    check.FailsWith(services.Create(config, u""), system_error::kServiceExists, "create it again");
    check.Succeeded(services.ChangeStartType(config.name, ServiceStartType::Disabled), "disable");
    const Result<ServiceConfig> disabled = services.QueryConfig(config.name);
    if (check.Succeeded(disabled, "query again"))
        check.Equal(disabled->start_type, ServiceStartType::Disabled, "the new start type");
    // The fallback value is the opposite of the expected one, so a failed query fails the check
    // instead of passing it.
    check.Equal(services.QueryState(config.name).value_or(ServiceState::Running), ServiceState::Stopped,
                "a new service is stopped");
    check.FailsWith(services.Control(config.name, ServiceControl::Stop), system_error::kServiceNotActive,
                    "stop a stopped service");
    check.Succeeded(services.Delete(config.name), "delete");
    // Once deleted, a service with no open handles must be gone at once, and so must its
    // configuration.
    check.FailsWith(services.QueryState(config.name), system_error::kServiceDoesNotExist,
                    "a deleted service without open handles is gone");
    check.FailsWith(services.QueryConfig(config.name), system_error::kServiceDoesNotExist, "its configuration too");
    check.FailsWith(services.Delete(config.name), system_error::kServiceDoesNotExist, "delete it again");
}

void ServicesStartPauseContinueAndStop(Workspace& workspace, Checker& check) {
    ServiceManager& services = workspace.platform.services;
    ServiceConfig config;
    config.name = ServiceName(workspace, u"Run");
    config.display_name = config.name;
    // workspace.service_program is a real service program, so this service can actually run, pause
    // and continue.
    config.binary_path = u"\"" + workspace.service_program + u"\"";
    RemoveService(services, config.name);
    if (!check.Succeeded(services.Create(config, u""), "create")) return;
    constexpr uint32_t kPoll = 100;
    constexpr uint32_t kTimeout = 30000;
    if (check.Succeeded(services.Start(config.name, {u"first", u"second argument"}), "start")) {
        // The wait returns the first state that is not StartPending. The Stopped fallback keeps a
        // failed wait from counting as Running.
        check.Equal(services.WaitWhile(config.name, ServiceState::StartPending, kPoll, kTimeout).value_or(ServiceState::Stopped),
                    ServiceState::Running, "running after the start");
        check.FailsWith(services.Start(config.name, {}), system_error::kServiceAlreadyRunning, "start it again");
        // Control returns the service's new state. The wait happens only when that state is still
        // pending, so a service that pauses at once is accepted as well.
        const Result<ServiceState> pausing = services.Control(config.name, ServiceControl::Pause);
        if (check.Succeeded(pausing, "pause") && *pausing == ServiceState::PausePending)
            check.Equal(services.WaitWhile(config.name, ServiceState::PausePending, kPoll, kTimeout)
                            .value_or(ServiceState::Stopped),
                        ServiceState::Paused, "paused");
        // The state is queried again in either case, so a pause that returned a wrong state is
        // still caught.
        check.Equal(services.QueryState(config.name).value_or(ServiceState::Stopped), ServiceState::Paused, "paused");
        const Result<ServiceState> continuing = services.Control(config.name, ServiceControl::Continue);
        if (check.Succeeded(continuing, "continue") && *continuing == ServiceState::ContinuePending)
            check.Equal(services.WaitWhile(config.name, ServiceState::ContinuePending, kPoll, kTimeout)
                            .value_or(ServiceState::Stopped),
                        ServiceState::Running, "running again");
        check.Equal(services.QueryState(config.name).value_or(ServiceState::Stopped), ServiceState::Running,
                    "running again");
        check.Succeeded(services.Control(config.name, ServiceControl::Stop), "stop");
        // The Running fallback makes a failed wait count as not stopped.
        check.Equal(services.WaitWhile(config.name, ServiceState::StopPending, kPoll, kTimeout)
                        .value_or(ServiceState::Running),
                    ServiceState::Stopped, "stopped");
    }
    check.Succeeded(services.Delete(config.name), "delete");
    check.FailsWith(services.QueryState(config.name), system_error::kServiceDoesNotExist, "gone");

    // A service whose program does not exist cannot start.
    config.name = ServiceName(workspace, u"Missing");
    // The second service's program path does not exist, so Start must fail with kFileNotFound and
    // the state must stay Stopped.
    config.binary_path = u"\"" + workspace.folder + u"missing.exe\"";
    RemoveService(services, config.name);
    if (check.Succeeded(services.Create(config, u""), "create the second")) {
        check.FailsWith(services.Start(config.name, {}), system_error::kFileNotFound, "start a missing program");
        check.Equal(services.QueryState(config.name).value_or(ServiceState::Running), ServiceState::Stopped,
                    "still stopped");
        check.Succeeded(services.Delete(config.name), "delete the second");
    }
    // This name is never created, so Start must report kServiceDoesNotExist.
    check.FailsWith(services.Start(ServiceName(workspace, u"Absent"), {}), system_error::kServiceDoesNotExist,
                    "start a service that does not exist");
}

// ---- ODBC installer ----

constexpr char16_t kDriversKey[] = u"SOFTWARE\\ODBC\\ODBCINST.INI";

void OdbcDriversAreCountedAndRemovedWithTheirLastUse(Workspace& workspace, Checker& check) {
    OdbcInstaller& odbc = workspace.platform.odbc;
    Registry& registry = workspace.platform.registry;
    // A 32-bit process registers drivers in the 32-bit view.
    const RegistryView view = RegistryView::Bits32;
    const Text driver = u"Quorvane Contract Driver";
    const Text key = Text(kDriversKey) + u"\\" + driver;
    // The folder is passed without its trailing backslash. For a folder C:\ws,
    // "Driver=qcdriver.dll" must then be registered as C:\ws\qcdriver.dll.
    const Text folder = workspace.folder.substr(0, workspace.folder.size() - 1);
    const std::vector<Text> attributes = {u"Driver=qcdriver.dll", u"Setup=qcsetup.dll", u"APILevel=1"};
    // Removing a leftover registration first lets the usage count start at 1.
    IgnoreResult(registry.DeleteKeyTree(view, RegistryRoot::LocalMachine, key), "absent at the start");

    const Result<InstalledDriver> first = odbc.InstallDriver(driver, attributes, folder);
    if (!check.Succeeded(first, "install")) return;
    check.Equal(first->usage_count, 1u, "first use");
    check.Equal(ReadRegistryText(registry, view, RegistryRoot::LocalMachine, key, u"Driver").value_or(u"?"),
                folder + u"\\qcdriver.dll", "the driver file is registered with its folder");
    check.Equal(ReadRegistryText(registry, view, RegistryRoot::LocalMachine, key, u"Setup").value_or(u"?"),
                folder + u"\\qcsetup.dll", "the setup file too");
    check.Equal(ReadRegistryText(registry, view, RegistryRoot::LocalMachine, key, u"APILevel").value_or(u"?"),
                Text(u"1"), "another attribute as given");
    // Each installed driver must also appear under the ODBC Drivers key with the value
    // "Installed".
    check.Equal(ReadRegistryText(registry, view, RegistryRoot::LocalMachine, Text(kDriversKey) + u"\\ODBC Drivers",
                                 driver)
                    .value_or(u"?"),
                Text(u"Installed"), "listed among the drivers");
    // Installing the same driver again must raise its usage count to 2 without failing.
    const Result<InstalledDriver> second = odbc.InstallDriver(driver, attributes, folder);
    if (check.Succeeded(second, "install again")) check.Equal(second->usage_count, 2u, "second use");

    // RemoveDriver returns the uses left. The fallback 99 cannot be a real count here, so a
    // failure shows up as a mismatch.
    check.Equal(odbc.RemoveDriver(driver, false).value_or(99), 1u, "one use left");
    check.Succeeded(registry.ProbeKey(view, RegistryRoot::LocalMachine, key), "still registered");
    check.Equal(odbc.RemoveDriver(driver, false).value_or(99), 0u, "no use left");
    // When the count reaches zero, both the driver's key and its list entry must be gone, which
    // the registry reports as kFileNotFound.
    check.FailsWith(registry.ProbeKey(view, RegistryRoot::LocalMachine, key), system_error::kFileNotFound,
                    "the registration went with the last use");
    check.FailsWith(registry.ReadValue(view, RegistryRoot::LocalMachine, Text(kDriversKey) + u"\\ODBC Drivers", driver),
                    system_error::kFileNotFound, "and the driver list entry");
    // This deletes only what an earlier failed check may have left.
    IgnoreResult(registry.DeleteKeyTree(view, RegistryRoot::LocalMachine, key), "left by a failed check");
}

void OdbcFailuresCarryTheInstallerCode(Workspace& workspace, Checker& check) {
    OdbcInstaller& odbc = workspace.platform.odbc;
    const Status added = odbc.ConfigureDataSource(DataSourceRequest::AddUser, u"Quorvane No Such Driver",
                                                  {u"DSN=Quorvane Contract Source"});
    // The failure must carry ErrorSource::OdbcInstaller, not a system error.
    check.Check(!added && added.error().source == ErrorSource::OdbcInstaller,
                "a data source for an unknown driver fails with an installer code");
    // The message is read only on failure, where added.error() holds a value.
    if (!added) check.Check(!added.error().message.empty(), "the installer's message comes along");
}

// ---- setting broadcast ----

void EnvironmentBroadcastReturnsInTime(Workspace& workspace, Checker& check) {
    SystemInfo& system = workspace.platform.system;
    const uint64_t before = system.TickCount();
    // The time-out given is 2000 ms, so either success or kTimeout is accepted.
    const Status sent = workspace.platform.broadcasts.BroadcastEnvironmentChange(2000);
    const uint64_t took = system.TickCount() - before;
    check.Check(sent.ok() || sent.code() == system_error::kTimeout, "the broadcast is sent or times out");
    // The bound of 4000 ms is twice the time-out, which leaves room for scheduling delays.
    check.Check(took < 4000, "it returns within its time-out (took " + std::to_string(took) + " ms)");
}

// ---- assembly cache ----

// Wherever the cache is (or is missing), a file without an assembly manifest does not
// get into it.
void FilesThatAreNoAssembliesStayOut(Workspace& workspace, Checker& check) {
    const Text file = workspace.folder + u"not an assembly.dll";
    // The file starts with the PE signature bytes but has no assembly manifest.
    check.Succeeded(workspace.platform.files.WriteWholeFile(file, "MZ but nothing more"), "write the file");
    check.Check(!workspace.platform.assemblies.Install(file, u"{3F2C6A1E-0000-4000-8000-000000000001}", false),
                "installing it fails");
}

void PinsNeedAnExistingLink(Workspace& workspace, Checker& check) {
    ShellLinks& links = workspace.platform.shell_links;
    // This check comes before the Wine return, so even Wine must report kFileNotFound for a
    // missing link.
    check.FailsWith(links.ChangePin(workspace.folder + u"missing.lnk", PinSurface::Taskbar, true),
                    system_error::kFileNotFound, "pin a missing link");
    // Wine's shell has no taskbar or start menu that keeps pins, and no pin verbs.
    if (workspace.wine) return;
    const Text path = workspace.folder + u"Pinned.lnk";
    ShellLink link;
    // The link targets the running program, so its target surely exists.
    link.target = workspace.platform.system.ExecutablePath();
    if (!check.Succeeded(links.Save(path, link), "save")) return;
    // The pin is taken away again so the contract leaves no lasting pin behind.
    check.Succeeded(links.ChangePin(path, PinSurface::Taskbar, true), "pin to the taskbar");
    check.Succeeded(links.ChangePin(path, PinSurface::Taskbar, false), "take the pin away");
}

// The start-pin option goes into the link's property store; the link's own fields stay
// as they were saved.
void StartPinOptionKeepsTheLink(Workspace& workspace, Checker& check) {
    ShellLinks& links = workspace.platform.shell_links;
    // Setting the option on a link that does not exist must fail with kFileNotFound.
    check.FailsWith(links.SetStartPinOption(workspace.folder + u"missing.lnk", kStartPinNoPinOnInstall),
                    system_error::kFileNotFound, "a missing link");
    const Text path = workspace.folder + u"Start.lnk";
    ShellLink link;
    link.target = workspace.folder + u"program.exe";
    link.arguments = u"/start";
    link.description = u"Starts the program";
    if (!check.Succeeded(links.Save(path, link), "save")) return;
    check.Succeeded(links.SetStartPinOption(path, kStartPinNoPinOnInstall), "set the start-pin option");
    const Result<ShellLink> loaded = links.Load(path);
    if (!check.Succeeded(loaded, "load")) return;
    if (workspace.wine) link.show_state = loaded->show_state;  // Wine keeps no show state
    // The whole value is compared, so any field the option changed would fail this check.
    check.Check(*loaded == link, "the link keeps its fields");
}

// ---- owners and access lists ----

enum class Kept { Everything, EntriesOnly, Nothing };

// With Kept::Nothing, the read and the parse only have to succeed. EntriesOnly also compares the
// owner and the entries. Everything adds the protected flag.
void CheckDescriptor(Checker& check, const Result<Text>& read, const SecurityDescriptorParts& written,
                     std::string_view what, Kept kept) {
    if (!check.Succeeded(read, std::string("read ") + std::string(what))) return;
    const Result<SecurityDescriptorParts> parts = ParseSecurityDescriptor(*read);
    if (!check.Succeeded(parts, std::string("parse ") + std::string(what) + " " + ToUtf8(*read))) return;
    if (kept == Kept::Nothing) return;
    // The owner is compared only when one was written. The key's list is built without an owner,
    // so its owner is never compared.
    if (!written.owner.empty()) check.Equal(parts->owner, written.owner, std::string(what) + ": owner");
    if (kept == Kept::Everything)
        check.Equal(parts->Protected(), written.Protected(), std::string(what) + ": protected");
    check.Equal(parts->entries, written.entries, std::string(what) + ": entries");
}

void OwnersAndAccessListsReadBackAsWritten(Workspace& workspace, Checker& check) {
    // Wine keeps a file's access list only where the host file system stores extended
    // attributes, and drops the protection flag of every list it keeps.
    const Kept file_kept = workspace.wine ? Kept::Nothing : Kept::Everything;
    const Kept key_kept = workspace.wine ? Kept::EntriesOnly : Kept::Everything;
    AccessControl& security = workspace.platform.security;
    FileSystem& files = workspace.platform.files;
    Registry& registry = workspace.platform.registry;
    const Result<Text> account = security.CurrentAccount();
    if (!check.Succeeded(account, "the current account")) return;
    // The current account comes back as security identifier text, and the access lists below are
    // built for it.
    check.Check(account->starts_with(u"S-1-"), "a security identifier: " + ToUtf8(*account));

    const Text file = workspace.folder + u"secured.txt";
    const Text folder = workspace.folder + u"secured folder";
    check.Succeeded(files.WriteWholeFile(file, "x"), "write the file");
    check.Succeeded(files.CreateFolder(folder), "create the folder");

    // The file's list has two allow entries with no inheritance, and it is owned by the current
    // account.
    const SecurityDescriptorParts file_parts = AccessListBuilder(true)
                                                   .Allow(u"SY", access_rights::kFileAll, access_inheritance::kNone)
                                                   .Allow(*account, access_rights::kFileAll, access_inheritance::kNone)
                                                   .Build(*account);
    check.Succeeded(security.WriteFileSecurity(file, FormatSecurityDescriptor(file_parts)), "write the file's");
    CheckDescriptor(check, security.ReadFileSecurity(file), file_parts, "the file's", file_kept);

    // The folder uses the fixed administrators-only descriptor, which is parsed once so it can be
    // compared after the read-back.
    const Result<SecurityDescriptorParts> folder_parts =
        ParseSecurityDescriptor(AdministratorsOnlyWriteFolderDescriptor());
    if (check.Succeeded(folder_parts, "the administrators-only list")) {
        check.Succeeded(security.WriteFileSecurity(folder, AdministratorsOnlyWriteFolderDescriptor()),
                        "write the folder's");
        CheckDescriptor(check, security.ReadFileSecurity(folder), *folder_parts, "the folder's", file_kept);
    }

    // The key is created in the current user's 32-bit view under the workspace key, the same place
    // the key security is written and read.
    check.Succeeded(registry.CreateKey(RegistryView::Bits32, RegistryRoot::CurrentUser, workspace.key), "create the key");
    // The key's entries carry subkey inheritance and, unlike the file's, have no owner.
    const SecurityDescriptorParts key_parts = AccessListBuilder(true)
                                                  .Allow(u"SY", access_rights::kKeyAll, access_inheritance::kSubkeys)
                                                  .Allow(*account, access_rights::kKeyAll, access_inheritance::kSubkeys)
                                                  .Build();
    check.Succeeded(security.WriteKeySecurity(RegistryView::Bits32, RegistryRoot::CurrentUser, workspace.key,
                                              FormatSecurityDescriptor(key_parts)),
                    "write the key's");
    CheckDescriptor(check, security.ReadKeySecurity(RegistryView::Bits32, RegistryRoot::CurrentUser, workspace.key),
                    key_parts, "the key's", key_kept);

    // A missing file and a missing key must both report kFileNotFound.
    check.FailsWith(security.ReadFileSecurity(workspace.folder + u"missing.txt"), system_error::kFileNotFound,
                    "a missing file");
    check.FailsWith(security.ReadKeySecurity(RegistryView::Bits32, RegistryRoot::CurrentUser, workspace.key + u"\\Missing"),
                    system_error::kFileNotFound, "a missing key");
    // Text that does not parse as a descriptor must be refused rather than written.
    check.Check(!security.WriteFileSecurity(file, u"D:(nonsense"), "text that is no descriptor is refused");
}

void SecuredFoldersAreMadeWithTheirList(Workspace& workspace, Checker& check) {
    AccessControl& security = workspace.platform.security;
    FileSystem& files = workspace.platform.files;
    const Text folder = workspace.folder + u"cache";
    // If the secured folder cannot be created, none of the checks below can run.
    if (!check.Succeeded(security.CreateSecuredFolder(folder, AdministratorsOnlyWriteFolderDescriptor()), "create"))
        return;
    check.Check(files.FolderExists(folder), "the folder exists");
    const Result<SecurityDescriptorParts> wanted = ParseSecurityDescriptor(AdministratorsOnlyWriteFolderDescriptor());
    // Wine keeps a file's access list only where the host file system stores extended
    // attributes: the list the folder was made with is not enforced there.
    if (check.Succeeded(wanted, "the administrators-only list"))
        CheckDescriptor(check, security.ReadFileSecurity(folder), *wanted, "the folder's",
                        workspace.wine ? Kept::Nothing : Kept::Everything);
    // Creating the folder a second time must fail with kAlreadyExists.
    check.FailsWith(security.CreateSecuredFolder(folder, AdministratorsOnlyWriteFolderDescriptor()),
                    system_error::kAlreadyExists, "a folder that exists");
    // A missing parent must fail with kPathNotFound; no parent folders are created.
    check.FailsWith(security.CreateSecuredFolder(workspace.folder + u"missing\\cache", AdministratorsOnlyWriteFolderDescriptor()),
                    system_error::kPathNotFound, "a missing parent");
    check.Check(!security.CreateSecuredFolder(workspace.folder + u"other", u"D:(nonsense"),
                "text that is no descriptor is refused");
    // The descriptor is refused before any folder is made, so the failed call must leave nothing
    // behind.
    check.Check(!files.FolderExists(workspace.folder + u"other"), "and no folder made");
    // Let the workspace go again: the owner may change the list back.
    check.Succeeded(security.WriteFileSecurity(folder, u"D:(A;OICI;FA;;;WD)"), "open the folder again");
    // Removal must succeed, which also shows that reopening the list really gave the workspace
    // access again.
    check.Succeeded(files.RemoveEmptyFolder(folder), "remove the folder");
}

}  // namespace

// Each name is the port under test, then a dot and the contract; ServiceName keeps only the name's
// letters.
std::vector<Contract> ConfigurationContracts() {
    return {
        {"ShellLinks.LinksReadBackAsSaved", LinksReadBackAsSaved},
        {"ShellLinks.LinksFailWhereNoFileCanBe", LinksFailWhereNoFileCanBe},
        {"ShellLinks.PinsNeedAnExistingLink", PinsNeedAnExistingLink},
        {"ShellLinks.StartPinOptionKeepsTheLink", StartPinOptionKeepsTheLink},
        {"ServiceManager.ServicesAreCreatedConfiguredAndDeleted", ServicesAreCreatedConfiguredAndDeleted},
        {"ServiceManager.ServicesStartPauseContinueAndStop", ServicesStartPauseContinueAndStop},
        {"OdbcInstaller.DriversAreCountedAndRemovedWithTheirLastUse", OdbcDriversAreCountedAndRemovedWithTheirLastUse},
        {"OdbcInstaller.FailuresCarryTheInstallerCode", OdbcFailuresCarryTheInstallerCode},
        {"SettingBroadcast.EnvironmentBroadcastReturnsInTime", EnvironmentBroadcastReturnsInTime},
        {"AccessControl.OwnersAndAccessListsReadBackAsWritten", OwnersAndAccessListsReadBackAsWritten},
        {"AccessControl.SecuredFoldersAreMadeWithTheirList", SecuredFoldersAreMadeWithTheirList},
        {"AssemblyCache.FilesThatAreNoAssembliesStayOut", FilesThatAreNoAssembliesStayOut},
    };
}

}  // namespace zev::contract
