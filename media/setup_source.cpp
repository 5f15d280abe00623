/*
 * Finds a file the engine needs, given relative to the media root. The file is tried where it is
 * expected first. With media mode 3 the media root can switch to the installed product's cached
 * source folder or the "/p=" folder. After that, the user is asked for a folder until the file is
 * found or the browser is cancelled. ConnectSetupSourceLocation installs this lookup on the run
 * context. It reads the settings again on every call and writes the resulting media root back.
 */
#include "media/setup_source.h"

#include "interpreter/run_context.h"

namespace zev {

namespace {

constexpr TextView kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The folder of the program an uninstall command line starts: the text inside its first
// pair of double quotes (or the whole text when it has none), up to its last backslash.
Text CachedSourceFolder(TextView uninstall_string) {
    // Example: for `"C:\Cache\setup.exe" /x`, dropping the first quote and cutting at the second
    // leaves `C:\Cache\setup.exe`. Cutting after its last backslash then gives `C:\Cache\`. Text
    // with no backslash gives an empty folder.
    Text program(uninstall_string);
    if (const size_t open = program.find(u'"'); open != Text::npos) {
        program.erase(open, 1);
        if (const size_t close = program.find(u'"', open); close != Text::npos) program.resize(close);
    }
    const size_t slash = program.rfind(u'\\');
    return slash == Text::npos ? Text() : program.substr(0, slash + 1);
}

}  // namespace

SetupSourcesMissing::SetupSourcesMissing() : std::runtime_error(ToUtf8(kSourcesRequiredMessage)) {}

bool HoldsSetupSources(FileSystem& files, TextView folder, TextView product_code) {
    const Text root = WithTrailingBackslash(folder);
    return files.FileExists(root + Text(product_code)) || files.FileExists(root + u"data\\" + Text(product_code));
}

SetupSourceResult LocateSetupFile(FileSystem& files, Registry& registry, const SetupSourceSettings& settings,
                                  TextView media_root, TextView relative_path, const FolderBrowser& browse) {
    SetupSourceResult result;
    result.media_root = WithTrailingBackslash(media_root);
    auto build = [&] { result.path = result.media_root + Text(relative_path); };
    build();
    if (files.FileExists(result.path)) return result;

    if (settings.media_mode == 3) {
        // All-users installs, and every install on Windows 9x, look under LocalMachine; the rest
        // look under CurrentUser.
        const RegistryRoot root =
            settings.all_users || settings.windows_9x ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
        Text cached;
        // The registration lies where the engine writes it: in its default, 32-bit, view.
        // A registration that cannot be read leaves the media root as it is.
        if (Result<Text> uninstall = ReadRegistryText(registry, RegistryView::Bits32, root,
                                                      Text(kUninstallKey) + settings.title, u"UninstallString"))
            cached = CachedSourceFolder(*uninstall);
        // A "/p=" folder replaces whatever the registration gave.
        if (!settings.source_override.empty()) cached = WithTrailingBackslash(settings.source_override);
        // The media root moves only when it does not hold the sources itself. The new root is not
        // checked here; the loop below finds out whether the file is there.
        if (!HoldsSetupSources(files, result.media_root, settings.product_code) && !cached.empty()) {
            result.media_root = cached;
            build();
        }
    }

    while (!files.FileExists(result.path)) {
        std::optional<Text> chosen;
        // Silent runs, and runs without a browser, never ask, so chosen stays empty and the search
        // ends at once.
        while (!settings.silent && browse) {
            chosen = browse(kLocateSourcesPrompt);
            if (!chosen || HoldsSetupSources(files, *chosen, settings.product_code)) break;
        }
        if (!chosen) {
            if (settings.abort_on_error) throw SetupSourcesMissing();
            return result;
        }
        result.media_root = WithTrailingBackslash(*chosen);
        // HoldsSetupSources accepted the product code either in the folder or in its "data\"
        // subfolder. The root becomes "data\" below the chosen folder when the code is not in the
        // folder itself.
        if (!files.FileExists(result.media_root + settings.product_code)) result.media_root += u"data\\";
        build();
    }
    return result;
}

void ConnectSetupSourceLocation(RunContext& context) {
    // The callback keeps a reference to context, so the context must outlive every call to it.
    context.locate_setup_file = [&context](TextView relative_path) {
        const TVariableManager& variables = context.variables;
        SetupSourceSettings settings;
        settings.media_mode = context.script.Product().media_mode;
        settings.product_code = variables.ValueOf(u"PRODUCTCODE");
        settings.title = variables.ValueOf(u"TITLE");
        settings.all_users = IsTrue(variables.ValueOf(u"ALLUSERS"));
        settings.windows_9x = !context.platform.system.Version().nt_family;
        settings.silent = context.silent;
        settings.abort_on_error = IsTrue(variables.ValueOf(u"ABORTONERROR"));
        settings.source_override = context.command_line.cache_override;
        const FolderBrowser browse = [&context](TextView prompt) { return context.platform.ui.BrowseForFolder(prompt); };
        const SetupSourceResult found = LocateSetupFile(context.platform.files, context.platform.registry, settings,
                                                        context.folders.media_root, relative_path, browse);
        // Written back even when the file is still missing, so the next lookup starts from the
        // last folder tried.
        context.folders.media_root = found.media_root;
        return found.path;
    };
}

}  // namespace zev
