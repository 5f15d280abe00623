#include "interpreter/system_queries.h"

namespace zev {

namespace {

constexpr char16_t kNewline[] = u"$NEWLINE$";

std::optional<RegistryRoot> RootOfNumber(int64_t number) {
    switch (number) {
        case 0: return RegistryRoot::ClassesRoot;
        case 1: return RegistryRoot::CurrentUser;
        case 2: return RegistryRoot::LocalMachine;
        case 3: return RegistryRoot::Users;
        case 4: return RegistryRoot::CurrentConfig;
        default: return std::nullopt;
    }
}

// The registry a query addresses: this computer's, or another's for HKLM and HKU.
struct OpenedRegistry {
    Registry* registry = nullptr;
    std::unique_ptr<Registry> remote;
};

Result<OpenedRegistry> Connect(Registry& registry, const RegistryQuery& query, RegistryRoot root) {
    OpenedRegistry opened{&registry, nullptr};
    if (query.computer.empty() || (root != RegistryRoot::LocalMachine && root != RegistryRoot::Users)) return opened;
    const Text computer = query.computer.starts_with(u"\\\\") ? query.computer : u"\\\\" + query.computer;
    Result<std::unique_ptr<Registry>> remote = registry.ConnectRemote(computer);
    if (!remote) return remote.error();
    opened.remote = std::move(*remote);
    opened.registry = opened.remote.get();
    return opened;
}

Text ValueForScript(const RegistryValue& value) {
    switch (value.type) {
        case RegistryType::String:
        case RegistryType::ExpandString:
            return value.AsText();
        case RegistryType::Dword:
            return FromInt(static_cast<int32_t>(value.AsDword()));
        case RegistryType::Binary:
            return HexText(value.data);
        case RegistryType::MultiString: {
            Text joined;
            const std::vector<Text> strings = value.AsStrings();
            for (size_t i = 0; i < strings.size(); ++i) {
                if (i) joined += kNewline;
                joined += strings[i];
            }
            return joined;
        }
        default:
            return u"UNKNOWN$TYPE";
    }
}

Text RemoveFirstBackslashPair(TextView text) {
    Text result(text);
    const size_t pair = result.find(u"\\\\");
    if (pair != Text::npos) result.erase(pair, 2);
    return result;
}

// ---- folders ----

constexpr int32_t kNoFolder = -1;

enum class FolderKind : uint8_t {
    Shell,         // csidl, common_csidl
    BootFolder,
    CdRom,
    ProgramFiles,  // ProgramFilesDir or (common) CommonFilesDir in the script's view
    SystemFolder,
    WindowsFolder,
    QuickLaunch,
    WebRoot,
    Empty,
};

struct FolderRow {
    FolderKind kind;
    int32_t csidl = kNoFolder;
    int32_t common_csidl = kNoFolder;  // kNoFolder: the same folder with the common flag
};

constexpr FolderRow kFolders[] = {
    /* 0 */ {FolderKind::Shell, 32},
    /* 1 */ {FolderKind::Shell, 33},
    /* 2 */ {FolderKind::Shell, 5, 46},
    /* 3 */ {FolderKind::Shell, 6, 31},
    /* 4 */ {FolderKind::Shell, 13, 53},
    /* 5 */ {FolderKind::Shell, 39, 54},
    /* 6 */ {FolderKind::Shell, 14, 55},
    /* 7 */ {FolderKind::Shell, 19},
    /* 8 */ {FolderKind::Shell, 27},
    /* 9 */ {FolderKind::BootFolder},
    /* 10 */ {FolderKind::CdRom},
    /* 11 */ {FolderKind::Shell, 48, 47},
    /* 12 */ {FolderKind::Shell, 11, 22},
    /* 13 */ {FolderKind::Shell, 7, 24},
    /* 14 */ {FolderKind::Shell, 2, 23},
    /* 15 */ {FolderKind::Shell, 26, 35},
    /* 16 */ {FolderKind::Shell, 59},
    /* 17 */ {FolderKind::Shell, 0, 25},
    /* 18 */ {FolderKind::Shell, 20},
    /* 19 */ {FolderKind::Shell, 40, 62},
    /* 20 */ {FolderKind::ProgramFiles},
    /* 21 */ {FolderKind::Shell, 8},
    /* 22 */ {FolderKind::Shell, 9},
    /* 23 */ {FolderKind::SystemFolder},
    /* 24 */ {FolderKind::Shell, 21},
    /* 25 */ {FolderKind::WindowsFolder},
    /* 26 */ {FolderKind::QuickLaunch},
    /* 27 */ {FolderKind::WebRoot},
    /* 28 */ {FolderKind::Shell, 28},
    /* 29 */ {FolderKind::Empty},
};

Text ReadText(FolderSources& sources, RegistryRoot root, TextView key, TextView name) {
    return ReadRegistryText(sources.registry, sources.view, root, key, name).value_or(Text());
}

Text BeforeComma(TextView text) {
    return Text(text.substr(0, text.find(u',')));
}

Text WebRoot(FolderSources& sources) {
    const Text configured =
        ReadText(sources, RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\InetStp", u"PathWWWRoot");
    const Text expanded = sources.system.ExpandEnvironmentText(configured);
    if (!expanded.empty()) return expanded;
    constexpr char16_t kRoots[] = u"SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots\\";
    const Text root = BeforeComma(ReadText(sources, RegistryRoot::LocalMachine, kRoots, u"/"));
    if (!root.empty()) return root;
    return BeforeComma(ReadText(sources, RegistryRoot::LocalMachine, kRoots, u"/,"));
}

Text RawFolder(FolderSources& sources, const FolderRow& row, bool common) {
    MachineQueries& machine = sources.machine;
    switch (row.kind) {
        case FolderKind::Shell:
            return machine.SpecialFolder(common && row.common_csidl != kNoFolder ? row.common_csidl : row.csidl);
        case FolderKind::BootFolder:
            return ReadText(sources, RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
                            u"BootDir");
        case FolderKind::CdRom:
            return machine.FirstCdRomDrive();
        case FolderKind::ProgramFiles:
            return ReadText(sources, RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                            common ? u"CommonFilesDir" : u"ProgramFilesDir");
        case FolderKind::SystemFolder:
            if (sources.system.Is64BitWindows() && !sources.script_64_bit) {
                const Text wow64 = machine.Wow64SystemFolder();
                if (!wow64.empty()) return wow64;
            }
            return machine.SystemFolder();
        case FolderKind::WindowsFolder:
            return machine.WindowsFolder();
        case FolderKind::QuickLaunch: {
            const Text application_data = ReadText(
                sources, RegistryRoot::CurrentUser,
                u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", u"AppData");
            if (application_data.empty()) return Text();
            return WithTrailingBackslash(application_data) + u"Microsoft\\Internet Explorer\\Quick Launch\\";
        }
        case FolderKind::WebRoot:
            return WebRoot(sources);
        case FolderKind::Empty:
            return Text();
    }
    return Text();
}

}  // namespace

Text ReadRegistryForScript(Registry& registry, const RegistryQuery& query, TextView value_name) {
    const std::optional<RegistryRoot> root = RootOfNumber(query.root_number);
    if (!root) return u"NO$KEY";
    Result<OpenedRegistry> opened = Connect(registry, query, *root);
    if (!opened) return u"NO$COMPUTER";
    Registry& target = *opened->registry;
    if (!target.ProbeKey(query.view, *root, query.key)) return u"NO$KEY";
    const Result<RegistryValue> value = target.ReadValue(query.view, *root, query.key, value_name);
    if (!value) return value.error().NotFound() ? u"NO$VALUE" : u"READ$ERROR";
    return ValueForScript(*value);
}

bool IsRegistryToken(TextView value) {
    static constexpr const char16_t* kTokens[] = {u"READ$ERROR",   u"NO$KEY",       u"NO$VALUE",
                                                  u"UNKNOWN$TYPE", u"BINARY$VALUE", u"NO$COMPUTER"};
    for (const char16_t* token : kTokens)
        if (value == token) return true;
    return false;
}

std::vector<Text> ListRegistryForScript(Registry& registry, const RegistryQuery& query, bool subkeys) {
    const std::optional<RegistryRoot> root = RootOfNumber(query.root_number);
    if (!root) return {};
    Result<OpenedRegistry> opened = Connect(registry, query, *root);
    if (!opened) return {};
    Registry& target = *opened->registry;
    Result<std::vector<Text>> names = subkeys ? target.ListSubkeys(query.view, *root, query.key)
                                              : target.ListValues(query.view, *root, query.key);
    if (!names) return {};
    if (!subkeys)
        for (Text& name : *names)
            if (name.empty()) name = u"(Default)";
    return std::move(*names);
}

Text FolderLocation(FolderSources& sources, int64_t number, bool common) {
    if (number < 0 || number >= static_cast<int64_t>(std::size(kFolders))) return Text();
    const Text folder = RawFolder(sources, kFolders[number], common);
    return folder.empty() ? Text() : WithTrailingBackslash(folder);
}

std::optional<Processes::RunningProcess> FindRunningProcess(Processes& processes, TextView executable) {
    const Result<std::vector<Processes::RunningProcess>> running = processes.ListProcesses();
    if (!running) return std::nullopt;
    for (const Processes::RunningProcess& process : *running)
        if (EqualsNoCase(process.executable, executable)) return process;
    return std::nullopt;
}

Text ServiceStateName(uint32_t state) {
    static constexpr const char16_t* kStates[] = {u"STOPPED",          u"STARTING",      u"STOPPING", u"RUNNING",
                                                  u"CONTINUE_PENDING", u"PAUSE_PENDING", u"PAUSED"};
    if (state >= 1 && state <= 7) return kStates[state - 1];
    return u"NOTINSTALLED";
}

Text EnvironmentValue(SystemInfo& system, TextView name) {
    for (const Text& entry : system.EnvironmentEntries()) {
        const size_t equals = entry.find(u'=', 1);
        if (equals != Text::npos && EqualsNoCase(TextView(entry).substr(0, equals), name))
            return entry.substr(equals + 1);
    }
    return Text();
}

Text DirectoryPathOfDomain(TextView logon_server, TextView dns_domain) {
    return RemoveFirstBackslashPair(logon_server) + u"/DC=" + ReplaceAll(ToLower(dns_domain), u".", u",DC=");
}

Text DirectoryPath(TextView server, TextView base) {
    return RemoveFirstBackslashPair(server) + u"/" + Text(base);
}

}  // namespace zev
