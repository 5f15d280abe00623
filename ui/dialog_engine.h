// The dialog engine: one runtime form per "Display Dialog" statement, loaded at start-up
// and kept for the whole run, shown modally (the engine dispatches one window message at
// a time until the form has a result) or left up while the script goes on; the Wizard
// Loop navigation that moves between a block's dialogs on Back and Next; and the
// progress push to a dialog shown without waiting.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "interpreter/run_context.h"
#include "ui/pool_template.h"

namespace zev {

class DialogEngine final : public DialogHost {
public:
    explicit DialogEngine(RunContext& context);
    ~DialogEngine() override;

    // Records the dialogs folder, sets the centre-next flag, clears the registry and the
    // current key, and sets QUIB_IsCancelled to "FALSE".
    void Initialise(TextView support_folder);
    // The form of a key made from a description; its window handle, or -1 when the form
    // could not be made (the reason goes to the setup log with its line and column).
    // A rules file that cannot be read is an error of the caller's: it throws.
    int64_t Load(TextView key, TextView path);
    // The key's form; a key whose form is missing gets it made again, after other
    // dialogs' forms were released to make room. Null when the key is unknown or no form
    // can be made.
    TPoolTemplate* Find(TextView key, bool may_release);
    void Prepare(TextView key);
    void Deactivate(TextView key);
    struct Shown {
        int64_t code = 0;  // the result code; the window handle of a dialog shown without waiting
        Text custom_text;
    };
    // run_installer: the Windows Installer worker runs on this dialog (at once and
    // waited for in a silent run).
    Shown Show(TextView key, bool modal, bool run_installer = false);
    void Hide();
    // With start, the current dialog's one-second timer starts the Windows Installer
    // worker on its next tick and then watches it; without, that timer stops at its next
    // tick. In a silent run, start runs the worker at once and waits for it.
    void StartInstallerOnDialog(bool start);
    // The worker the dialogs start; this build's cannot start.
    void SetInstallerWorker(std::unique_ptr<InstallerWorker> worker);
    void ShutDown();

    // Loads a dialog for every "Display Dialog" statement that is not commented out, in
    // statement order; progress(n) after each.
    void LoadScriptDialogs(const std::function<void(int loaded)>& progress);

    // ---- Statement handlers and the cycle's steps ----
    void DisplayDialog(Interpreter& interpreter);
    void WizardLoop(Interpreter& interpreter);
    void HideDialog(Interpreter& interpreter);
    void BeforeFetch(Interpreter& interpreter) override;
    void BeforeDispatch(Interpreter& interpreter) override;

    // The tray icon was clicked, or "System Tray" restores the wizard: a dialog deferred
    // while the wizard sat in the tray is shown and becomes the wizard window; then the
    // wizard window is shown, raised, restored and made the foreground window.
    void RestoreFromTray();
    const Text& deferred_key() const { return deferred_key_; }

    // For tests.
    DialogServices& services() { return services_; }
    const Text& current_key() const { return current_key_; }
    bool HasForm(TextView key) const;
    TPoolTemplate* FormOf(TextView key);
    size_t KeyCount() const { return entries_.size(); }

private:
    struct Entry {
        Text key;
        Text path;  // empty until loaded
        std::unique_ptr<TPoolTemplate> form;
    };
    Entry* FindEntry(TextView key);
    std::unique_ptr<TPoolTemplate> CreateForm(TextView path);
    // Shows a progress text and position (0 to 100) on the dialog on the screen.
    void RefreshCurrentProgress(TextView text, int64_t position);
    // The form on the screen becomes the wizard window: its taskbar button gets the
    // overlay and the state override in force.
    void MakeWizardWindow(TPoolTemplate& form);
    // Gives a dialog a new window, so that its next display has a handle of its own.
    void RemakeWindow(TPoolTemplate& form, TextView key);
    // Runs the worker and waits for it; a worker that cannot start is written to the
    // setup log and counts as finished.
    void RunInstallerNow();

    RunContext& context_;
    std::unique_ptr<InstallerWorker> installer_;
    DialogServices services_;
    std::vector<Entry> entries_;
    Text current_key_;
    uintptr_t active_window_ = 0;
    bool centre_next_ = true;
    ControlBounds last_bounds_;
    bool have_last_bounds_ = false;
    // Interpreter-side state.
    uintptr_t non_modal_handle_ = 0;
    Text non_modal_key_;
    Text last_pushed_text_;
    int64_t last_pushed_number_ = 0;
    Text deactivate_key_;
    Text hide_hands_over_;
    bool refresh_installed_ = false;  // refresh_progress of the context is ours
    bool tray_installed_ = false;     // restore_from_tray and the tray click are ours
    Text deferred_key_;               // shown when the wizard comes back from the tray
};

// The engine that the run's context holds; null when the run has none.
DialogEngine* DialogEngineOf(Interpreter& interpreter);

}  // namespace zev
