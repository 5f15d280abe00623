#include "interpreter/plugin_statement.h"

#include <memory>
#include <vector>

#include "interpreter/interpreter.h"
#include "interpreter/path_functions.h"
#include "interpreter/worker_runner.h"
#include "script/substitution.h"

namespace zev {

namespace {

// Longest result a plug-in may return, in characters; a larger size answer is treated
// as a failure instead of an allocation the process cannot survive.
constexpr int32_t kMaxPluginResult = 64 * 1024 * 1024;

Text LocatePluginLibrary(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    const Text library(interpreter.Parameter(2));
    const TextView media = context.script.MediaName(interpreter.CurrentIndex());
    if (media.empty()) return context.folders.support_folder + FileNamePart(library);
    const Text relative = WithTrailingBackslash(media) + library;
    const Text path = context.folders.media_root + relative;
    // Web media (mode 2) are fetched into the media root; the other modes look for a
    // missing library where the setup sources are.
    if (context.script.Product().media_mode == 2 || !context.locate_setup_file ||
        context.platform.files.FileExists(path))
        return path;
    return context.locate_setup_file(relative);
}

}  // namespace

std::optional<Text> CallPluginEntry(PluginLibrary& library, uintptr_t owner_window, TextView variables,
                                    TextView parameters, const PluginLibrary::ProgressFunction& progress) {
    uint8_t flag = 0;
    if (library.HasWideEntry()) {
        const Text vars(variables);
        const Text params(parameters);
        const int32_t length = library.CallWide(owner_window, vars.c_str(), params.c_str(), progress, &flag, nullptr);
        if (length < 0 || length > kMaxPluginResult) return std::nullopt;
        // The buffer is 5 x length + 1 bytes, as plug-ins expect.
        const size_t bytes = 5 * static_cast<size_t>(length) + 1;
        std::vector<char16_t> buffer(bytes / 2 + 1, u'\0');
        const int32_t second = library.CallWide(owner_window, vars.c_str(), params.c_str(), progress, &flag,
                                                buffer.data());
        if (second < 0) return std::nullopt;
        buffer.back() = u'\0';
        return Text(buffer.data());
    }
    if (library.HasNarrowEntry()) {
        const std::string vars = library.ToSystemCodePage(variables);
        const std::string params = library.ToSystemCodePage(parameters);
        const int32_t length = library.CallNarrow(owner_window, vars.c_str(), params.c_str(), progress, &flag, nullptr);
        if (length < 0 || length > kMaxPluginResult) return Text(variables);
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        const int32_t second = library.CallNarrow(owner_window, vars.c_str(), params.c_str(), progress, &flag,
                                                  buffer.data());
        if (second < 0) return Text(variables);
        buffer.back() = '\0';
        return library.FromSystemCodePage(buffer.data());
    }
    return std::nullopt;
}

void RunPluginStatement(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    TVariableManager& vars = context.variables;
    const Text path = LocatePluginLibrary(interpreter);
    const Text exported = vars.ExportCommaText();

    if (!context.platform.files.FileExists(path)) {
        context.ShowError(u"Unable to load plug-in library. Please rebuild your project and make sure all required "
                         u"plug-ins are installed.\r\rAction skipped");
        context.log.Write(u"      <PlugIn>" + path + u" not found</PlugIn>");
        return;
    }

    const Text parameters = ProtectSpacesInCommaText(interpreter.Parameter(1));
    // What the worker hands back. Shared with it, since a worker that was given up
    // outlives the statement.
    struct PluginCall {
        bool loaded = true;
        std::optional<Text> result;
    };
    auto call = std::make_shared<PluginCall>();

    // In a 64-bit bitness mode the plug-in sees the real system folders and registry,
    // except the installer helper library on Windows 7 and later, which handles that
    // itself.
    const OsVersion version = context.platform.system.Version();
    const bool installer_helper = EqualsNoCase(FileNamePart(path), u"mMSIExec.dll") &&
                                  (version.major > 6 || (version.major == 6 && version.minor >= 1));
    WorkerRunner runner(context,
                        {.bitness = installer_helper ? WorkerBitness::EngineDefaults : WorkerBitness::ScriptMode});
    Libraries& libraries = context.platform.libraries;
    const WorkerOutcome outcome = runner.Run([&libraries, call, path, exported, parameters](WorkerControl& worker) {
        const PluginLibrary::ProgressFunction progress = [&worker](int32_t percent, TextView text) -> int {
            worker.PublishProgress(text, 0, 100, percent < 0 ? 0 : percent > 100 ? 100 : percent);
            return worker.StopRequested() ? 0 : 1;
        };
        Result<std::unique_ptr<PluginLibrary>> library = libraries.LoadPlugin(path);
        if (!library) {
            call->loaded = false;
            return;
        }
        call->result = CallPluginEntry(**library, 0, exported, parameters, progress);
    });

    if (!outcome.abandoned && !call->loaded) {
        context.ShowError(u"Unable to load plug-in library. Please rebuild your project and make sure all required "
                         u"plug-ins are installed.\r\rAction skipped");
        context.log.Write(u"      <PlugIn>" + path + u" could not be loaded</PlugIn>");
        return;
    }

    if (IsTrue(vars.ValueOf(u"QUIB_IsCancelled")) && FinishCancelledWait(interpreter, u"Cancel at Plug-In Time"))
        return;

    // A worker that was given up hands over nothing.
    const Text text = outcome.abandoned ? Text() : call->result.value_or(Text());
    if (text.empty()) {
        if (IsTrue(vars.ValueOf(u"ABORTONERROR"))) throw ScriptError(u"General setup failure");
        return;
    }
    vars.ImportCommaText(text);
}

}  // namespace zev
