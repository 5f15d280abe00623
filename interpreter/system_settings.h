// The facts "Get System Settings" and "Get OS or SP Level" report: the Windows version
// as scripts see it, its tokens, and the numbered settings table.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

// The version record as the queries use it: the minor version of Windows 98 Second
// Edition (4.10 build 2222 and later, non-NT) reads 11; the service pack is a number.
struct WindowsVersion {
    bool nt_family = true;
    uint32_t major = 10;
    uint32_t minor = 0;
    uint32_t build = 19045;
    uint32_t service_pack = 0;
    bool server = false;
    // Under HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion", the second field of
    // BuildLabEx exceeds 17030 (Windows 8.1 Update 1 and later).
    bool update1 = false;

    bool AtLeast(uint32_t required_major, uint32_t required_minor) const {
        return major > required_major || (major == required_major && minor >= required_minor);
    }
    // The build number exceeds 10585 (Windows 10 version 1511 and later).
    bool LaterBuild() const { return build > 10585; }
};

// The largest n from 10 down to 1 whose decimal text occurs in the service-pack text; 0.
uint32_t ServicePackNumber(TextView service_pack_text);

// The record as the machine reports it, read once; the update-1 test reads the registry
// in the given view.
WindowsVersion ReadWindowsVersion(MachineQueries& machine, Registry& registry, RegistryView view);

// "NT4", "2000", "XP", ... "TEN", "TENTWO", or "UNKNOWN" when no row matches.
Text VersionToken(const WindowsVersion& version);

// Where the settings read their facts.
struct SettingSources {
    MachineQueries& machine;
    SystemInfo& system;
    Registry& registry;
    FileSystem& files;
    RegistryView view;
    // TARGETDIR cleaned, with a trailing backslash (setting 96).
    Text target_folder;
};

inline constexpr int kLastSystemSetting = 100;

// The value of one numbered setting: "TRUE"/"FALSE" for the tests, a text or a number
// for the facts, the empty text for a number outside 0 to 100.
Text SystemSetting(SettingSources& sources, int64_t number);

}  // namespace zev
