/*
 * Provides the end-to-end test harness: it builds setup programs with the native compiler, boots a
 * 64-bit Wine prefix and runs Windows programs in it under deadlines, and reads results back as
 * exit codes, files and registry values. A program runs through exitreporter.exe, which writes the
 * program's exit code to a scratch file that Run reads once the run ends. Host and Windows paths
 * are translated through the prefix's drive_c and dosdevices links. One WinePrefix per test binary
 * lives in a function-local static: WineEnvironment::SetUp creates it, Wine() hands it out, and
 * TearDown destroys it. Run and RunWineTool start the wine server when none is running;
 * EnsureServer restarts it when the display changes.
 */
#include "tests/e2e/wine_harness.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "script/text.h"

namespace zev::e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Wine prompts for Mono and Gecko unless their loaders are disabled; the menu
// builder would write desktop entries into the host user's home folder.
constexpr char kDllOverrides[] = "mscoree,mshtml=;winemenubuilder.exe=d";
// Names the variable that carries the Windows path of the per-run file where the reporter writes
// the exit code; Run sets it after the caller's extra variables, so those cannot replace it.
constexpr char kExitCodeVariable[] = "ZEV_EXIT_CODE_FILE";
// Passed to wineserver as "-p120".
constexpr std::chrono::seconds kServerPersistence{120};

// A set, non-empty variable wins; an empty value falls back to the built-in folder just as an
// unset one does.
fs::path FolderSetting(const char* variable, const char* built_in) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
    return built_in;
}

// A file that cannot be opened gives an empty string, which callers treat as "no content".
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Truncates an existing file but does not create parent folders; ZevcBuild creates them first and
// ignores the returned status.
bool WriteWholeFile(const fs::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(file);
}

std::string TrimLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Compares ASCII letters only; bytes go through unsigned char so that bytes above 127 never reach
// tolower as negative values.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives "Suite.Name"; each '/' of a parameterized name becomes '_' so the result stays one path
// segment, and "outside-test" stands in when no test is running.
std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info == nullptr ? "outside-test" : std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The single prefix slot, filled by WineEnvironment::SetUp, emptied by TearDown and read by
// Wine().
std::unique_ptr<WinePrefix>& CurrentPrefix() {
    static std::unique_ptr<WinePrefix> prefix;
    return prefix;
}

}  // namespace

fs::path Win32BinaryFolder() { return FolderSetting("ZEV_E2E_WIN32_BIN", ZEV_WIN32_BIN); }
fs::path NativeBinaryFolder() { return FolderSetting("ZEV_E2E_NATIVE_BIN", ZEV_NATIVE_BIN); }
fs::path WorkFolder() { return FolderSetting("ZEV_E2E_WORK", ZEV_E2E_WORK); }
// Only joins the name to the folder; whether the file exists is checked by the caller, as Run
// does.
fs::path Win32Binary(std::string_view file_name) { return Win32BinaryFolder() / file_name; }

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Parent folders are created first; a failed write is not reported.
void WriteFileBytes(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Only the file name is kept, so two sources with the same name land on one target: the later copy
// wins and the list holds that path twice. A failed copy throws.
std::vector<fs::path> CopyInto(const fs::path& folder, const std::vector<fs::path>& files) {
    fs::create_directories(folder);
    std::vector<fs::path> copies;
    for (const auto& file : files) {
        const fs::path target = folder / file.filename();
        fs::copy_file(file, target, fs::copy_options::overwrite_existing);
        copies.push_back(target);
    }
    return copies;
}

// Any objdump failure, timeout or non-zero exit fills only error and leaves the other fields
// empty.
PeImageFacts InspectPeImage(const fs::path& executable) {
    PeImageFacts facts;
    const HostCommand command{"objdump", {"-p", executable.string()}, {}, {}, 30s};
    const HostResult result = RunHostCommand(command);
    if (result.start_failed || result.timed_out || result.exit_status != 0) {
        facts.error = result.Describe(command);
        return facts;
    }
    std::istringstream lines(result.standard_output);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first "file format " line counts; 12 is that marker's length, so "x.exe:
        // file format pei-i386" gives "pei-i386".
        if (const size_t at = line.find("file format "); at != std::string::npos && facts.file_format.empty()) {
            facts.file_format = TrimLineEnds(line.substr(at + 12));
        } else if (line.starts_with("Magic")) {
            // Skips the word "Magic" and reads the next whitespace-separated token, e.g. "010b"
            // out of "Magic\t\t010b\t(PE32)".
            std::istringstream fields(line.substr(5));
            fields >> facts.magic;
        } else if (const size_t dll = line.find("DLL Name: "); dll != std::string::npos) {
            // 10 is the length of "DLL Name: "; each occurrence is appended in listing order,
            // repeats included.
            facts.imported_dlls.push_back(TrimLineEnds(line.substr(dll + 10)));
        }
    }
    return facts;
}

