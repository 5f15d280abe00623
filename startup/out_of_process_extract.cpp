#include "startup/out_of_process_extract.h"

#include "interpreter/text_file.h"
#include "media/archive_routines.h"
#include "startup/zevstub.h"

namespace zev {

bool ReadControlFlag(TextView line) {
    const Text text = Trim(line);
    if (auto number = ParseInt(text)) return *number != 0;
    return EqualsNoCase(text, u"TRUE");
}

int RunOutOfProcessExtract(RunContext& context) {
    FileSystem& files = context.platform.files;
    const Text& control_file = context.command_line.control_file;
    if (control_file.empty()) return kExitControlFileMissing;
    Result<std::string> control = files.ReadWholeFile(control_file);
    if (!control) return kExitControlFileMissing;

    std::vector<Text> lines = ReadFileLines(*control);
    lines.resize(std::max<size_t>(lines.size(), 5));
    ExtractRequest request;
    request.archive = lines[0];
    request.password = lines[1];
    request.output_folder = lines[2];
    request.keep_paths = ReadControlFlag(lines[3]);
    request.overwrite = ReadControlFlag(lines[4]);
    // Without an item list the whole archive is extracted.
    if (Result<std::string> items = files.ReadWholeFile(control_file + u"items")) {
        for (Text& item : ReadFileLines(*items))
            if (!item.empty()) request.entries.push_back(std::move(item));
    }
    // The control file holds the archive password: it stays on disk no longer than it
    // takes to read it. The answer is written under the same name afterwards.
    IgnoreResult(files.DeleteFile(control_file), "the calling process's private support folder goes at its end");
    IgnoreResult(files.DeleteFile(control_file + u"items"), "the same");
    if (!files.FileExists(request.archive)) return kExitArchiveMissing;

    const Status extracted = ExtractArchiveRoutine(ArchiveEnvironmentOf(context), request, nullptr);
    const Text error = extracted ? Text() : ArchiveErrorText(extracted.error());
    IgnoreResult(files.WriteWholeFile(control_file, ToUtf8(error) + "\r\n"),
                 "no answer is itself a failure to the calling process");
    return kExitNormal;
}

}  // namespace zev
