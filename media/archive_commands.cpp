/*
 * Turns the five 7-Zip statements into archive requests and stores their results. Each statement
 * reads its parameters and keeps file-system redirection suspended until it returns. Every
 * statement except List hands the work to RunArchiveJob as a lambda that calls a routine on the
 * worker thread. FinishJob then either ends a cancelled wait or stores SUCCESS or the error text
 * in the named result variable. List calls its routine directly on the interpreter's thread, and
 * Compress keeps its level code and mode in the run context between statements.
 */
#include "media/archive_commands.h"

#include <optional>

#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "interpreter/path_functions.h"
#include "interpreter/worker_runner.h"
#include "media/archive_jobs.h"
#include "script/delimited_text.h"

namespace zev {

namespace {

// The library level code of a compression level parameter 0 to 6.
std::optional<int32_t> LevelCode(TextView parameter) {
    // Parameter 0 to 6 indexes this table, so "3" gives 6; text that is not a number in that range
    // gives nothing, and the caller keeps the level code it had.
    static constexpr int32_t codes[] = {0, 5, 4, 6, 130, 132, 1};
    const auto level = ParseInt(parameter);
    if (!level || *level < 0 || *level > 6) return std::nullopt;
    return codes[*level];
}

// A routine's outcome as an archive job reports it: success, or the text the script sees.
bool JobOutcome(const Status& status, Text& error) {
    // Archive errors become "#" and their code, other errors their message.
    if (!status) error = ArchiveErrorText(status.error());
    return status.ok();
}

// What every worker-run statement does after its job: cancellation, then the result.
void FinishJob(Interpreter& interpreter, const ArchiveJobResult& result, TextView cancel_label, size_t result_param) {
    // On cancellation FinishCancelledWait may end the statement here, storing nothing; when it
    // returns false the result is still stored.
    if (result.cancelled && FinishCancelledWait(interpreter, cancel_label)) return;
    const Text name = NameParameter(interpreter, result_param, NameForm::DollarAllowed);
    // Without a result variable the outcome is dropped.
    if (name.empty()) return;
    StoreResult(interpreter, name, result.success ? Text(u"SUCCESS") : result.error);
}

void ExtractArchiveCommand(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    // Held until the statement returns, so redirection stays suspended while the job runs and is
    // waited for.
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    // No entries are set, so ExtractArchiveRoutine lists the archive and extracts all of it.
    ExtractRequest request;
    request.archive = CleanedPathParameter(interpreter, 1);
    request.output_folder = CleanedPathParameter(interpreter, 2);
    request.password = interpreter.Expanded(4);
    request.overwrite = FlagParameter(interpreter, 5);
    request.keep_paths = FlagParameter(interpreter, 6);
    const ArchiveJobResult result = RunArchiveJob(
        interpreter, ArchiveJobKind::Extract, [&context, request](const ArchiveProgress& progress, Text& error) {
            FileSystem& files = context.platform.files;
            std::vector<Text> created;
            // Folders made here are noted so that a failure, here or in the extraction, removes
            // just those.
            if (Status made = CreateFolderTreeNoting(files, request.output_folder, created); !made) {
                RemoveCreatedFolders(files, created);
                error = made.error().message;
                return false;
            }
            if (JobOutcome(ExtractArchiveRoutine(ArchiveEnvironmentOf(context), request, progress), error)) return true;
            // A refused extraction leaves no empty folders of its own behind.
            RemoveCreatedFolders(files, created);
            return false;
        });
    FinishJob(interpreter, result, u"Cancel at Extract-7Zip Time", 3);
}

void TestArchiveCommand(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    const Text archive = CleanedPathParameter(interpreter, 1);
    const Text password = interpreter.Expanded(2);
    const ArchiveJobResult result = RunArchiveJob(
        interpreter, ArchiveJobKind::Test, [&context, archive, password](const ArchiveProgress& progress, Text& error) {
            return JobOutcome(TestArchiveRoutine(ArchiveEnvironmentOf(context), archive, password, progress), error);
        });
    FinishJob(interpreter, result, u"Cancel at Extract-7Zip Time", 3);
}

void CompressArchiveCommand(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    CreateRequest request;
    request.archive = CleanedPathParameter(interpreter, 1);
    request.password = interpreter.Expanded(2);
    request.files1 = SplitDelimited(CleanedPathParameter(interpreter, 3));
    request.files2 = SplitDelimited(CleanedPathParameter(interpreter, 4));
    // The level code and, below, the mode live in the run context, so a Compress statement without
    // a valid level or any mode flag reuses the previous values.
    if (auto code = LevelCode(interpreter.Parameter(5))) context.archive_level_code = *code;
    request.switches = interpreter.Expanded(6);
    // Later flags win: with flags 7 and 9 both set the mode ends as 1.
    if (FlagParameter(interpreter, 7)) context.archive_mode = 2;
    if (FlagParameter(interpreter, 8)) context.archive_mode = 0;
    if (FlagParameter(interpreter, 9)) context.archive_mode = 1;
    request.level_code = context.archive_level_code;
    request.mode = context.archive_mode;
    const ArchiveJobResult result = RunArchiveJob(
        interpreter, ArchiveJobKind::Compress, [&context, request](const ArchiveProgress& progress, Text& error) {
            return JobOutcome(CreateArchiveRoutine(ArchiveEnvironmentOf(context), request, progress), error);
        });
    FinishJob(interpreter, result, u"Cancel at Compress-7Zip Time", 10);
}

void DeleteArchiveCommand(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    const Text archive = CleanedPathParameter(interpreter, 1);
    const Text password = interpreter.Expanded(2);
    const std::vector<Text> entries = SplitDelimited(CleanedPathParameter(interpreter, 3));
    const ArchiveJobResult result =
        RunArchiveJob(interpreter, ArchiveJobKind::Delete,
                      [&context, archive, password, entries](const ArchiveProgress& progress, Text& error) {
                          return JobOutcome(
                              DeleteArchiveRoutine(ArchiveEnvironmentOf(context), archive, password, entries, progress),
                              error);
                      });
    FinishJob(interpreter, result, u"Cancel at Delete-7Zip Time", 4);
}

void ListArchiveCommand(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    const Text archive = CleanedPathParameter(interpreter, 1);
    const Text password = interpreter.Expanded(2);
    // Listing runs on the interpreter's thread, with no worker, progress or cancellation.
    const Result<std::vector<Text>> listed = ListArchiveRoutine(ArchiveEnvironmentOf(context), archive, password);
    const Text name = NameParameter(interpreter, 3, NameForm::DollarAllowed);
    if (name.empty()) return;
    // A failure is stored as "#ERROR\" before the error text, so an archive error with code 5
    // reads "#ERROR\#5".
    StoreResult(interpreter, name, listed ? JoinDelimited(*listed) : u"#ERROR\\" + ArchiveErrorText(listed.error()));
}

// Each row gives the statement's name, its handler and its parameter count; the CreatesWhenGiven
// index is the parameter the handler stores its result in.
constexpr CommandRow kArchiveCommands[] = {
    {u"Extract 7Zip Archive", ExtractArchiveCommand, 6, {CreatesWhenGiven(3)}},
    {u"Test 7Zip Archive", TestArchiveCommand, 3, {CreatesWhenGiven(3)}},
    {u"Compress 7Zip Archive", CompressArchiveCommand, 10, {CreatesWhenGiven(10)}},
    {u"Delete 7Zip Archive", DeleteArchiveCommand, 4, {CreatesWhenGiven(4)}},
    {u"List 7Zip Archive", ListArchiveCommand, 3, {CreatesWhenGiven(3)}},
};

}  // namespace

CommandFamily ArchiveCommands() {
    return kArchiveCommands;
}

}  // namespace zev