ZevcBuildResult ZevcBuild(std::string_view source_text, const fs::path& output_folder,
                          const ZevcBuildOptions& options) {
    // Shared by every test in the binary, so the suffix keeps rising across tests, and two builds
    // in one test get distinct folders.
    static unsigned build_counter = 0;
    ZevcBuildResult build;
    const fs::path source_folder =
        WorkFolder() / "sources" / (CurrentTestName() + "-" + std::to_string(++build_counter));
    // Clears anything an earlier run left under the same name before the source is written.
    fs::remove_all(source_folder);
    fs::create_directories(source_folder);
    fs::create_directories(output_folder);
    build.source_file = source_folder / options.source_name;
    WriteWholeFile(build.source_file, source_text);
    for (const auto& [name, content] : options.side_files) {
        // A side file name may contain subfolders, so its parent is made first.
        fs::create_directories((source_folder / name).parent_path());
        WriteWholeFile(source_folder / name, content);
    }
    const HostCommand command{(NativeBinaryFolder() / "zevc").string(),
                              {"build", build.source_file.string(), "-o", output_folder.string(), "--stub",
                               Win32Binary("zevstub.exe").string(), "--archive-library",
                               Win32Binary("zev.lib").string()},
                              source_folder,
                              {},
                              options.timeout};
    build.process = RunHostCommand(command);
    build.description = build.process.Describe(command);
    // Set even when the build failed; callers decide with Succeeded().
    build.setup_executable = output_folder / "setup.exe";
    return build;
}

WinePrefix::WinePrefix(const fs::path& work_folder)
    : root_(fs::absolute(work_folder) / "prefix"), scratch_(fs::absolute(work_folder) / "scratch") {
    fs::create_directories(work_folder);
    // An existing prefix may still have a server from an interrupted run, so the server is stopped
    // before the folder is removed.
    if (fs::exists(root_)) {
        // A server left behind by an interrupted run must not outlive its prefix.
        StopServer();
        fs::remove_all(root_);
    }
    // Scratch files from earlier runs are removed on every construction, so counters can restart
    // at zero.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);

    // The warm server comes first, so the services that boot starts stay up for the
    // first test instead of ending with a short-lived boot server.
    fs::create_directories(root_);
    StartServer(Display::None);
    const HostResult boot = RunWineCommand("wineboot", {"-i"}, 180s, Display::None);
    // Success needs both a zero exit and a drive_c folder.
    if (boot.timed_out || boot.exit_status != 0 || !fs::is_directory(DriveC())) {
        throw std::runtime_error("cannot create the Wine prefix " + root_.string() + ": " +
                                 boot.Describe(HostCommand{"wineboot", {"-i"}, {}, {}, 180s}));
    }
    // A syswow64 folder only exists in a 64-bit prefix, so its absence rejects a 32-bit one.
    if (!fs::is_directory(DriveC() / "windows" / "syswow64")) {
        throw std::runtime_error("the Wine prefix " + root_.string() + " is not a 64-bit prefix");
    }
    // Making the prefix leaves two service managers on the warm server, both serving the
    // service control pipe: a service created through one is unknown to the other. A
    // fresh server booted once more has one.
    StopServer();
    StartServer(Display::None);
    const HostResult reboot = RunWineCommand("wineboot", {}, 180s, Display::None);
    if (reboot.timed_out || reboot.exit_status != 0)
        throw std::runtime_error("cannot start the Wine prefix " + root_.string() + ": " +
                                 reboot.Describe(HostCommand{"wineboot", {}, {}, {}, 180s}));
}

