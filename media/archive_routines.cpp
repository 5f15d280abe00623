#include "media/archive_routines.h"

#include <exception>
#include <random>

#include "interpreter/run_context.h"

namespace zev {

ArchiveEnvironment ArchiveEnvironmentOf(const RunContext& context) {
    const Platform& platform = context.platform;
    return {platform.files,
            platform.system,
            platform.processes,
            platform.archives,
            context.folders.executable_path,
            context.folders.temporary_folder,
            context.folders.support_folder,
            context.command_line.out_of_process_extract};
}

namespace {

constexpr uint32_t kRetryCode = 1018;
constexpr uint32_t kProcessFailedCode = 1016;
constexpr uint32_t kWrongPasswordCode = 1003;

Text ErrorText(uint32_t code) {
    return u"#" + FromInt(code);
}

Text NormaliseArchivePath(TextView archive) {
    const size_t slash = archive.find_last_of(u"\\/");
    if (slash == TextView::npos) return Text(archive);
    return WithTrailingBackslash(archive.substr(0, slash)) + Text(archive.substr(slash + 1));
}

// A fresh GUID-shaped name in braces from the system's random source, so that no other
// process can guess the control file's name before it exists.
Text UnpredictableName() {
    std::random_device source;
    static const char16_t digits[] = u"0123456789ABCDEF";
    Text out = u"{";
    const int groups[] = {8, 4, 4, 4, 12};
    uint32_t bits = 0;
    int left = 0;
    for (int g = 0; g < 5; ++g) {
        if (g) out += u'-';
        for (int i = 0; i < groups[g]; ++i) {
            if (left == 0) {
                bits = source();
                left = 8;
            }
            out += digits[bits & 0xF];
            bits >>= 4;
            --left;
        }
    }
    return out + u"}";
}

bool ExtractInSecondProcess(const ArchiveEnvironment& environment, const ExtractRequest& request, const std::vector<Text>& entries,
                            Text& error) {
    FileSystem& files = environment.files;
    error.clear();
    if (environment.support_folder.empty()) {
        error = ErrorText(kProcessFailedCode);
        return false;
    }
    const Text control = WithTrailingBackslash(environment.support_folder) + UnpredictableName();
    const Text items = control + u"items";
    std::string control_text;
    for (const Text& line : {request.archive, request.password, request.output_folder,
                             FromBool(request.keep_paths), FromBool(request.overwrite)})
        control_text += ToUtf8(line) + "\r\n";
    std::string item_text;
    for (const Text& entry : entries) item_text += ToUtf8(entry) + "\r\n";
    PlatformStatus written = files.WriteWholeFile(items, item_text);
    if (written.ok()) written = files.WriteWholeFile(control, control_text);
    if (!written.ok()) {
        files.DeleteFile(control);
        files.DeleteFile(items);
        error = u"Unable to hand the extraction to a second process: " + written.message;
        return false;
    }

    const auto exit_code = environment.processes.RunAndWait(
        environment.executable_path, u"OutOfProcessExtract \"" + control + u"\"");
    // The second process deletes the control file once read and writes its answer anew;
    // no answer means it ended before finishing the job.
    std::optional<std::string> answer = exit_code ? files.ReadWholeFile(control) : std::nullopt;
    if (!answer) {
        error = ErrorText(kProcessFailedCode);
    } else {
        std::string_view text = *answer;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        error = FromUtf8(text.substr(0, text.find_first_of("\r\n")));
    }
    files.DeleteFile(control);
    files.DeleteFile(items);
    return error.empty();
}

}  // namespace

bool ListArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password, std::vector<Text>& names, Text& error) {
    error.clear();
    names.clear();
    try {
        ArchiveLibrary& library = environment.archives;
        if (library.List(NormaliseArchivePath(archive), password, names)) return true;
        error = ErrorText(library.LastError());
    } catch (const std::exception& failure) {
        error = FromUtf8(failure.what());
    }
    return false;
}

bool ExtractArchiveRoutine(const ArchiveEnvironment& environment, const ExtractRequest& request, const ArchiveProgress& progress,
                           Text& error) {
    error.clear();
    try {
        ArchiveLibrary& library = environment.archives;
        const Text archive = NormaliseArchivePath(request.archive);
        const Text output = WithTrailingBackslash(request.output_folder);
        std::vector<Text> entries = request.entries;
        if (entries.empty() && !ListArchiveRoutine(environment, archive, request.password, entries, error)) return false;

        auto attempt = [&] {
            return library.Extract(archive, output, entries, request.keep_paths, request.password, request.overwrite,
                                   progress);
        };
        if (attempt()) return true;
        error = ErrorText(library.LastError());
        if (error == ErrorText(kRetryCode)) {
            environment.processes.TrimWorkingSet();
            if (attempt()) {
                error.clear();
                return true;
            }
            error = ErrorText(library.LastError());
        }
        if (error == ErrorText(kRetryCode) && !environment.out_of_process) {
            ExtractRequest job = request;
            job.archive = archive;
            job.output_folder = output;
            return ExtractInSecondProcess(environment, job, entries, error);
        }
    } catch (const std::exception& failure) {
        error = FromUtf8(failure.what());
    }
    return false;
}

bool IsWrongPasswordError(TextView error) {
    return error == ErrorText(kWrongPasswordCode) || error == kWrongPasswordMessage;
}

