/*
 * Runs the wizard dialogs. Each Display Dialog statement gets an entry keyed by its statement
 * index as text, holding the description path and a form that can be dropped and made again.
 * LoadScriptDialogs creates the entries. Find remakes a missing form, releasing other forms when
 * creation fails. Show positions the dialog, shows it, hides the one before and, when modal, waits
 * for a result. The statement handlers turn results into variables and wizard directions, while
 * BeforeFetch and BeforeDispatch run around each statement to walk a Wizard Loop and push progress
 * to a non-modal dialog. Initialise installs callbacks that capture the engine into the run
 * context, and ShutDown, also run by the destructor, removes them.
 */
#include "ui/dialog_engine.h"

#include <algorithm>
#include <stdexcept>

#include "interpreter/control_flow.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "interpreter/path_functions.h"
#include "interpreter/taskbar_progress.h"
#include "ui/bound_values.h"
#include "ui/control_layouts.h"
#include "ui/dialog_bindings.h"
#include "ui/progress_display.h"
#include "ui/transition.h"

namespace zev {

namespace {

// Origin recorded with the variables that Initialise, Show and RunInstallerNow set.
constexpr char16_t kShowOrigin[] = u"ShowDesign";
constexpr char16_t kDisplayDialog[] = u"Display Dialog";

bool IsLive(const StatementTable& script, size_t index) { return script.IsVisible(index); }

// The process's current folder switched for a while, so that relative references made
// while a form is made or shown resolve against the dialogs' folder; the folder before
// comes back afterwards when it still exists.
class CurrentFolderSwitch {
public:
    // The earlier folder is read before switching. switched_ stays false for an empty folder or a
    // failed switch, and the destructor then touches nothing.
    CurrentFolderSwitch(FileSystem& files, TextView folder) : files_(files), previous_(files.CurrentFolder()) {
        switched_ = !folder.empty() && files.SetCurrentFolder(folder).ok();
    }
    // A folder that is gone cannot be made current: the dialogs folder stays.
    ~CurrentFolderSwitch() {
        if (switched_ && !previous_.empty()) IgnoreResult(files_.SetCurrentFolder(previous_), "the folder before is gone");
    }
    CurrentFolderSwitch(const CurrentFolderSwitch&) = delete;
    CurrentFolderSwitch& operator=(const CurrentFolderSwitch&) = delete;

private:
    FileSystem& files_;
    Text previous_;
    bool switched_ = false;
};

}  // namespace

// The unavailable worker serves until SetInstallerWorker replaces it. services_ holds pointers
// into context_, so the context must outlive the engine.
DialogEngine::DialogEngine(RunContext& context)
    : context_(context),
      installer_(std::make_unique<UnavailableInstallerWorker>()),
      services_(context.platform, context.variables) {
    services_.components = &context.components;
    services_.installer = installer_.get();
    services_.log = &context.log;
    services_.taskbar = &context.Subsystem<TaskbarProgress>();
}

DialogEngine::~DialogEngine() {
    ShutDown();
}

// Resets the entries and the current dialog, and asks for the next shown dialog to be centred. A
// callback is installed only when the context has none. The installed flags record which callbacks
// this engine owns, so ShutDown clears only those.
void DialogEngine::Initialise(TextView support_folder) {
    services_.dialogs_folder = Text(support_folder);
    services_.silent = context_.silent;
    centre_next_ = true;
    entries_.clear();
    current_key_.clear();
    context_.variables.AssignOrCreate(u"QUIB_IsCancelled", u"FALSE", kShowOrigin);
    // "Set Variable" of PROGRESS or PROGRESSTEXT shows the new values at once.
    if (!context_.refresh_progress) {
        context_.refresh_progress = [this](TextView text, int64_t position) { RefreshCurrentProgress(text, position); };
        refresh_installed_ = true;
    }
    if (!context_.restore_from_tray) {
        context_.restore_from_tray = [this] { RestoreFromTray(); };
        context_.platform.ui.Notifications().SetTrayClickHandler([this] { RestoreFromTray(); });
        tray_installed_ = true;
    }
}

// Acts only while the wizard sits in the tray: the dialog that Show deferred is shown now and
// becomes the wizard window. The key is cleared after the move, so a later restore cannot show it
// again. RestoreWizardWindow runs in every case.
void DialogEngine::RestoreFromTray() {
    ShellNotifications& notifications = context_.platform.ui.Notifications();
    if (context_.in_tray) {
        context_.in_tray = false;
        const Text deferred = std::move(deferred_key_);
        deferred_key_.clear();
        if (Entry* entry = deferred.empty() ? nullptr : FindEntry(deferred); entry && entry->form && entry->form->window()) {
            FormWindow& window = *entry->form->window();
            window.Show();
            context_.platform.ui.PumpPendingMessages();
            active_window_ = entry->form->Handle();
            notifications.SetWizardWindow(active_window_);
            context_.Subsystem<TaskbarButtonSetup>().WizardWindowShown(active_window_);
        }
    }
    notifications.RestoreWizardWindow();
}

// active_window_ marks the form that Find must not release while it is on screen.
void DialogEngine::MakeWizardWindow(TPoolTemplate& form) {
    active_window_ = form.Handle();
    TaskbarProgress& taskbar = *services_.taskbar;
    context_.platform.ui.Notifications().SetWizardWindow(active_window_);
    // The overlay and an override in force belong on the new window's taskbar button too.
    if (taskbar.overlay_on()) taskbar.ReapplyOverlay(context_.title);
    if (taskbar.override_active()) taskbar.ReapplyOverride();
    context_.Subsystem<TaskbarButtonSetup>().WizardWindowShown(active_window_);
}

TPoolTemplate* DialogEngine::FormOf(TextView key) {
    Entry* entry = FindEntry(key);
    return entry ? entry->form.get() : nullptr;
}

DialogEngine::Entry* DialogEngine::FindEntry(TextView key) {
    for (Entry& entry : entries_)
        if (entry.key == key) return &entry;
    return nullptr;
}

bool DialogEngine::HasForm(TextView key) const {
    for (const Entry& entry : entries_)
        if (entry.key == key) return entry.form != nullptr;
    return false;
}

// The description's folder is current while the form is made. A form that cannot be made is logged
// and gives null, which leaves the entry to be retried. A missing rules file throws instead; its
// name is the path plus ".zevf", so Welcome.dfm gives Welcome.dfm.zevf.
std::unique_ptr<TPoolTemplate> DialogEngine::CreateForm(TextView path) {
    CurrentFolderSwitch in_folder(context_.platform.files, FolderPart(path));
    auto created = TPoolTemplate::Create(services_, path);
    if (auto* failure = std::get_if<FormCreationError>(&created)) {
        context_.log.Write(u"      <DialogError>" + failure->message + u"</DialogError>");
        return nullptr;
    }
    std::unique_ptr<TPoolTemplate> form = std::move(std::get<std::unique_ptr<TPoolTemplate>>(created));
    // The rules file must exist: its absence is the caller's error.
    const Text rules_path = Text(path) + u".zevf";
    Result<std::string> rules = context_.platform.files.ReadWholeFile(rules_path);
    if (!rules) ThrowFailure(u"Unable to read the dialog rules " + rules_path, rules.error());
    form->SetRules(ReadDialogRules(*rules));
    return form;
}

// Reloading a key drops its form first, permitting close and hiding its window. The entry keeps
// the new path even when creation fails, so Find can retry. The result is -1 on failure, otherwise
// the form's handle.
int64_t DialogEngine::Load(TextView key, TextView path) {
    Entry* entry = FindEntry(key);
    if (entry) {
        if (entry->form && entry->form->window()) {
            entry->form->allow_close = true;
            entry->form->window()->Hide();
        }
        entry->form.reset();
        context_.platform.ui.PumpPendingMessages();
    } else {
        entries_.push_back({Text(key), Text(), nullptr});
        entry = &entries_.back();
    }
    entry->path = Text(path);
    entry->form = CreateForm(path);
    if (!entry->form) return -1;
    return static_cast<int64_t>(entry->form->Handle());
}

// Gives the entry's form, making it when missing, and null for an unknown key. Each pass releases
// one other form, never the one whose window is the active wizard window, and tries creation
// again. This recurses until a form is made or nothing releasable remains, and a last attempt
// follows then.
TPoolTemplate* DialogEngine::Find(TextView key, bool may_release) {
    Entry* entry = FindEntry(key);
    if (!entry) return nullptr;
    if (entry->form) return entry->form.get();
    for (Entry& other : entries_) {
        if (!other.form || &other == entry) continue;
        if (other.form->Handle() != 0 && other.form->Handle() == active_window_) continue;
        other.form.reset();
        context_.platform.ui.PumpPendingMessages();
        if (may_release) {
            if (TPoolTemplate* form = Find(key, false)) return form;
        }
        entry->form = CreateForm(entry->path);
        if (entry->form) return entry->form.get();
        return Find(key, true);
    }
    if (entry->path.empty()) return nullptr;
    // Nothing left to release: one more attempt, so that a dialog whose creation failed
    // at start-up for a passing reason still gets its form.
    entry->form = CreateForm(entry->path);
    return entry->form.get();
}

// Silent runs make no forms. Otherwise Find makes the form when needed before Prepare is called on
// it.
void DialogEngine::Prepare(TextView key) {
    if (context_.silent) return;
    if (TPoolTemplate* form = Find(key, true)) form->Prepare();
}

// Unlike Prepare, never makes a form.
void DialogEngine::Deactivate(TextView key) {
    if (context_.silent) return;
    if (Entry* entry = FindEntry(key); entry && entry->form) entry->form->Deactivate();
}

void DialogEngine::RemakeWindow(TPoolTemplate& form, TextView key) {
    // A window that cannot be made again leaves the one there is.
    if (Status made = form.RecreateWindow(); !made)
        context_.log.Write(u"      <DialogError>" + Text(key) + u": " + made.error().message + u"</DialogError>");
}

void DialogEngine::SetInstallerWorker(std::unique_ptr<InstallerWorker> worker) {
    installer_ = std::move(worker);
    services_.installer = installer_.get();
}

// Both installer flags are reset to FALSE first. When the worker cannot start, the failure is
// logged and QUIB_thFinished turns TRUE at once; otherwise the call blocks until the worker ends.
void DialogEngine::RunInstallerNow() {
    TVariableManager& variables = context_.variables;
    variables.AssignOrCreate(u"QUIB_thCancelled", u"FALSE", kShowOrigin);
    variables.AssignOrCreate(u"QUIB_thFinished", u"FALSE", kShowOrigin);
    if (const Status started = installer_ ? installer_->Start() : EngineError(kNoInstallerEngineMessage); !started) {
        context_.log.Write(u"      <DialogError>" + started.error().message + u"</DialogError>");
        variables.AssignOrCreate(u"QUIB_thFinished", u"TRUE", kShowOrigin);
        return;
    }
    installer_->WaitForEnd();
}

// A silent run has no dialog, so the installer runs here and blocks. Otherwise it is attached to
// the current dialog's form or told to stop at that form's next tick. Without a current form
// nothing happens.
void DialogEngine::StartInstallerOnDialog(bool start) {
    if (context_.silent) {
        if (start) RunInstallerNow();
        return;
    }
    Entry* entry = FindEntry(current_key_);
    if (!entry || !entry->form) return;
    if (start) {
        entry->form->installer_started = false;
        entry->form->AttachInstaller();
    } else {
        entry->form->stop_at_next_tick = true;
    }
}

DialogEngine::Shown DialogEngine::Show(TextView key, bool modal, bool run_installer) {
    context_.variables.AssignOrCreate(u"QUIB_IsCancelled", u"FALSE", kShowOrigin);
    CurrentFolderSwitch in_folder(context_.platform.files, services_.dialogs_folder);
    const Text previous_key = current_key_;
    // Set before the silent check, so Hide and progress refreshes see the dialog even in a silent
    // run, which always answers Next.
    current_key_ = Text(key);
    if (context_.silent) {
        if (run_installer) RunInstallerNow();
        return {kDialogNext, Text()};
    }

    TPoolTemplate* form = Find(key, true);
    if (!form || !form->window()) {
        // No form can be made for this dialog: the user could answer nothing, so the run
        // goes on as if the dialog had been passed over with Next.
        context_.log.Write(u"      <DialogError>" + Text(key) + u": no form</DialogError>");
        return {kDialogNext, Text()};
    }
    // Every display has a window of its own: a dialog's window is made again once it
    // is hidden (below), and here when it is shown again while it is up.
    if (form->window()->IsVisible()) RemakeWindow(*form, key);
    FormWindow& window = *form->window();
    const ControlBounds bounds = window.WindowBounds();
    // The dialog is centred when Initialise asked for it, on the first show, or when its size
    // differs from the last centred size; otherwise it opens where the last dialog was left. A
    // 500x380 dialog after another 500x380 left at (100, 80) opens at (100, 80), while a 600x400
    // one is centred.
    if (centre_next_ || !have_last_bounds_ || bounds.width != last_bounds_.width ||
        bounds.height != last_bounds_.height) {
        window.CentreOnScreen();
        last_bounds_.width = bounds.width;
        last_bounds_.height = bounds.height;
    } else {
        window.MoveTo(last_bounds_.left, last_bounds_.top);
    }
    centre_next_ = false;
    form->not_modal = !modal;
    form->allow_close = false;
    if (modal) {
        if (run_installer) {
            form->installer_started = false;
            form->AttachInstaller();
        }
        // The wait below lasts until the form's result leaves pending.
        form->result = kDialogPending;
    }
    // While the wizard sits in the tray the dialog waits there until the user brings the
    // wizard back.
    const bool deferred = context_.in_tray;
    // The dialog shown before this one, unless this is the same dialog shown again. It is hidden
    // only after the new window is up, and its window is then made again.
    Entry* previous = previous_key.empty() || previous_key == key ? nullptr : FindEntry(previous_key);
    form->BeforeFirstShow();
    // In the tray the window is neither shown nor made the wizard window; RestoreFromTray does
    // both later.
    if (deferred) {
        deferred_key_ = Text(key);
    } else {
        ShowAfter(context_.platform.ui.Effects(), context_.variables,
                  previous && previous->form ? previous->form->window() : nullptr, window);
    }
    if (previous && previous->form && previous->form->window()) {
        previous->form->allow_close = true;
        previous->form->window()->Hide();
        RemakeWindow(*previous->form, previous->key);
    }
    if (!deferred) MakeWizardWindow(*form);
    have_last_bounds_ = true;

    Shown shown;
    if (modal) {
        while (form->result == kDialogPending) {
            context_.platform.ui.ProcessOneMessage();
            // A window that is gone can never answer: a cancel, not a wait without end.
            if (form->result == kDialogPending && !window.IsVisible() && deferred_key_ != key)
                form->result = kDialogCancel;
        }
        shown.code = form->result;
        if (shown.code == kDialogCustom) shown.custom_text = form->custom_text;
    } else {
        // A non-modal show returns the window handle as its code; DisplayDialog stores it in
        // WINDOWHANDLE.
        shown.code = static_cast<int64_t>(form->Handle());
    }
    // Only the position is saved here; the size is recorded when a dialog is centred.
    const ControlBounds now = window.WindowBounds();
    last_bounds_.left = now.left;
    last_bounds_.top = now.top;
    return shown;
}

// The position is saved before hiding, so the next dialog of the same size opens there. With
// active_window_ at 0, Find may release any form afterwards.
void DialogEngine::Hide() {
    if (Entry* entry = FindEntry(current_key_); entry && entry->form && entry->form->window()) {
        entry->form->allow_close = true;
        const ControlBounds now = entry->form->window()->WindowBounds();
        last_bounds_.left = now.left;
        last_bounds_.top = now.top;
        entry->form->window()->Hide();
        RemakeWindow(*entry->form, entry->key);
    }
    active_window_ = 0;
    context_.platform.ui.PumpPendingMessages();
    current_key_.clear();
}

// Clears the context's pointer only when it points here, and only the callbacks this engine
// installed. Every form is permitted to close before it is destroyed.
void DialogEngine::ShutDown() {
    if (context_.dialogs == this) context_.dialogs = nullptr;
    if (refresh_installed_) {
        context_.refresh_progress = nullptr;
        refresh_installed_ = false;
    }
    if (tray_installed_) {
        context_.restore_from_tray = nullptr;
        context_.platform.ui.Notifications().SetTrayClickHandler(nullptr);
        tray_installed_ = false;
    }
    deferred_key_.clear();
    for (Entry& entry : entries_) {
        if (entry.form) entry.form->allow_close = true;
        entry.form.reset();
    }
    entries_.clear();
}

// Creates one entry per Display Dialog statement not flagged "C". The key is the statement index
// as text, the name is the parameter line right after the block start, and the path is the dialogs
// folder plus that name plus ".dfm". Statement 12 naming Welcome gives key "12". progress receives
// the count loaded so far.
void DialogEngine::LoadScriptDialogs(const std::function<void(int)>& progress) {
    const StatementTable& script = context_.script;
    int loaded = 0;
    for (size_t index = 0; index < script.StatementCount(); ++index) {
        if (script.Command(index) != kDisplayDialog || script.Flag(index) == u"C") continue;
        const size_t block = script.ParameterBlock(index);
        const IndexedLines& parameters = script.Parameters();
        const TextView name = block != IndexedLines::npos && block + 1 < parameters.Count() ? parameters.At(block + 1)
                                                                                            : TextView();
        Load(FromInt(static_cast<int64_t>(index)), services_.dialogs_folder + Text(name) + u".dfm");
        if (progress) progress(++loaded);
    }
}

// ---- Statements ----

void DialogEngine::DisplayDialog(Interpreter& interpreter) {
    TVariableManager& variables = context_.variables;
    const TextView condition = interpreter.Parameter(4);
    // Parameter 4 names a variable, and the dialog is skipped when that variable's truth equals
    // the skip value in parameter 6. With SKIPWELCOME TRUE and parameter 6 TRUE, nothing is shown
    // and no result is set.
    if (!condition.empty()) {
        const Text name = VariableName(condition, NameForm::DollarAllowed);
        const Text value = variables.Lookup(name).value_or(Text());
        if (IsTrue(value) == IsTrue(interpreter.Parameter(6))) return;
    }
    const Text key = FromInt(static_cast<int64_t>(interpreter.CurrentIndex()));
    // Remembered so that a later Hide Dialog can schedule this dialog's deactivation.
    hide_hands_over_ = key;
    // The dialog that ended earlier is deactivated only now, just before the new one is prepared.
    if (!deactivate_key_.empty()) {
        Deactivate(deactivate_key_);
        deactivate_key_.clear();
    }
    Prepare(key);

    ControlFlow& flow = interpreter.control_flow();
    Shown shown;
    // Inside a Wizard Loop every dialog is modal, whatever parameter 3 says.
    if (flow.wizard_navigating) {
        shown = Show(key, true);
        deactivate_key_ = key;
    } else {
        const bool modal = IsTrue(interpreter.Parameter(3));
        shown = Show(key, modal);
        if (modal) {
            non_modal_handle_ = 0;
            non_modal_key_.clear();
            variables.AssignOrCreate(u"WINDOWHANDLE", u"0", kDisplayDialog);
            deactivate_key_ = key;
        } else {
            non_modal_handle_ = static_cast<uintptr_t>(shown.code);
            non_modal_key_ = key;
            variables.AssignOrCreate(u"WINDOWHANDLE", FromInt(shown.code), kDisplayDialog);
            shown.code = kDialogNotModal;
            // The pushed values are reset, so the next BeforeDispatch pushes unless PROGRESSTEXT
            // is empty and PROGRESS reads 0.
            last_pushed_text_.clear();
            last_pushed_number_ = 0;
        }
    }
    const TextView result_name = interpreter.Parameter(2);
    if (!result_name.empty()) {
        const Text origin = ActionLabel(kDisplayDialog);
        // The result variable is created empty under its upper-cased name, so it exists even when
        // the code has no token.
        if (!variables.Exists(result_name)) variables.AssignOrCreate(ToUpper(result_name), u"", origin);
        if (std::optional<Text> token = DialogResultToken(static_cast<int>(shown.code), shown.custom_text))
            variables.AssignOrCreate(result_name, *token, origin);
    }
    if (flow.wizard_navigating)
        flow.wizard_direction = NavigationDirectionAfter(static_cast<int>(shown.code), flow.wizard_direction);
}

// Only sets the flags; BeforeFetch then walks forward to the block's first Display Dialog.
void DialogEngine::WizardLoop(Interpreter& interpreter) {
    ControlFlow& flow = interpreter.control_flow();
    flow.wizard_navigating = true;
    flow.wizard_direction = 1;
}

void DialogEngine::HideDialog(Interpreter&) {
    Hide();
    // The last displayed dialog is deactivated at the next Display Dialog, as after a modal show.
    if (!hide_hands_over_.empty()) deactivate_key_ = hide_hands_over_;
    non_modal_handle_ = 0;
    non_modal_key_.clear();
    context_.variables.AssignOrCreate(u"WINDOWHANDLE", u"0", u"Hide Dialog");
}

// Runs before each fetch while a Wizard Loop navigates. Direction 0 jumps to the first live End
// after the current statement. Otherwise the walk goes forward or back over live statements to the
// next Display Dialog. Reaching End, or a Wizard Loop statement whose End FindWizardLoopEnd finds,
// ends navigation there, so Back from the block's first dialog leaves through the block's End.
void DialogEngine::BeforeFetch(Interpreter& interpreter) {
    ControlFlow& flow = interpreter.control_flow();
    if (!flow.wizard_navigating) return;
    const StatementTable& script = interpreter.script();
    const size_t count = script.StatementCount();
    auto finish = [&](size_t end) {
        flow.wizard_navigating = false;
        flow.wizard_ended = true;
        interpreter.SetStatementPointer(end);
    };
    const size_t from = interpreter.CurrentIndex();
    if (flow.wizard_direction == 0) {
        for (size_t index = from + 1; index < count; ++index)
            if (IsLive(script, index) && script.Command(index) == u"End") return finish(index);
        throw ScriptError(u"No matching \"End\" found for the Wizard Loop");
    }
    size_t index = from;
    for (;;) {
        if (flow.wizard_direction > 0) {
            if (++index >= count) throw ScriptError(u"No matching \"End\" found for the Wizard Loop");
        } else {
            // Walking back past the first statement means no Wizard Loop was met.
            if (index == 0) throw ScriptError(u"The Wizard Loop of this dialog was not found");
            --index;
        }
        if (!IsLive(script, index)) continue;
        const TextView command = script.Command(index);
        if (command == kDisplayDialog) {
            interpreter.SetStatementPointer(index);
            return;
        }
        if (command == u"End") return finish(index);
        if (command == u"Wizard Loop") return finish(FindWizardLoopEnd(script, index));
    }
}

// Reached through the context's refresh_progress. The position is clamped to 0..100, so 150 shows
// as 100 and -5 as 0. A silent run or no current dialog does nothing.
void DialogEngine::RefreshCurrentProgress(TextView text, int64_t position) {
    if (context_.silent || current_key_.empty()) return;
    if (TPoolTemplate* form = FormOf(current_key_)) {
        RefreshProgressDisplay(services_, form, text, false, 0, 100, std::clamp<int64_t>(position, 0, 100));
        context_.platform.ui.PumpPendingMessages();
    }
}

// Works only while a non-modal dialog is up. The values are compared with the last ones pushed, so
// the QUIB_th variables and the display change only when the text or the number changed.
void DialogEngine::BeforeDispatch(Interpreter&) {
    if (non_modal_handle_ == 0) return;
    TVariableManager& variables = context_.variables;
    const Text text = variables.ValueOf(u"PROGRESSTEXT");
    const Text progress = variables.ValueOf(u"PROGRESS");
    // A PROGRESS that is not a number fills the bar, as the progress bars show it; one
    // not set yet leaves it empty.
    const int64_t number = progress.empty() ? 0 : ParseInt(progress).value_or(100);
    bool changed = false;
    if (text != last_pushed_text_) {
        last_pushed_text_ = text;
        changed = true;
    }
    if (number != last_pushed_number_) {
        last_pushed_number_ = number;
        changed = true;
    }
    if (!changed) return;
    variables.SetItem(u"QUIB_thProgressText", text);
    variables.SetItem(u"QUIB_thMin", u"0");
    variables.SetItem(u"QUIB_thMax", u"100");
    variables.SetItem(u"QUIB_thProgress", FromInt(number));
    if (TPoolTemplate* form = FormOf(non_modal_key_))
        RefreshProgressDisplay(services_, form, text, false, 0, 100, std::clamp<int64_t>(number, 0, 100));
    context_.platform.ui.ProcessOneMessageFor(0);
}

// Null when the context holds no dialogs object or holds one of another type.
DialogEngine* DialogEngineOf(Interpreter& interpreter) {
    return dynamic_cast<DialogEngine*>(interpreter.context().dialogs);
}

}  // namespace zev