// The server is stopped first, which ends every prefix process, before the display they may draw
// on goes away.
WinePrefix::~WinePrefix() {
    StopServer();
    virtual_display_.Stop();
}

// The fixed Wine settings for every command: debug output off and the Mono, Gecko and menu-builder
// loaders overridden. Both display variables are given no value, so headless runs see no display.
std::map<std::string, std::optional<std::string>> WinePrefix::WineEnvironment(Display display) const {
    std::map<std::string, std::optional<std::string>> environment = {
        {"WINEPREFIX", root_.string()},
        {"WINEARCH", "win64"},
        {"WINEDEBUG", "-all"},
        {"WINEDLLOVERRIDES", kDllOverrides},
        // Arguments and console text pass through the host code page: make it UTF-8.
        {"LC_ALL", "C.UTF-8"},
        // The prefix's own temporary folder must win over the host's.
        {"TEMP", std::nullopt},
        {"TMP", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"DISPLAY", std::nullopt},
    };
    // display_name_ is filled by EnsureVirtualDisplay, which EnsureServer calls before any Virtual
    // run.
    if (display == Display::Virtual) environment["DISPLAY"] = display_name_;
    return environment;
}

HostResult WinePrefix::RunWineCommand(const std::string& program, const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds timeout, Display display) {
    // No working folder is given; only the Wine environment for the chosen display is added.
    HostCommand command{program, arguments, {}, WineEnvironment(display), timeout};
    return RunHostCommand(command);
}

void WinePrefix::StartServer(Display display) {
    // The server stays up between the runs of a test binary, but not forever: should
    // the binary die without its tear-down, the server and the prefix's services end
    // on their own once no program has run for this long.
    const std::string persistence = "-p" + std::to_string(kServerPersistence.count());
    // On failure this throws before the flags change, so server_running_ keeps its earlier value.
    const HostResult started = RunWineCommand("wineserver", {persistence}, 30s, display);
    if (started.timed_out || started.exit_status != 0) {
        throw std::runtime_error("cannot start the wine server: " +
                                 started.Describe(HostCommand{"wineserver", {persistence}, {}, {}, 30s}));
    }
    server_running_ = true;
    // Remembered so EnsureServer can tell whether a display change needs a restart.
    server_display_ = display;
}

void WinePrefix::StopServer() {
    // Killing the server ends every process of the prefix; -w waits until it is gone,
    // so that the next server does not meet the old one.
    RunWineCommand("wineserver", {"-k"}, 30s, Display::None);
    // The results of both calls are ignored, so this also serves when no server is running, as in
    // the constructor's cleanup.
    RunWineCommand("wineserver", {"-w"}, 30s, Display::None);
    server_running_ = false;
}

void WinePrefix::EnsureVirtualDisplay() {
    // Xvfb is started once per prefix and reused by every later Virtual run.
    if (virtual_display_.Running()) return;
    // -displayfd lets the server pick a free display and report its number.
    const HostCommand command{"Xvfb",
                              {"-displayfd", "3", "-screen", "0",
                               std::to_string(kVirtualScreenWidth) + "x" + std::to_string(kVirtualScreenHeight) +
                                   "x24",
                               "-nolisten", "tcp", "-noreset"},
                              {},
                              {},
                              20s};
    const auto number = virtual_display_.StartAndReadLine(command, 3);
    // No line or an empty line means Xvfb did not report a display, and the harness cannot run
    // window tests.
    if (!number || number->empty()) throw std::runtime_error("cannot start the virtual display (Xvfb)");
    // A reported "1" becomes ":1".
    display_name_ = ":" + *number;
}

void WinePrefix::EnsureServer(Display display) {
    // The display comes first so that a server started for Virtual already sees DISPLAY. Switching
    // between None and Virtual stops the server, which ends every prefix process.
    if (display == Display::Virtual) EnsureVirtualDisplay();
    if (server_running_ && server_display_ == display) return;
    if (server_running_) StopServer();
    StartServer(display);
}

