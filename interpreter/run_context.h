// Engine-wide values of one run: what start-up establishes before the interpreter runs,
// and the few settings the interpreter refreshes from variables before every statement.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "interpreter/bitness_mode.h"
#include "interpreter/component_access.h"
#include "interpreter/command_line_record.h"
#include "interpreter/dispatch.h"
#include "interpreter/setup_log.h"
#include "platform/platform.h"
#include "script/statement_table.h"
#include "script/text.h"
#include "script/variable_manager.h"

namespace zev {

struct RunFolders {
    Text executable_path;    // full path of the engine executable
    Text executable_folder;  // with a trailing backslash
    Text setup_name;         // executable file name without folder and extension
    Text temporary_folder;   // long form, trailing backslash
    Text support_folder;     // temporary folder + "zev" + N + "\"; empty until created
    Text resource_archive;   // executable folder + setup name + ".res"
    Text resource_package;   // support folder + setup name + ".msi"
    Text data_folder;        // executable folder + "data\"
    // The folder under which the setup's media folders lie: the executable folder at
    // start; the setup source location may move it to where the sources are.
    Text media_root;
};

class Interpreter;

// The dialog engine as the statement cycle sees it: the two steps it takes around every
// statement. Absent when the run has no dialogs.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Before the next statement is fetched: while the wizard navigates a Wizard Loop,
    // moves the statement pointer to the next dialog in the user's direction, or onto
    // the block's "End" when the navigation leaves the block.
    virtual void BeforeFetch(Interpreter& interpreter) = 0;
    // After the pointer has moved and the cancellation state is published, before the
    // statement runs: the progress push to a dialog shown without waiting.
    virtual void BeforeDispatch(Interpreter& interpreter) = 0;
};

class RunContext {
public:
    RunContext(Platform& platform, TVariableManager& variables, const CommandTable& commands)
        : platform(platform), variables(variables), commands(commands), log(platform.files) {}

    Platform& platform;
    TVariableManager& variables;
    const CommandTable& commands;
    SetupLog log;
    CommandLine command_line;
    RunFolders folders;
    StatementTable script;
    Text package_path;       // handed to the interpreter; MSIFILE

    int exit_code = 0;
    bool silent = false;
    Text title;              // TITLE as last refreshed
    bool title_alone = false;  // QUIBLOGO is "TRUE"
    // Compression level code and mode of the last "Compress 7Zip Archive"; kept between
    // statements.
    int32_t archive_level_code = 0;
    int32_t archive_mode = 0;

    // The wizard window is hidden in the notification area ("System Tray"); the dialog
    // engine consults it.
    bool in_tray = false;
    // Brings the wizard back from the notification area, showing a dialog that was
    // deferred meanwhile; empty: the platform restores the wizard window itself.
    std::function<void()> restore_from_tray;

    // The script's bitness mode for file and registry work.
    BitnessMode bitness_mode = BitnessMode::Win32;
    // Names that "Set Variable" marked persistent, in the order first marked, without
    // duplicates (letter case ignored); saved with the maintenance state.
    std::vector<Text> persistent_variables;
    // Receive time-out of web-media downloads, in seconds (QUIB_TIMEOUT).
    int64_t download_timeout_seconds = 10;

    // Seams to subsystems that hook themselves in; an empty one means "not present".
    // Script-text translation: the text unchanged unless a translation applies to the
    // key (a statement identifier or a localization-variable key) and parameter index.
    std::function<Text(TextView text, TextView key, size_t parameter_index)> translate;
    // NATIVE_LOGGING changes from previous to value: moves the native log target and
    // tells whether the new value can be used (false stores the empty text instead).
    std::function<bool(TextView previous, TextView value)> switch_native_log;
    // Shows a progress text and a position on a scale of 0 to 100 at once; an open
    // progress dialog may refresh itself on its timer while this runs.
    std::function<void(TextView text, int64_t position)> refresh_progress;
    // The setup source location for a file that is missing below the media root (the
    // relative path is media folder + file): the full path to use, built again from the
    // media root, which may have moved to where the setup sources are; the file may
    // still be missing. Throws when the sources are required and none were found.
    std::function<Text(TextView relative_path)> locate_setup_file;
    // The product's component tree, made by the component commands on first use (or by
    // start-up when it loads a previous selection) and kept until the process ends.
    std::shared_ptr<ComponentAccess> components;
    // Makes a web media (by name, as the media table names it) available in the media
    // root: the media layer's download and placement. A failure carries the message to
    // show. Empty: the product's files are taken from the media root as they are.
    std::function<Status(TextView media_name)> make_media_available;
    // Rolls back the changes the native engine recorded, when the native engine and its
    // rollback are enabled; called before a cancellation under ABORTONERROR ends the run.
    std::function<void()> roll_back_changes;
    // The dialog engine of the run, set from the loading of the dialogs to its shut-down.
    DialogHost* dialogs = nullptr;

    // Runs once the run's variables are in place (command-line values included), before
    // the first statement: a subsystem that must look at the machine first (the native
    // engine finishing the work of a run that died) hooks itself in here.
    std::function<void()> prepared;

    // State that a subsystem above the interpreter keeps for the whole run: made on first
    // use from the context, freed with it.
    template <typename State>
    State& Subsystem() {
        auto [slot, added] = subsystems_.try_emplace(std::type_index(typeid(State)));
        if (added) slot->second = std::make_shared<State>(*this);
        return *static_cast<State*>(slot->second.get());
    }

    // Whether file and registry work runs in 64-bit mode: the bitness mode is not Win32
    // and the system is 64-bit Windows. The one place that decides it.
    bool In64BitMode();
    // The registry view that work in the current bitness mode addresses.
    RegistryView RegistryViewForMode();

    // Caption of every engine message box.
    Text WizardTitle() const;
    // Shows an error message unless the run is silent.
    void ShowError(TextView text);

private:
    std::map<std::type_index, std::shared_ptr<void>> subsystems_;
};

}  // namespace zev
