// The file, text, INI and XML commands: all act on files at once and record nothing
// for uninstall. Here file versions, disk space, and the folder-tree search and
// deletion; the text, INI and XML handlers live beside this file.
#include <memory>

#include "interpreter/dispatch.h"
#include "interpreter/file_commands.h"
#include "interpreter/file_search.h"
#include "interpreter/file_version.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "interpreter/worker_runner.h"
#include "script/delimited_text.h"

namespace zev {

namespace {

void GetFileVersion(Interpreter& interpreter) {
    const Text path = CleanedPathParameter(interpreter, 1);
    const Text result_name = NameParameter(interpreter, 2, NameForm::DollarAllowed);
    CreateIfMissing(interpreter, result_name);
    VersionQuadruple version;
    {
        const auto redirection = RedirectionForBitnessMode(interpreter);
        version = ReadFileVersion(interpreter.platform().files, path);
    }
    StoreResult(interpreter, result_name, VersionText(version));
}

void CheckFileVersion(Interpreter& interpreter) {
    const Text result_name = NameParameter(interpreter, 1, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    const Text path = CleanedPathParameter(interpreter, 2);
    const bool against_file = FlagParameter(interpreter, 3);
    VersionQuadruple version;
    VersionQuadruple other;
    {
        const auto redirection = RedirectionForBitnessMode(interpreter);
        FileSystem& files = interpreter.platform().files;
        version = ReadFileVersion(files, path);
        other = against_file ? ReadFileVersion(files, CleanedPathParameter(interpreter, 4))
                             : ParseVersionText(interpreter.Expanded(5));
    }
    StoreResult(interpreter, result_name, FromBool(version > other));
}

void CheckDiskSpace(Interpreter& interpreter) {
    const Text result_name = NameParameter(interpreter, 1, NameForm::DollarAllowed);
    CreateIfMissing(interpreter, result_name);
    const Text path = CleanedPathParameter(interpreter, 2);
    const bool free_space = FlagParameter(interpreter, 3);
    int64_t bytes = 0;  // what the script gets when the system cannot tell
    {
        const auto redirection = RedirectionForBitnessMode(interpreter);
        if (Result<FileSystem::VolumeSpace> space = interpreter.platform().files.QueryVolumeSpace(path))
            bytes = free_space ? space->free_to_caller : space->total;
    }
    StoreResult(interpreter, result_name, FromInt(bytes));
}

// The worker's progress reports: the folder counter as the position on a scale of 0 to
// 100 with the text unchanged, and each file found as the text with the numbers
// unchanged.
SearchHooks WorkerHooks(WorkerControl& worker) {
    SearchHooks hooks;
    hooks.folder_searched = [&worker](int position) { worker.PublishProgress(u"$IGNORE$", 0, 100, position); };
    hooks.file_found = [&worker](TextView path) { worker.PublishProgress(path, 0, 0, -1); };
    hooks.stop_requested = [&worker] { return worker.StopRequested(); };
    return hooks;
}

void FindAllFiles(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    TVariableManager& variables = context.variables;
    const Text pattern = CleanedPathParameter(interpreter, 1);
    const bool recurse = FlagParameter(interpreter, 2);
    const bool include_folders = FlagParameter(interpreter, 3);
    const Text result_name = NameParameter(interpreter, 4, NameForm::DollarAllowed);

    // Shared with the worker, since a worker that was given up outlives the statement.
    auto found = std::make_shared<std::vector<Text>>();
    FileSystem& files = context.platform.files;
    WorkerRunner runner(context);
    const WorkerOutcome outcome =
        runner.Run([&files, found, pattern, recurse, include_folders](WorkerControl& worker) {
            try {
                *found = SearchFiles(files, pattern, recurse, include_folders, WorkerHooks(worker));
            } catch (const std::exception&) {
                // A search that fails hands over nothing.
            }
        });

    if (IsTrue(variables.ValueOf(u"QUIB_IsCancelled")) && FinishCancelledWait(interpreter, u"Cancel at Find-Files Time"))
        return;
    // A worker that was given up hands over nothing.
    StoreResult(interpreter, result_name, outcome.abandoned ? Text() : JoinDelimited(*found));
}

void DeleteFilesRecursiveCommand(Interpreter& interpreter) {
    const Text pattern = CleanedPathParameter(interpreter, 1);
    const auto redirection = RedirectionForBitnessMode(interpreter);
    DeleteFilesRecursive(interpreter.platform().files, pattern);
}

constexpr CommandRow kRows[] = {
    {u"Read from Text File", file_commands::ReadFromTextFile, 3, {Creates(2), CreatesWhenGiven(3)}},
    {u"Write to Text File", file_commands::WriteToTextFile, 3},
    {u"Get INI File Settings", file_commands::GetIniFileSettings, 4, {Creates(1)}},
    {u"Get XML File Settings", file_commands::GetXmlFileSettings, 4, {Creates(1)}},
    {u"Evaluate XPath Query", file_commands::EvaluateXPathQuery, 4, {Creates(3)}},
    {u"Edit XML File", file_commands::EditXmlFile, 10},
    {u"Get File Version", GetFileVersion, 2, {Creates(2)}},
    {u"Check File Version", CheckFileVersion, 5, {Creates(1)}},
    {u"Check Disk Space", CheckDiskSpace, 3, {Creates(1)}},
    {u"Find All Files", FindAllFiles, 4, {Creates(4)}},
    {u"Delete Files Recursive", DeleteFilesRecursiveCommand, 1},
};

}  // namespace

CommandFamily FileCommands() {
    return kRows;
}

}  // namespace zev
