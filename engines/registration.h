// Registration of an installed product for maintenance and removal: the engine cache
// folder with the cached engine and its state files, the uninstall keys that list the
// product among the installed programs, the product's Ident.Cache key, the software
// identification tags, the shell pins of its shortcuts, and the removal of all of it.
//
// Registry, copy and delete failures during registration and unregistration do not stop
// the work: the next item follows, and the setup log names the failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/cache_location.h"
#include "interpreter/run_context.h"
#include "platform/platform.h"
#include "script/text.h"

namespace zev {

inline constexpr char16_t kUninstallKeyPrefix[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr char16_t kUninstallArguments[] = u" REMOVE=TRUE MODIFY=FALSE";
// The registry view of the engine's own registration keys: that of the 32-bit engine,
// as for the Ident.Cache key.
inline constexpr RegistryView kRegistrationView = kIdentCacheView;

// The number before the first "." of a version and the one after it, up to the next
// "."; a part that is not a number counts 0.
struct MajorMinor {
    uint32_t major = 0;
    uint32_t minor = 0;
    bool operator==(const MajorMinor&) const = default;
};
MajorMinor MajorMinorOf(TextView version);

// Where the registration keys live: HKEY_LOCAL_MACHINE when ALLUSERS passes the truth
// test or on Windows 9x, HKEY_CURRENT_USER otherwise.
RegistryRoot RegistrationRoot(RunContext& context);

// ---- Software identification tags ----

struct SwidTagFacts {
    Text registration_id;  // the compile-time setting "#SWID#"
    Text title;
    Text version;
    Text company;
    bool entitlement_required = false;
};
// The lines of a tag, without line ends. Texts are written as XML character data
// ("&", "<" and ">" escaped), so that any title makes a well-formed tag.
std::vector<Text> SwidTagLines(const SwidTagFacts& facts);
// The file: the lines in UTF-8, each ended by CR LF.
std::string SwidTagFile(const SwidTagFacts& facts);
// registration identifier + "_" + title + ".swidtag".
Text SwidTagName(const SwidTagFacts& facts);

// ---- Pins ----

struct PinRecord {
    Text shortcut;  // the link file
    Text flags;     // "7" taskbar, "8" start screen, "X" start menu
    Text target;
};
// A record line "shortcut|flags|target".
PinRecord ReadPinRecord(TextView line);
// The surfaces the flags ask for that the Windows version has.
std::vector<PinSurface> PinSurfacesOf(TextView flags, const OsVersion& version);
// Unpin: every pin of a previous record that no current record of the same shortcut
// asks for any more. Pin: every surface of every current record with flags. Shell
// failures are logged and skipped.
void UnpinPrevious(RunContext& context, const std::vector<Text>& previous, const std::vector<Text>& current);
void PinCurrent(RunContext& context, const std::vector<Text>& current);

// ---- The engine cache folder ----

// Makes the cache folder. For a per-machine product only the local system and the
// Administrators may change what is inside, set by the creation itself; a folder of that
// name that exists already with another owner or access list (someone may have planted
// it to replace the cached engine) gets that owner and list, and so do its files, before
// it is used.
Status PrepareCacheFolder(RunContext& context, TextView folder, bool per_machine);

// What a registration writes into the cache folder besides the copies and the logs.
struct CacheFiles {
    std::string parameters;  // the ".par" file
    std::string pins;        // the ".lnk" file
    Text language;           // the ".lan" line; empty: the file is deleted
};
// Copies the engine, its package, resources, archive library and bitmap into the cache
// folder (attributes reset first, copies overwrite; a copy already there with the same
// size, time and bytes is kept), writes the web-media marker, the state file and the
// files above, and "instance.dat".
void FillCacheFolder(RunContext& context, TextView folder, const CacheFiles& files);

// Removes the cache folder with everything in it. When it cannot go (the engine runs
// from it), it is renamed to the first free folder + "~" + n and that folder, its
// engine copy and its archive library are scheduled for deletion at the next restart
// (the original folder itself when even the rename fails). The path scheduled, or empty.
Text RemoveCacheFolder(RunContext& context, TextView folder);

// The first free name folder + "~" + n, n from 0 upwards (folder without its trailing
// backslash).
Text FreeRemovalName(FileSystem& files, TextView folder);

// ---- Keys and tags ----

// The uninstall keys, the product-code key (Windows 2000 and later), the Ident.Cache key
// and the tags. Nothing is written under an empty TITLE or PRODUCTCODE: such a key would
// be the parent of every product's key.
void RegisterProduct(RunContext& context, TextView cache_folder);
// The tags and their folders (when empty), then the keys under both roots; the empty
// parents of the Ident.Cache key go too.
void UnregisterProduct(RunContext& context);

// ---- Logs of a foreign run ----

// After an uninstall driven by a foreign log base (logging): when its folder differs
// from that of old_log (letter case ignored) only its four files go; otherwise the
// whole folder.
void DeleteForeignLogs(FileSystem& files, TextView logging, TextView old_log);

}  // namespace zev
