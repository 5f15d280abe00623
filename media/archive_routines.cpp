/*
 * Carries out archive requests through the platform's archive library and turns every failure,
 * thrown or returned, into an Error. Paths are normalised before the library sees them, and
 * archive errors cross between text and Error as "#" plus their code, the form a second process
 * writes back. Extraction retries once after trimming the working set. When the library still
 * reports the retry code, extraction hands the job to a second run of the executable through a
 * control file. Creation recognises the switches of a known level and retries with other levels'
 * switches while the retry code persists.
 */
#include "media/archive_routines.h"

#include <algorithm>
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

Error ProcessFailed(std::source_location where = std::source_location::current()) {
    return ArchiveError(kArchiveProcessFailedCode, u"The extraction process could not be run.", where);
}

// A failure thrown inside a routine becomes its text; a platform failure keeps its code
// and origin.
Error Thrown(const std::exception& failure, std::source_location where = std::source_location::current()) {
    // A platform failure keeps its source and code, with the thrown text as its message; any other
    // exception becomes an engine error.
    if (auto platform = dynamic_cast<const PlatformFailure*>(&failure)) {
        Error error = platform->error();
        error.message = FromUtf8(failure.what());
        return error;
    }
    return EngineError(FromUtf8(failure.what()), where);
}

Text NormaliseArchivePath(TextView archive) {
    const size_t slash = archive.find_last_of(u"\\/");
    // Only the last slash or backslash matters: the folder before it is rejoined to the name
    // through WithTrailingBackslash, and a bare file name comes back unchanged.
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
    // Each 32-bit draw yields eight hex digits, lowest nibble first, so the 32 digits of the
    // 8-4-4-4-12 groups take four draws and the name is 38 characters long.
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

Status ExtractInSecondProcess(const ArchiveEnvironment& environment, const ExtractRequest& request,
                              const std::vector<Text>& entries) {
    FileSystem& files = environment.files;
    // Without a support folder there is nowhere to put the control file, so the hand-off fails at
    // once.
    if (environment.support_folder.empty()) return ProcessFailed();
    const Text control = WithTrailingBackslash(environment.support_folder) + UnpredictableName();
    const Text items = control + u"items";
    std::string control_text;
    // The control file holds five UTF-8 lines ending in CRLF, in this order: archive, password,
    // output folder, keep-paths flag and overwrite flag; the entries go one per line to the items
    // file.
    for (const Text& line : {request.archive, request.password, request.output_folder,
                             FromBool(request.keep_paths), FromBool(request.overwrite)})
        control_text += ToUtf8(line) + "\r\n";
    std::string item_text;
    for (const Text& entry : entries) item_text += ToUtf8(entry) + "\r\n";
    Status written = files.WriteWholeFile(items, item_text);
    if (written) written = files.WriteWholeFile(control, control_text);
    // If either write fails, both files are removed and the error names the hand-off.
    if (!written) {
        IgnoreResult(files.DeleteFile(control), "the support folder goes at the end of the run");
        IgnoreResult(files.DeleteFile(items), "the support folder goes at the end of the run");
        Error error = written.error();
        error.message = u"Unable to hand the extraction to a second process: " + error.message;
        return error;
    }

    Status outcome;
    const Result<uint32_t> exit_code =
        environment.processes.RunAndWait(environment.executable_path, u"OutOfProcessExtract \"" + control + u"\"");
    // The second process deletes the control file once read and writes its answer anew;
    // no answer means it ended before finishing the job.
    Result<std::string> answer = exit_code ? files.ReadWholeFile(control) : Result<std::string>(ProcessFailed());
    // Only whether the process could be run and the control file read counts here; the exit code's
    // value is not examined.
    if (!answer) {
        outcome = ProcessFailed();
    } else {
        std::string_view text = *answer;
        // A UTF-8 byte-order mark is skipped and the first line is the answer: an empty line sets
        // no error, while "#12" becomes archive error 12.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        const Text error = FromUtf8(text.substr(0, text.find_first_of("\r\n")));
        if (!error.empty()) outcome = ArchiveErrorFromText(error);
    }
    IgnoreResult(files.DeleteFile(control), "the second process removed it or the support folder goes at the end");
    IgnoreResult(files.DeleteFile(items), "the second process removed it or the support folder goes at the end");
    return outcome;
}

}  // namespace

Text ArchiveErrorText(const Error& error) {
    // ArchiveErrorFromText reads this "#" form back into an archive error.
    if (error.source == ErrorSource::Archive) return u"#" + FromInt(error.code);
    return error.message;
}

