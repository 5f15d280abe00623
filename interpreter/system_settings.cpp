/*
 * Answers the numbered system settings and the Windows version queries. SystemSetting checks the
 * number and indexes kSettings, whose row names a Fact and its parameters. Answer switches on that
 * fact and reads the machine, the registry, the file system or the system info held in
 * SettingSources, giving "TRUE"/"FALSE" through FromBool or a text. Every version test goes
 * through ReadWindowsVersion, which merges the machine's version record with a BuildLabEx registry
 * read, and VersionToken turns such a record into a script token. Nothing here caches between
 * calls.
 */
#include "interpreter/system_settings.h"

#include <array>

#include "interpreter/file_version.h"

namespace zev {

namespace {

// Read under HKLM. RegisteredText reads the owner and organization from this key on NT-family
// systems and from the next key otherwise; BuildLabEx is always read from this one.
constexpr char16_t kWindowsNtKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kWindowsKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Holds the MajorVersion and MinorVersion DWORDs that WebServerVersion combines.
constexpr char16_t kWebServerKey[] = u"SOFTWARE\\Microsoft\\InetStp";
// Its Version text is compared with the version text of the InternetExplorerAtLeast rows.
constexpr char16_t kInternetExplorerKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer";
// 4.10 build 2222 with the version in the build field's high word.
constexpr uint32_t kLastFirstEditionBuildField = 67766445;
// Passed to MachineQueries::SystemMetric as it stands; any nonzero answer counts as TRUE.
constexpr int32_t kTabletPcMetric = 86;
constexpr int32_t kMediaCenterMetric = 87;

// What a row of kSettings asks. Answer has one case per value, and several rows share a fact with
// different thresholds.
enum class Fact : uint8_t {
    Administrator,
    MemoryAtLeast,       // a: megabytes
    ScreenAtLeast,       // a x b pixels
    ColourBitsAtLeast,   // a: bits per pixel
    Windows9x,
    WindowsNt,
    VersionAtLeast,      // a.b and the extra condition
    ServicePackAtLeast,  // a
    LanguageId,
    LanguageName,
    RegisteredOwner,
    RegisteredOrganization,
    ShellAtLeast,             // version: shdocvw.dll's file version
    WebServerAtLeast,         // a: major x 10 + minor
    WebServerAccount,
    UserName,
    ComputerName,
    UserDomain,
    UserGroup,
    PixelsPerInch,
    Windows64,
    TabletPc,
    MediaCenter,
    ServerTest,
    Vmware,
    VirtualPc,
    InternetExplorerAtLeast,  // version
    PhysicalMachine,
    Architecture,
    Elevated,
    ScreenWidth,
    ScreenHeight,
    MemoryMegabytes,
    MicrosoftVirtualMachine,
    Processors,
    SolidStateTarget,
};

// Conditions of the version rows beyond "at least a.b".
enum class Extra : uint8_t {
    None,
    Server,
    ServerAfterFirstRelease,  // server, and above 6.0 or service pack 1 or later
    Update1Before64,          // the update-1 test unless the version is 6.4 or later
    ServerUpdate1Before64,
    LaterBuildBefore101,      // the build test unless the version is 10.1 or later
};

// The fact's numeric thresholds are a and b, with their meaning given by the enum comments. Extra
// narrows only VersionAtLeast rows, and version is set only on the shell and Internet Explorer
// rows.
struct SettingRow {
    Fact fact;
    uint32_t a = 0;
    uint32_t b = 0;
    Extra extra = Extra::None;
    const char16_t* version = nullptr;
};

// Indexed directly by setting number, so each row's leading comment is its setting. A row moved or
// inserted changes the answer of every later number, so new rows belong at the end.
constexpr SettingRow kSettings[] = {
    /* 0 */ {Fact::Administrator},
    /* 1 */ {Fact::MemoryAtLeast, 32},
    /* 2 */ {Fact::MemoryAtLeast, 64},
    /* 3 */ {Fact::MemoryAtLeast, 128},
    /* 4 */ {Fact::MemoryAtLeast, 256},
    /* 5 */ {Fact::MemoryAtLeast, 512},
    /* 6 */ {Fact::MemoryAtLeast, 1024},
    /* 7 */ {Fact::MemoryAtLeast, 2048},
    /* 8 */ {Fact::ScreenAtLeast, 800, 600},
    /* 9 */ {Fact::ScreenAtLeast, 1024, 768},
    /* 10 */ {Fact::ScreenAtLeast, 1280, 1024},
    /* 11 */ {Fact::ScreenAtLeast, 1600, 1200},
    /* 12 */ {Fact::ScreenAtLeast, 1920, 1440},
    /* 13 */ {Fact::ColourBitsAtLeast, 8},
    /* 14 */ {Fact::ColourBitsAtLeast, 16},
    /* 15 */ {Fact::ColourBitsAtLeast, 24},
    /* 16 */ {Fact::ColourBitsAtLeast, 32},
    /* 17 */ {Fact::Windows9x},
    /* 18 */ {Fact::WindowsNt},
    /* 19 */ {Fact::VersionAtLeast, 4, 0},
    /* 20 */ {Fact::VersionAtLeast, 4, 10},
    /* 21 */ {Fact::VersionAtLeast, 4, 11},
    /* 22 */ {Fact::VersionAtLeast, 4, 90},
    /* 23 */ {Fact::VersionAtLeast, 4, 0},
    /* 24 */ {Fact::VersionAtLeast, 5, 0},
    /* 25 */ {Fact::VersionAtLeast, 5, 1},
    /* 26 */ {Fact::VersionAtLeast, 5, 2, Extra::Server},
    /* 27 */ {Fact::ServicePackAtLeast, 1},
    /* 28 */ {Fact::ServicePackAtLeast, 2},
    /* 29 */ {Fact::ServicePackAtLeast, 3},
    /* 30 */ {Fact::ServicePackAtLeast, 4},
    /* 31 */ {Fact::ServicePackAtLeast, 5},
    /* 32 */ {Fact::ServicePackAtLeast, 6},
    /* 33 */ {Fact::LanguageId},
    /* 34 */ {Fact::LanguageName},
    /* 35 */ {Fact::RegisteredOwner},
    /* 36 */ {Fact::RegisteredOrganization},
    /* 37 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"6.0.2800.1106"},
    /* 38 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"6.0.2600.0"},
    /* 39 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.5.4807.2300"},
    /* 40 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.5.4522.1800"},
    /* 41 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.5.4134.100"},
    /* 42 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.0.3502.5400"},
    /* 43 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.0.3314.2100"},
    /* 44 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.0.2919.6307"},
    /* 45 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"5.0.2014.213"},
    /* 46 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.72.3612.1707"},
    /* 47 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.72.3110.3"},
    /* 48 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.72.2106.7"},
    /* 49 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.71.1712.5"},
    /* 50 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.70.1300.0"},
    /* 51 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.70.1215.0"},
    /* 52 */ {Fact::ShellAtLeast, 0, 0, Extra::None, u"4.70.1155.0"},
    /* 53 */ {Fact::WebServerAtLeast, 60},
    /* 54 */ {Fact::WebServerAtLeast, 51},
    /* 55 */ {Fact::WebServerAtLeast, 50},
    /* 56 */ {Fact::WebServerAtLeast, 40},
    /* 57 */ {Fact::WebServerAtLeast, 30},
    /* 58 */ {Fact::WebServerAtLeast, 20},
    /* 59 */ {Fact::WebServerAccount},
    /* 60 */ {Fact::UserName},
    /* 61 */ {Fact::ComputerName},
    /* 62 */ {Fact::UserDomain},
    /* 63 */ {Fact::UserGroup},
    /* 64 */ {Fact::PixelsPerInch},
    /* 65 */ {Fact::Windows64},
    /* 66 */ {Fact::TabletPc},
    /* 67 */ {Fact::MediaCenter},
    /* 68 */ {Fact::ServerTest},
    /* 69 */ {Fact::VersionAtLeast, 6, 0},
    /* 70 */ {Fact::Vmware},
    /* 71 */ {Fact::VirtualPc},
    /* 72 */ {Fact::InternetExplorerAtLeast, 0, 0, Extra::None, u"7.0.5730.11"},
    /* 73 */ {Fact::WebServerAtLeast, 70},
    /* 74 */ {Fact::PhysicalMachine},
    /* 75 */ {Fact::Architecture},
    /* 76 */ {Fact::VersionAtLeast, 6, 0, Extra::ServerAfterFirstRelease},
    /* 77 */ {Fact::Elevated},
    /* 78 */ {Fact::InternetExplorerAtLeast, 0, 0, Extra::None, u"8.0.6001.18702"},
    /* 79 */ {Fact::VersionAtLeast, 6, 1},
    /* 80 */ {Fact::WebServerAtLeast, 75},
    /* 81 */ {Fact::VersionAtLeast, 6, 1, Extra::Server},
    /* 82 */ {Fact::ScreenWidth},
    /* 83 */ {Fact::ScreenHeight},
    /* 84 */ {Fact::MemoryMegabytes},
    /* 85 */ {Fact::InternetExplorerAtLeast, 0, 0, Extra::None, u"9.0.8112.16421"},
    /* 86 */ {Fact::InternetExplorerAtLeast, 0, 0, Extra::None, u"9.10.8102.0"},
    /* 87 */ {Fact::VersionAtLeast, 6, 2},
    /* 88 */ {Fact::VersionAtLeast, 6, 2, Extra::Server},
    /* 89 */ {Fact::WebServerAtLeast, 80},
    /* 90 */ {Fact::MicrosoftVirtualMachine},
    /* 91 */ {Fact::Processors},
    /* 92 */ {Fact::VersionAtLeast, 6, 3},
    /* 93 */ {Fact::VersionAtLeast, 6, 3, Extra::Server},
    /* 94 */ {Fact::InternetExplorerAtLeast, 0, 0, Extra::None, u"9.11.9431.0"},
    /* 95 */ {Fact::VersionAtLeast, 6, 3, Extra::Update1Before64},
    /* 96 */ {Fact::SolidStateTarget},
    /* 97 */ {Fact::VersionAtLeast, 6, 3, Extra::ServerUpdate1Before64},
    /* 98 */ {Fact::VersionAtLeast, 6, 4},
    /* 99 */ {Fact::VersionAtLeast, 6, 4, Extra::Server},
    /* 100 */ {Fact::VersionAtLeast, 6, 4, Extra::LaterBuildBefore101},
};
// Keeps the table and kLastSystemSetting in step, so the bounds check in SystemSetting covers
// exactly these rows.
static_assert(std::size(kSettings) == kLastSystemSetting + 1, "one row per setting number");

// A 6.0 server with service pack 0 fails ServerAfterFirstRelease and one with service pack 1
// passes. A 6.1 server passes whatever its service pack.
bool MeetsExtra(const WindowsVersion& version, Extra extra) {
    switch (extra) {
        case Extra::None:
            return true;
        case Extra::Server:
            return version.server;
        case Extra::ServerAfterFirstRelease:
            return version.server && (version.AtLeast(6, 1) || version.service_pack >= 1);
        // 6.3 without update1 fails; 6.4 and later pass without looking at update1.
        case Extra::Update1Before64:
            return version.AtLeast(6, 4) || version.update1;
        case Extra::ServerUpdate1Before64:
            return version.server && (version.AtLeast(6, 4) || version.update1);
        // With row 100's 6.4, 10.0 build 10240 fails and 10.0 build 10586 passes through
        // LaterBuild. 10.1 passes on the version alone.
        case Extra::LaterBuildBefore101:
            return version.AtLeast(10, 1) || version.LaterBuild();
    }
    // Reached only for a value outside the enum.
    return false;
}

// Both texts go through ParseVersionText and are compared as parsed versions, not as strings.
bool VersionAtLeast(TextView actual, TextView required) {
    return ParseVersionText(actual) >= ParseVersionText(required);
}

// The web server's MajorVersion x 10 + MinorVersion; nothing when either is missing.
std::optional<uint32_t> WebServerVersion(SettingSources& sources) {
    const Result<uint32_t> major =
        ReadRegistryDword(sources.registry, sources.view, RegistryRoot::LocalMachine, kWebServerKey, u"MajorVersion");
    const Result<uint32_t> minor =
        ReadRegistryDword(sources.registry, sources.view, RegistryRoot::LocalMachine, kWebServerKey, u"MinorVersion");
    if (!major || !minor) return std::nullopt;
    // MajorVersion 7 and MinorVersion 5 give 75, which passes setting 80 (75) and fails setting 89
    // (80).
    return *major * 10 + *minor;
}

// A missing or unreadable value gives the empty text.
Text RegisteredText(SettingSources& sources, const WindowsVersion& version, TextView name) {
    const Result<Text> text = ReadRegistryText(sources.registry, sources.view, RegistryRoot::LocalMachine,
                                               version.nt_family ? kWindowsNtKey : kWindowsKey, name);
    return text.value_or(Text());
}

// The system folder, with a trailing backslash, followed by the file name.
Text SystemFile(SettingSources& sources, TextView name) {
    return WithTrailingBackslash(sources.machine.SystemFolder()) + Text(name);
}

// The language reported for winver.exe in the system folder. When it cannot be read, settings 33
// and 34 answer the empty text.
std::optional<uint32_t> WindowsLanguage(SettingSources& sources) {
    const Result<uint32_t> language = sources.machine.FileLanguage(SystemFile(sources, u"winver.exe"));
    if (!language) return std::nullopt;
    return *language;
}

// Lower-cased so the Contains checks in Answer match regardless of case. When the board text is
// unavailable the result is empty and contains neither word.
Text BaseBoard(SettingSources& sources) {
    return ToLower(sources.machine.BaseBoardText().value_or(Text()));
}

// Plain, case-sensitive substring search.
bool Contains(TextView text, TextView part) {
    return text.find(part) != TextView::npos;
}

Text Answer(SettingSources& sources, const SettingRow& row) {
    MachineQueries& machine = sources.machine;
    // Rereads the version on each call, so only the cases that need it pay for the machine and
    // registry queries.
    auto version = [&] { return ReadWindowsVersion(machine, sources.registry, sources.view); };
    switch (row.fact) {
        case Fact::Administrator:
            // Always TRUE on the 9x family. On NT it depends on the token holding the
            // Administrators group.
            return FromBool(!version().nt_family || machine.TokenHolds(TokenGroup::Administrators));
        case Fact::MemoryAtLeast:
            // The threshold is two megabytes under the row's figure: for row 1 (32) the legacy
            // figure must reach 30 x 1024 x 1024 = 31457280 bytes.
            return FromBool(machine.PhysicalMemoryLegacy() >= uint64_t{row.a - 2} * 1024 * 1024);
        case Fact::ScreenAtLeast: {
            const MachineQueries::Screen screen = machine.ScreenFacts();
            const int64_t w = screen.width, h = screen.height;
            // Either orientation counts. A 768 x 1024 screen passes setting 9 (1024 x 768) because
            // its height reaches 1024 and its width 768.
            return FromBool((w >= row.a && h >= row.b) || (h >= row.a && w >= row.b));
        }
        case Fact::ColourBitsAtLeast:
            return FromBool(machine.ScreenFacts().bits_per_pixel >= static_cast<int32_t>(row.a));
        case Fact::Windows9x:
            return FromBool(!version().nt_family);
        case Fact::WindowsNt:
            return FromBool(version().nt_family);
        case Fact::VersionAtLeast: {
            // Read once so that AtLeast and MeetsExtra see the same record.
            const WindowsVersion v = version();
            return FromBool(v.AtLeast(row.a, row.b) && MeetsExtra(v, row.extra));
        }
        case Fact::ServicePackAtLeast:
            return FromBool(version().service_pack >= row.a);
        case Fact::LanguageId: {
            const std::optional<uint32_t> language = WindowsLanguage(sources);
            return language ? FromInt(*language) : Text();
        }
        case Fact::LanguageName: {
            const std::optional<uint32_t> language = WindowsLanguage(sources);
            return language ? machine.LanguageName(*language).value_or(Text()) : Text();
        }
        case Fact::RegisteredOwner:
            return RegisteredText(sources, version(), u"RegisteredOwner");
        case Fact::RegisteredOrganization:
            return RegisteredText(sources, version(), u"RegisteredOrganization");
        case Fact::ShellAtLeast:
            // The file version of shdocvw.dll in the system folder, compared with the row's dotted
            // text as a parsed version.
            return FromBool(ReadFileVersion(sources.files, SystemFile(sources, u"shdocvw.dll")) >=
                            ParseVersionText(row.version));
        case Fact::WebServerAtLeast: {
            const std::optional<uint32_t> web_server = WebServerVersion(sources);
            // A missing web server version gives FALSE, not the empty text.
            return FromBool(web_server && *web_server >= row.a);
        }
        case Fact::WebServerAccount:
            // The web server interface is not part of this engine yet: its failure value.
            return Text();
        case Fact::UserName:
            return machine.UserName();
        case Fact::ComputerName:
            // At most the first 15 characters of the computer name.
            return machine.ComputerName().substr(0, 15);
        case Fact::UserDomain:
            // Empty on the 9x family.
            return version().nt_family ? machine.UserDomain() : Text();
        case Fact::UserGroup:
            // The groups are checked from the strongest down and the first one the token holds
            // wins. The 9x family always answers ADMIN, and a token in none of the four groups
            // gives ERROR.
            if (!version().nt_family || machine.TokenHolds(TokenGroup::Administrators)) return u"ADMIN";
            if (machine.TokenHolds(TokenGroup::PowerUsers)) return u"POWER";
            if (machine.TokenHolds(TokenGroup::Users)) return u"USER";
            if (machine.TokenHolds(TokenGroup::Guests)) return u"GUEST";
            return u"ERROR";
        case Fact::PixelsPerInch:
            return FromInt(machine.ScreenFacts().pixels_per_inch);
        case Fact::Windows64:
            return FromBool(sources.system.Is64BitWindows());
        case Fact::TabletPc:
            return FromBool(machine.SystemMetric(kTabletPcMetric) != 0);
        case Fact::MediaCenter:
            return FromBool(machine.SystemMetric(kMediaCenterMetric) != 0);
        case Fact::ServerTest:
            return FromBool(version().server);
        case Fact::Vmware:
            return FromBool(machine.VmwareGuest());
        case Fact::VirtualPc:
            return FromBool(machine.VirtualPcGuest());
        case Fact::InternetExplorerAtLeast: {
            const Result<Text> installed = ReadRegistryText(sources.registry, sources.view, RegistryRoot::LocalMachine,
                                                            kInternetExplorerKey, u"Version");
            // A missing Version value counts as FALSE, as does a text that fails to parse.
            if (!installed) return u"FALSE";
            try {
                return FromBool(VersionAtLeast(*installed, row.version));
            } catch (const std::exception&) {
                return u"FALSE";  // a version text that is no dotted number
            }
        }
        case Fact::PhysicalMachine:
            // TRUE only when neither guest test fires and the lower-cased board text lacks
            // "microsoft".
            return FromBool(!machine.VmwareGuest() && !machine.VirtualPcGuest() &&
                            !Contains(BaseBoard(sources), u"microsoft"));
        case Fact::Architecture:
            return machine.NativeArchitecture();
        case Fact::Elevated:
            return FromBool(machine.TokenElevated());
        case Fact::ScreenWidth:
            return FromInt(machine.ScreenFacts().width);
        case Fact::ScreenHeight:
            return FromInt(machine.ScreenFacts().height);
        case Fact::MemoryMegabytes: {
            const std::optional<uint64_t> memory = machine.PhysicalMemory();
            // Uses the newer memory figure when there is one, otherwise the legacy one.
            const uint64_t bytes = memory ? *memory : machine.PhysicalMemoryLegacy();
            // Rounded to the nearest megabyte: 1073217536 bytes (1023.5 MB) plus 524288 is
            // 1073741824, which divides to 1024.
            return FromInt(static_cast<int64_t>((bytes + 512 * 1024) / (1024 * 1024)));
        }
        case Fact::MicrosoftVirtualMachine: {
            // Unlike PhysicalMachine, this test is ruled out by "surface pro" in the board text
            // and by a Virtual PC guest.
            const Text board = BaseBoard(sources);
            return FromBool(Contains(board, u"microsoft") && !Contains(board, u"surface pro") &&
                            !machine.VirtualPcGuest());
        }
        case Fact::Processors:
            return FromInt(sources.system.ProcessorCount());
        case Fact::SolidStateTarget:
            // A folder whose disk type cannot be told answers FALSE.
            return FromBool(machine.OnSolidStateDisk(sources.target_folder).value_or(false));
    }
    // Reached only for a fact outside the enum.
    return Text();
}

}  // namespace

// Counts down so that a text containing "10" answers 10 before "1" is tried. A text with none of
// the numbers 1 to 10 in it gives 0.
uint32_t ServicePackNumber(TextView service_pack_text) {
    for (uint32_t n = 10; n >= 1; --n)
        if (service_pack_text.find(FromInt(n)) != TextView::npos) return n;
    return 0;
}

WindowsVersion ReadWindowsVersion(MachineQueries& machine, Registry& registry, RegistryView view) {
    const VersionRecord record = machine.Version();
    WindowsVersion version;
    version.nt_family = record.nt_family;
    version.major = record.major;
    version.minor = record.minor;
    // NT keeps the whole build field; on the 9x family only its low word is the build.
    version.build = record.nt_family ? record.build_field : (record.build_field & 0xFFFF);
    // On 9x, 4.10 with a build field above the constant is reported as minor 11. Setting 21 and
    // the "98SE" token both look for that minor.
    if (!record.nt_family && record.major == 4 && record.minor == 10 &&
        record.build_field > kLastFirstEditionBuildField)
        version.minor = 11;
    version.service_pack = ServicePackNumber(record.service_pack);
    // Any product that is not a workstation counts as a server.
    version.server = !record.workstation;
    const Result<Text> build_lab = ReadRegistryText(registry, view, RegistryRoot::LocalMachine, kWindowsNtKey,
                                                    u"BuildLabEx");
    if (build_lab) {
        // For example, "9600.17031.x" has 17031 as its second field, which exceeds 17030 and sets
        // update1. A missing value, a text without a dot or an unparsable second field leaves
        // update1 false.
        const std::vector<Text> fields = Split(*build_lab, u'.');
        if (fields.size() >= 2) {
            const std::optional<int64_t> update = ParseInt(fields[1]);
            version.update1 = update && *update > 17030;
        }
    }
    return version;
}

// Major and minor pick the token, and the server flag, service pack, update1 and build refine it.
// 5.2 without the server flag is "XP", and 6.4 and 10.0 share the Windows 10 tokens.
Text VersionToken(const WindowsVersion& v) {
    const auto is = [&](uint32_t major, uint32_t minor) { return v.major == major && v.minor == minor; };
    if (!v.nt_family) {
        if (is(4, 0)) return u"95";
        if (is(4, 10)) return u"98";
        if (is(4, 11)) return u"98SE";
        if (is(4, 90)) return u"ME";
        return u"UNKNOWN";
    }
    if (is(4, 0)) return u"NT4";
    if (is(5, 0)) return u"2000";
    if (is(5, 1)) return u"XP";
    if (is(5, 2)) return v.server ? u"2003" : u"XP";
    // A 6.0 server counts as "2008" only from service pack 1 on; before that it shares "VISTA"
    // with the workstation.
    if (is(6, 0)) return v.server && v.service_pack >= 1 ? u"2008" : u"VISTA";
    if (is(6, 1)) return v.server ? u"2008R2" : u"SEVEN";
    if (is(6, 2)) return v.server ? u"SERVER8" : u"METRO";
    if (is(6, 3)) {
        if (v.server) return v.update1 ? u"SERVER8R2U1" : u"SERVER8R2";
        return v.update1 ? u"METROR2U1" : u"METROR2";
    }
    if (is(6, 4) || is(10, 0)) {
        if (v.server) return u"SERVERTEN";
        return v.LaterBuild() ? u"TENTWO" : u"TEN";
    }
    return u"UNKNOWN";
}

// Rejects numbers outside 0 to kLastSystemSetting before indexing, so a negative or large number
// yields the empty text instead of a read past the table.
Text SystemSetting(SettingSources& sources, int64_t number) {
    if (number < 0 || number > kLastSystemSetting) return Text();
    return Answer(sources, kSettings[number]);
}

}  // namespace zev