WineRunResult WinePrefix::Run(const fs::path& program, const std::vector<std::string>& arguments,
                              const WineRunOptions& options) {
    WineRunResult result;
    const fs::path reporter = Win32Binary("exitreporter.exe");
    // The reporter is checked first; the message names the reporter when it is missing, otherwise
    // the program.
    if (!fs::exists(reporter) || !fs::exists(program)) {
        result.description = "missing program: " + (fs::exists(reporter) ? program : reporter).string() +
                             " (build the win32 preset first)";
        return result;
    }
    EnsureServer(options.display);

    // The counter is shared with registry exports, so each run gets its own file, e.g.
    // exit-code-7.txt; any old file is removed so a stale code cannot be read.
    const fs::path exit_code_file = scratch_ / ("exit-code-" + std::to_string(++run_counter_) + ".txt");
    fs::remove(exit_code_file);
    // The reporter is the program Wine starts; it receives the target's Windows path first and the
    // caller's arguments after it.
    HostCommand command{"wine", {reporter.string(), WindowsPath(program)}, options.working_folder,
                        WineEnvironment(options.display), options.timeout};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    // An empty working folder means the program's own host folder.
    if (command.working_folder.empty()) command.working_folder = program.parent_path();
    for (const auto& [name, value] : options.environment) command.environment[name] = value;
    command.kill_when = options.kill_when;
    command.environment[kExitCodeVariable] = WindowsPath(exit_code_file);

    const HostResult host = RunHostCommand(command);
    result.standard_output = host.standard_output;
    result.standard_error = host.standard_error;
    result.timed_out = host.timed_out;
    result.killed = host.killed;
    if (host.timed_out || host.killed) {
        // The process group is gone; whatever it started detached goes with the server.
        StopServer();
    } else if (host.exit_status == 0) {
        // The file is read only when the reporter itself exited 0. It must hold nothing but
        // digits, so "3221225477" gives 0xC0000005, while an empty or partial file leaves the code
        // unknown.
        const std::string text = TrimLineEnds(ReadWholeFile(exit_code_file));
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
            result.exit_code = static_cast<std::uint32_t>(std::stoull(text));
            result.exit_code_known = true;
        }
    }
    std::ostringstream description;
    description << WindowsPath(program);
    for (const auto& argument : arguments) description << " '" << argument << "'";
    // A timeout is reported before a kill, and a kill before an exit code.
    if (result.timed_out) description << ": killed after " << options.timeout.count() << " ms";
    else if (result.killed) description << ": killed by the test";
    else if (result.exit_code_known) description << ": exit code " << result.exit_code;
    else description << ": no exit code (exitreporter status " << host.exit_status << ")";
    if (!host.standard_output.empty()) description << "\n--- standard output:\n" << host.standard_output;
    if (!host.standard_error.empty()) description << "\n--- standard error:\n" << host.standard_error;
    result.description = description.str();
    return result;
}

HostResult WinePrefix::RunWineTool(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    // Restarts with the display of the last server, so a tool run after a Virtual run sees the
    // same display.
    if (!server_running_) StartServer(server_display_);
    return RunWineCommand("wine", arguments, timeout, server_display_);
}

fs::path WinePrefix::HostPath(std::string_view windows_path) const {
    // Needs at least a letter and a colon: "C:" maps to the drive root, while "\\server\x" or "x"
    // throws.
    if (windows_path.size() < 2 || windows_path[1] != ':' || !std::isalpha(static_cast<unsigned char>(windows_path[0]))) {
        throw std::invalid_argument("not a drive path: " + std::string(windows_path));
    }
    // The dosdevices links use lower-case names such as "c:".
    const std::string drive{static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0]))), ':'};
    std::error_code error;
    // canonical follows the drive link to its real folder; an unmapped letter throws.
    fs::path current = fs::canonical(root_ / "dosdevices" / drive, error);
    if (error) throw std::invalid_argument("drive " + drive + " is not mapped in the prefix");

    std::string_view rest = windows_path.substr(2);
    // Both slash kinds separate parts; empty parts and "." are skipped, and ".." moves to the
    // parent, which can climb above the drive root.
    while (!rest.empty()) {
        const size_t separator = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, separator);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            current = current.parent_path();
            continue;
        }
        fs::path next = current / part;
        // Only when the exact name is missing are the folder's entries searched without regard to
        // case; the first match in directory order wins, and no match keeps the part as written,
        // so "C:\Users\Nobody" gives drive_c/users/Nobody.
        if (!fs::exists(next, error) && fs::is_directory(current, error)) {
            for (const auto& entry : fs::directory_iterator(current, error)) {
                if (EqualsNoCase(FromUtf8(entry.path().filename().string()), FromUtf8(part))) {
                    next = entry.path();
                    break;
                }
            }
        }
        current = next;
    }
    return current;
}

