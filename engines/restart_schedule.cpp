#include "engines/restart_schedule.h"

#include <string>
#include <string_view>

#include "interpreter/path_functions.h"

namespace zev {

namespace {

// The system's ANSI code page, in which Windows 9x reads "wininit.ini".
constexpr uint32_t kAnsiCodePage = 0;

// The short form of a path; for one that does not exist (yet), the short form of its
// folder followed by its name.
Text ShortFormForRestart(FileSystem& files, TextView path) {
    if (files.FileExists(path) || files.FolderExists(path)) return ShortPathForm(files, path);
    const size_t slash = path.find_last_of(u'\\');
    if (slash == TextView::npos || slash == 0) return Text(path);
    return ShortPathForm(files, path.substr(0, slash)) + Text(path.substr(slash));
}

Result<std::string> AnsiBytes(SystemInfo& system, TextView text) {
    bool ascii = true;
    for (char16_t c : text) ascii = ascii && c < 0x80;
    if (!ascii) return system.EncodeCodePage(kAnsiCodePage, text);
    return std::string(text.begin(), text.end());
}

bool IsRenameHeader(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() != 8 || line.front() != '[' || line.back() != ']') return false;
    constexpr std::string_view kName = "rename";
    for (size_t i = 0; i < kName.size(); ++i)
        if ((line[i + 1] | 0x20) != kName[i]) return false;
    return true;
}

bool IsSectionHeader(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return !line.empty() && line.front() == '[';
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The file's bytes with entry (one line without its end) added as the last line of the
// [rename] section, after its last line that is not blank.
std::string WithRenameEntry(const std::string& ini, const std::string& entry) {
    // Just after the section's header, then after each of its lines with content.
    size_t insert_at = std::string::npos;
    bool in_section = false;
    for (size_t start = 0; start < ini.size();) {
        const size_t end = ini.find('\n', start);
        const size_t next = end == std::string::npos ? ini.size() : end + 1;
        const std::string_view line(ini.data() + start, (end == std::string::npos ? ini.size() : end) - start);
        if (IsRenameHeader(line) && insert_at == std::string::npos) {
            in_section = true;
            insert_at = next;
        } else if (in_section && IsSectionHeader(line)) {
            in_section = false;
        } else if (in_section && !IsBlank(line)) {
            insert_at = next;
        }
        start = next;
    }
    if (insert_at == std::string::npos) {
        std::string out = ini;
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        return out + "[rename]\r\n" + entry + "\r\n";
    }
    std::string out = ini.substr(0, insert_at);
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out + entry + "\r\n" + ini.substr(insert_at);
}

Status AddWininitEntry(Platform& platform, TextView from, TextView to) {
    FileSystem& files = platform.files;
    const Text source = ShortFormForRestart(files, from);
    const Text line = to.empty() ? u"NUL=" + source : ShortFormForRestart(files, to) + u"=" + source;
    Result<std::string> entry = AnsiBytes(platform.system, line);
    if (!entry) return entry.error();
    const Text windows = platform.machine.WindowsFolder();
    if (windows.empty()) return EngineError(u"The Windows folder is unknown, so wininit.ini cannot be written");
    const Text ini = WithTrailingBackslash(windows) + u"wininit.ini";
    std::string existing;
    if (files.FileExists(ini)) {
        Result<std::string> read = files.ReadWholeFile(ini);
        // An entry written over a file that could not be read would lose the entries in it.
        if (!read) return read.error();
        existing = std::move(*read);
    }
    return files.WriteWholeFile(ini, WithRenameEntry(existing, *entry));
}

}  // namespace

Status ScheduleAtRestart(Platform& platform, TextView from, TextView to) {
    if (platform.system.Version().nt_family) return platform.files.ScheduleMoveAtRestart(from, to);
    return AddWininitEntry(platform, from, to);
}

}  // namespace zev