Error ArchiveErrorFromText(TextView text) {
    // Only "#" followed by digits whose value fits in 32 bits is an archive code: "#12" gives code
    // 12, while "#", "#1a" or "#4294967296" become engine errors carrying the text.
    if (text.size() > 1 && text[0] == u'#' &&
        std::all_of(text.begin() + 1, text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        if (auto code = ParseInt(text.substr(1)); code && *code <= 0xFFFFFFFF)
            return ArchiveError(static_cast<uint32_t>(*code), u"The extraction process failed with code " +
                                                                  Text(text.substr(1)) + u".");
    }
    return EngineError(Text(text));
}

Result<std::vector<Text>> ListArchiveRoutine(const ArchiveEnvironment& environment, TextView archive,
                                             TextView password) {
    try {
        return environment.archives.List(NormaliseArchivePath(archive), password);
    } catch (const std::exception& failure) {
        return Thrown(failure);
    }
}

Status ExtractArchiveRoutine(const ArchiveEnvironment& environment, const ExtractRequest& request,
                             const ArchiveProgress& progress) {
    try {
        ArchiveLibrary& library = environment.archives;
        const Text archive = NormaliseArchivePath(request.archive);
        const Text output = WithTrailingBackslash(request.output_folder);
        std::vector<Text> entries = request.entries;
        // Naming no entries means the whole archive: its listing supplies them, and a listing
        // failure is the extraction's failure.
        if (entries.empty()) {
            Result<std::vector<Text>> listed = ListArchiveRoutine(environment, archive, request.password);
            if (!listed) return listed.error();
            entries = std::move(*listed);
        }

        auto attempt = [&] {
            return library.Extract(archive, output, entries, request.keep_paths, request.password, request.overwrite,
                                   progress);
        };
        Status extracted = attempt();
        // A success, or any failure other than the retry code, ends here; only the retry code
        // earns a second attempt after trimming the working set.
        if (extracted || !extracted.error().Is(ErrorSource::Archive, kArchiveRetryCode)) return extracted;
        IgnoreResult(environment.processes.TrimWorkingSet(), "the retry below runs whether the trim helped or not");
        extracted = attempt();
        // A second retry-code failure goes to a second process with the normalised paths and the
        // resolved entries, unless out_of_process is set, in which case the failure is returned.
        if (extracted || !extracted.error().Is(ErrorSource::Archive, kArchiveRetryCode) ||
            environment.out_of_process)
            return extracted;
        ExtractRequest job = request;
        job.archive = archive;
        job.output_folder = output;
        return ExtractInSecondProcess(environment, job, entries);
    } catch (const std::exception& failure) {
        return Thrown(failure);
    }
}

bool IsWrongPasswordError(const Error& error) {
    return error.Is(ErrorSource::Archive, kArchiveWrongPasswordCode) ||
           (error.source != ErrorSource::Archive && error.message == kWrongPasswordMessage);
}

namespace {

Text LevelText(TextView digit) {
    // Digits 0 to 2 have their own switches; "3" and every other text, "4" to "6" included, share
    // the tail and differ only in the -m1d value.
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
    // Walking backwards keeps the last of each repeated name while the survivors keep their order:
    // ["A.txt", "b", "a.TXT"] gives ["b", "a.TXT"].
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const Text key = ToLower(*it);
        bool repeated = false;
        for (const Text& earlier : seen) repeated = repeated || earlier == key;
        if (repeated) continue;
        seen.push_back(key);
        kept.insert(kept.begin(), *it);
    }
    for (Text& entry : kept) {
        // Only the first "*.*" of an entry is replaced, so "dir\*.*" becomes "dir\*".
        const size_t at = entry.find(u"*.*");
        if (at != Text::npos) entry.replace(at, 3, u"*");
    }
    return kept;
}

// The retry level for a failed attempt (1 to 3) of digit d.
Text RetryDigit(int attempt, int digit, bool wow64) {
    // On 64-bit Windows the three retries of digit 4 use 6, 5 and then 2; elsewhere digit 4 steps
    // down through 3, 2 and 1.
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
    // One processor turns threading off, the -m1d=26 levels use two threads, the -m1d=25 level at
    // most three, and the rest one per processor; "3" with 8 processors and encrypted headers
    // starts "-ssw -mhe=on -mmt=3 ".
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

Status CreateArchiveRoutine(const ArchiveEnvironment& environment, const CreateRequest& request,
                            const ArchiveProgress& progress) {
    try {
        ArchiveLibrary& library = environment.archives;
        const std::vector<Text> files1 = PrepareFileList(request.files1);
        const std::vector<Text> files2 = PrepareFileList(request.files2);
        IgnoreResult(environment.processes.TrimWorkingSet(), "packing runs whether the trim helped or not");
        const Text archive = NormaliseArchivePath(request.archive);
        const uint32_t processors = environment.system.ProcessorCount();

        int digit = -1;
        bool encrypt_headers = false;
        // The caller's switches are compared, ignoring letter case, with each candidate and header
        // flag for this processor count; the first match fixes digit and flag, and switches that
        // match none leave digit at -1, which allows no retry.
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
        // Attempt 0 uses the caller's switches; each retry-code failure with a known digit brings
        // another try with RetryDigit's switches, for at most four calls to Create.
        for (int attempt = 0;; ++attempt) {
            Status created = library.Create(archive, request.level_code, files1, files2, request.mode, switches,
                                            request.password, progress);
            if (created || !created.error().Is(ErrorSource::Archive, kArchiveRetryCode) || digit < 0 || attempt == 3)
                return created;
            switches = LevelSwitches(RetryDigit(attempt + 1, digit, wow64), encrypt_headers, processors);
        }
    } catch (const std::exception& failure) {
        return Thrown(failure);
    }
}

Status DeleteArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password,
                            const std::vector<Text>& entries, const ArchiveProgress& progress) {
    try {
        // Unlike creation, entries are not deduplicated; only the first "*.*" of each becomes "*".
        std::vector<Text> names = entries;
        for (Text& entry : names) {
            const size_t at = entry.find(u"*.*");
            if (at != Text::npos) entry.replace(at, 3, u"*");
        }
        return environment.archives.Delete(NormaliseArchivePath(archive), names, password, progress);
    } catch (const std::exception& failure) {
        return Thrown(failure);
    }
}

Status TestArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password,
                          const ArchiveProgress& progress) {
    try {
        return environment.archives.Test(NormaliseArchivePath(archive), password, progress);
    } catch (const std::exception& failure) {
        return Thrown(failure);
    }
}

}  // namespace zev