// Errors from either canonical call are ignored; the paths are then compared as they stand.
std::string WinePrefix::WindowsPath(const fs::path& host_path) const {
    std::error_code error;
    const fs::path path = fs::weakly_canonical(fs::absolute(host_path), error);
    const fs::path drive_c = fs::weakly_canonical(DriveC(), error);
    std::string result;
    const fs::path relative = path.lexically_relative(drive_c);
    // A path below drive_c gives C:, e.g. <prefix>/drive_c/a/b.exe as "C:\a\b.exe" and drive_c
    // itself as "C:\". Anything else keeps its absolute host path after Z:, e.g. /tmp/a as
    // "Z:\tmp\a".
    if (!relative.empty() && *relative.begin() != "..") {
        result = "C:\\" + (relative == "." ? std::string() : relative.string());
    } else {
        result = "Z:" + path.string();
    }
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

fs::path WinePrefix::NewSetupFolder(std::string name) {
    if (name.empty()) name = CurrentTestName();
    // Asking twice for the same name in one run wipes what the first call's setup left there.
    const fs::path folder = DriveC() / "quorvane-tests" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string WinePrefix::UserTempFolderWindows() {
    // Cached after the first success, so cmd runs once per prefix.
    if (!temp_folder_windows_) {
        // The engine asks GetTempPath, which reads TMP before TEMP.
        const HostResult result = RunWineTool({"cmd", "/c", "echo %TMP%"});
        std::string folder = TrimLineEnds(result.standard_output);
        // Accepts only a zero exit and an answer shaped like "X:\...". A '%' means cmd echoed
        // "%TMP%" unexpanded because the variable was not set.
        if (result.exit_status != 0 || folder.size() < 3 || folder[1] != ':' || folder.find('%') != std::string::npos) {
            throw std::runtime_error("cannot read the prefix user's temporary folder: " + folder);
        }
        temp_folder_windows_ = folder;
    }
    return *temp_folder_windows_;
}

fs::path WinePrefix::UserTempFolder() { return HostPath(UserTempFolderWindows()); }

std::vector<std::string> WinePrefix::SupportFolderNames() {
    std::vector<std::pair<unsigned long long, std::string>> found;
    std::error_code error;
    // A missing temporary folder sets the error and yields an empty list. Files count as well as
    // folders.
    for (const auto& entry : fs::directory_iterator(UserTempFolder(), error)) {
        const std::string name = entry.path().filename().string();
        // Length under 20 leaves at most 16 digits, which stoull reads without overflow; "ZEV12"
        // and "zev3" sort by number as zev3, ZEV12, whereas "zev" alone or "zev1a" is skipped.
        if (name.size() > 3 && EqualsAsciiNoCase(name.substr(0, 3), "zev") && name.size() < 20 &&
            name.find_first_not_of("0123456789", 3) == std::string::npos) {
            found.emplace_back(std::stoull(name.substr(3)), name);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found) names.push_back(std::move(name));
    return names;
}

void WinePrefix::ClearUserTempFolder() {
    const fs::path folder = UserTempFolder();
    std::error_code error;
    // Errors are ignored entry by entry; the folder itself stays.
    for (const auto& entry : fs::directory_iterator(folder, error)) fs::remove_all(entry.path(), error);
}

std::optional<RegistryKey> WinePrefix::ReadRegistryKey(std::string_view key_path, RegistryView view) {
    // The export goes to a fresh scratch file; /y lets reg overwrite one that exists.
    const fs::path file = scratch_ / ("registry-" + std::to_string(++run_counter_) + ".reg");
    fs::remove(file);
    const HostResult result = RunWineTool({"reg", "export", std::string(key_path), WindowsPath(file), "/y",
                                           view == RegistryView::Bits64 ? "/reg:64" : "/reg:32"});
    if (result.timed_out) throw std::runtime_error("reg export timed out for " + std::string(key_path));
    if (result.exit_status != 0) {
        // The tool prints its complaint on standard output.
        const std::string complaint = result.standard_output + result.standard_error;
        // A missing key is the only failure that reads as "no key"; timeouts and other failures
        // throw.
        if (complaint.find("Unable to find") != std::string::npos) return std::nullopt;
        throw std::runtime_error("reg export failed for " + std::string(key_path) + ": " + complaint);
    }
    const std::string bytes = ReadWholeFile(file);
    size_t start = 0;
    // Skips the FF FE byte order mark of the UTF-16 little-endian export.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        start = 2;
    }
    Text text;
    // Pairs bytes low first, so 41 00 becomes 'A'; an odd trailing byte is dropped.
    for (size_t index = start; index + 1 < bytes.size(); index += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[index]) |
                                             (static_cast<unsigned char>(bytes[index + 1]) << 8)));
    }
    return ParseRegistryExport(ToUtf8(text), key_path);
}

