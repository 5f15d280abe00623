// What the system query commands compute, apart from the statements that read their
// parameters: registry answers with their tokens, shell folders by number, process and
// service look-ups, directory paths.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

// ---- registry ----

struct RegistryQuery {
    Text computer;             // empty: this computer
    int64_t root_number = 0;   // 0 HKCR, 1 HKCU, 2 HKLM, 3 HKU, 4 HKCC
    Text key;
    RegistryView view = RegistryView::Bits32;
};

// The value as a script reads it, or one of the tokens "NO$COMPUTER", "NO$KEY",
// "NO$VALUE", "UNKNOWN$TYPE", "READ$ERROR". Strings come unexpanded, a DWORD as a signed
// decimal, binary data as upper-case hexadecimal, a multi-string joined by "$NEWLINE$".
Text ReadRegistryForScript(Registry& registry, const RegistryQuery& query, TextView value_name);
// One of the tokens that "Read Registry" turns into the empty text.
bool IsRegistryToken(TextView value);
// The names of the key's subkeys or values ("(Default)" for the unnamed one); nothing
// when the computer or the key cannot be reached.
std::vector<Text> ListRegistryForScript(Registry& registry, const RegistryQuery& query, bool subkeys);

// ---- folders ----

struct FolderSources {
    MachineQueries& machine;
    SystemInfo& system;
    Registry& registry;
    RegistryView view;
    bool script_64_bit;  // the script's 64-bit mode on 64-bit Windows
};

// The folder of a "Get Folder Location" number (0 to 29) with a trailing backslash, or
// the empty text (also for a number outside the table).
Text FolderLocation(FolderSources& sources, int64_t number, bool common);

// ---- processes, services, computers ----

// The first running process whose executable file name equals the name (ASCII letter
// case ignored), in the system's process-list order; nothing when there is none or the
// list cannot be read.
std::optional<Processes::RunningProcess> FindRunningProcess(Processes& processes, TextView executable);

// "STOPPED", "STARTING", ... "PAUSED" for the service states 1 to 7; "NOTINSTALLED"
// for any other.
Text ServiceStateName(uint32_t state);

// The value of an environment variable of the process (names compared without regard
// to case); empty when it is not set.
Text EnvironmentValue(SystemInfo& system, TextView name);

// "server/DC=example,DC=com" from LOGONSERVER ("\\SERVER") and USERDNSDOMAIN.
Text DirectoryPathOfDomain(TextView logon_server, TextView dns_domain);
// server (its first pair of backslashes removed) + "/" + base.
Text DirectoryPath(TextView server, TextView base);

}  // namespace zev