namespace {

Text LevelText(TextView digit) {
    if (digit == u"0") return u"-ms=off -mhc=off -m0=None -m0=Copy ";
    if (digit == u"1") return u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=hc4 -m1fb=64 ";
    if (digit == u"2") return u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=bt4 -m1fb=64 ";
    const Text tail = u"-m1fb=64 -m2=LZMA2 -m2d=20 -m2mf=bt4 -m2fb=64 -m3=LZMA2 -m3d=20 -m3mf=bt4 -m3fb=64 "
                      u"-mb0:1 -mb0s1:2 -mb0s2:3 ";
    if (digit == u"3") return u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=25 -m1mf=bt4 " + tail;
    return u"-ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -m1mf=bt4 " + tail;
}

// Removes repeated entries (letter case ignored), keeping the last of each, and passes
// "*.*" as "*".
std::vector<Text> PrepareFileList(const std::vector<Text>& files) {
    std::vector<Text> kept;
    std::vector<Text> seen;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const Text key = ToLower(*it);
        bool repeated = false;
        for (const Text& earlier : seen) repeated = repeated || earlier == key;
        if (repeated) continue;
        seen.push_back(key);
        kept.insert(kept.begin(), *it);
    }
    for (Text& entry : kept) {
        const size_t at = entry.find(u"*.*");
        if (at != Text::npos) entry.replace(at, 3, u"*");
    }
    return kept;
}

// The retry level for a failed attempt (1 to 3) of digit d.
Text RetryDigit(int attempt, int digit, bool wow64) {
    if (wow64) {
        if (attempt == 1) return digit <= 4 ? u"6" : digit == 6 ? u"5" : u"4";
        if (attempt == 2) return digit <= 4 ? u"5" : digit == 6 ? u"4" : u"3";
        return u"2";
    }
    if (attempt == 3) return u"1";
    return FromInt(digit - attempt);
}

}  // namespace

Text LevelSwitches(TextView digit, bool encrypt_headers, uint32_t processors) {
    const Text level = LevelText(digit);
    Text threads;
    if (processors < 2)
        threads = u"-mmt=off ";
    else if (level.find(u"-m1d=26") != Text::npos)
        threads = u"-mmt=2 ";
    else if (level.find(u"-m1d=25") != Text::npos)
        threads = processors < 3 ? u"-mmt=" + FromInt(processors) + u" " : Text(u"-mmt=3 ");
    else
        threads = u"-mmt=" + FromInt(processors) + u" ";
    return Text(u"-ssw ") + (encrypt_headers ? u"-mhe=on " : u"-mhe=off ") + threads + level;
}

bool CreateArchiveRoutine(const ArchiveEnvironment& environment, const CreateRequest& request, const ArchiveProgress& progress,
                          Text& error) {
    error.clear();
    try {
        ArchiveLibrary& library = environment.archives;
        const std::vector<Text> files1 = PrepareFileList(request.files1);
        const std::vector<Text> files2 = PrepareFileList(request.files2);
        environment.processes.TrimWorkingSet();
        const Text archive = NormaliseArchivePath(request.archive);
        const uint32_t processors = environment.system.ProcessorCount();

        int digit = -1;
        bool encrypt_headers = false;
        for (const char16_t* candidate : {u"4", u"3", u"2", u"5", u"6"}) {
            for (bool flag : {true, false}) {
                if (digit < 0 && EqualsNoCase(request.switches, LevelSwitches(candidate, flag, processors))) {
                    digit = candidate[0] - u'0';
                    encrypt_headers = flag;
                }
            }
        }

        Text switches = request.switches;
        const bool wow64 = environment.system.Is64BitWindows();
        for (int attempt = 0;; ++attempt) {
            if (library.Create(archive, request.level_code, files1, files2, request.mode, switches, request.password,
                               progress))
                return true;
            const uint32_t code = library.LastError();
            error = ErrorText(code);
            if (code != kRetryCode || digit < 0 || attempt == 3) return false;
            switches = LevelSwitches(RetryDigit(attempt + 1, digit, wow64), encrypt_headers, processors);
        }
    } catch (const std::exception& failure) {
        error = FromUtf8(failure.what());
    }
    return false;
}

bool DeleteArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password, const std::vector<Text>& entries,
                          const ArchiveProgress& progress, Text& error) {
    error.clear();
    try {
        std::vector<Text> names = entries;
        for (Text& entry : names) {
            const size_t at = entry.find(u"*.*");
            if (at != Text::npos) entry.replace(at, 3, u"*");
        }
        ArchiveLibrary& library = environment.archives;
        if (library.Delete(NormaliseArchivePath(archive), names, password, progress)) return true;
        error = ErrorText(library.LastError());
    } catch (const std::exception& failure) {
        error = FromUtf8(failure.what());
    }
    return false;
}

bool TestArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password, const ArchiveProgress& progress,
                        Text& error) {
    error.clear();
    try {
        ArchiveLibrary& library = environment.archives;
        if (library.Test(NormaliseArchivePath(archive), password, progress)) return true;
        error = ErrorText(library.LastError());
    } catch (const std::exception& failure) {
        error = FromUtf8(failure.what());
    }
    return false;
}

}  // namespace zev