std::optional<RegistryValue> WinePrefix::QueryRegistryValue(std::string_view key_path, std::string_view name,
                                                            RegistryView view) {
    // Each query exports the whole key again, so reading several values costs one export each.
    const auto key = ReadRegistryKey(key_path, view);
    if (!key) return std::nullopt;
    const RegistryValue* value = key->Find(name);
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::optional<std::string> WinePrefix::QueryRegistryString(std::string_view key_path, std::string_view name,
                                                           RegistryView view) {
    const auto value = QueryRegistryValue(key_path, name, view);
    // Only String and ExpandString values count; any other type reads as absent.
    if (!value || (value->type != RegistryType::String && value->type != RegistryType::ExpandString)) {
        return std::nullopt;
    }
    return value->text;
}

std::optional<std::uint32_t> WinePrefix::QueryRegistryDword(std::string_view key_path, std::string_view name,
                                                            RegistryView view) {
    const auto value = QueryRegistryValue(key_path, name, view);
    if (!value || value->type != RegistryType::Dword) return std::nullopt;
    // Only Dword values count; the stored number is narrowed to 32 bits.
    return static_cast<std::uint32_t>(value->number);
}

bool WinePrefix::DeleteRegistryKey(std::string_view key_path, RegistryView view) {
    const HostResult result = RunWineTool(
        {"reg", "delete", std::string(key_path), "/f", view == RegistryView::Bits64 ? "/reg:64" : "/reg:32"});
    // Any timeout or non-zero exit reads as false.
    return !result.timed_out && result.exit_status == 0;
}

bool WinePrefix::SetWindowsVersion(std::string_view version) {
    // winecfg gets a longer 60 s limit than the 30 s tool default.
    const HostResult result = RunWineTool({"winecfg", "/v", std::string(version)}, 60s);
    return !result.timed_out && result.exit_status == 0;
}

bool WinePrefix::Screenshot(const fs::path& picture) {
    // Fails without an Xvfb display, since a headless run has nothing to capture.
    if (display_name_.empty() || !virtual_display_.Running()) return false;
    const HostCommand command{"import", {"-display", display_name_, "-window", "root", picture.string()}, {}, {}, 30s};
    const HostResult result = RunHostCommand(command);
    // Success needs a zero exit and the picture file on disk.
    return !result.timed_out && result.exit_status == 0 && fs::exists(picture);
}

WinePrefix& Wine() {
    auto& prefix = CurrentPrefix();
    // Also reached when SetUp caught a construction error and left the slot empty.
    if (!prefix) throw std::logic_error("no Wine prefix: WineEnvironment is not registered or failed");
    return *prefix;
}

void WineEnvironment::SetUp() {
    // A construction error becomes a test failure with its message, and the slot stays empty.
    try {
        CurrentPrefix() = std::make_unique<WinePrefix>(WorkFolder());
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
}

// Resetting runs the destructor, which stops the server and the virtual display.
void WineEnvironment::TearDown() { CurrentPrefix().reset(); }

}  // namespace zev::e2e
