// Questions to the user (a message box below Windows 6, a task dialog from 6 on), the
// notification-area icon with its balloon, and the taskbar button's progress state.
#include "platform/win32/com_object.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <functional>
#include <map>
#include <shellapi.h>
#include <shobjidl.h>

namespace zev::win32 {

namespace {

// Maps the engine's icon choice to message-box flags; None, and any value outside the enum via the
// fallback below, adds no icon bit.
UINT BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error: return MB_ICONERROR;
        case MessageIcon::Warning: return MB_ICONWARNING;
        case MessageIcon::Information: return MB_ICONINFORMATION;
        case MessageIcon::Question: return MB_ICONQUESTION;
        case MessageIcon::None: return 0;
    }
    return 0;
}

// Maps the button set to one MB_ button flag; a value outside the enum falls back to a plain OK
// box.
UINT BoxButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::AbortRetryIgnore: return MB_ABORTRETRYIGNORE;
        case MessageButtons::Ok: return MB_OK;
        case MessageButtons::OkCancel: return MB_OKCANCEL;
        case MessageButtons::RetryCancel: return MB_RETRYCANCEL;
        case MessageButtons::YesNo: return MB_YESNO;
        case MessageButtons::YesNoCancel: return MB_YESNOCANCEL;
    }
    return MB_OK;
}

// Turns a dialog result id into an answer; 0, which MessageBoxW returns on failure, and any
// unlisted id become Dismissed.
MessageAnswer AnswerOf(int id) {
    switch (id) {
        case IDOK: return MessageAnswer::Ok;
        case IDCANCEL: return MessageAnswer::Cancel;
        case IDABORT: return MessageAnswer::Abort;
        case IDRETRY: return MessageAnswer::Retry;
        case IDIGNORE: return MessageAnswer::Ignore;
        case IDYES: return MessageAnswer::Yes;
        case IDNO: return MessageAnswer::No;
        case IDCLOSE: return MessageAnswer::Close;
        default: return MessageAnswer::Dismissed;
    }
}

// The window that owns the engine's questions: the active window of this thread.
HWND OwnerWindow() {
    // GetActiveWindow gives null when this thread has no active window, and the dialogs are then
    // unowned.
    return GetActiveWindow();
}

MessageAnswer AskWithMessageBox(const MessageQuestion& question) {
    const Text caption = question.caption;
    // A non-empty instruction is put above the text with a blank line between, e.g. "Disk full"
    // and "Free space" become "Disk full\n\nFree space".
    const Text text = question.instruction.empty() ? question.text : question.instruction + u"\n\n" + question.text;
    const UINT flags = BoxIcon(question.icon) | BoxButtons(question.buttons) | MB_SETFOREGROUND;
    int id = MessageBoxW(OwnerWindow(), Wide(text), Wide(caption), flags);
    // A zero result means the box could not be shown, so it is tried once more without an owner
    // and task-modal; a second failure still maps to Dismissed.
    if (id == 0) id = MessageBoxW(nullptr, Wide(text), Wide(caption), flags | MB_TASKMODAL);
    return AnswerOf(id);
}

// Returns nullopt when TaskDialogIndirect cannot be found or the call fails, so the caller can
// fall back to a message box.
std::optional<MessageAnswer> AskWithTaskDialog(const MessageQuestion& question) {
    using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    // comctl32 as the application manifest selects it (version 6), which has the call.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    auto task_dialog = comctl ? reinterpret_cast<TaskDialogFunction>(
                                    reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                              : nullptr;
    if (!task_dialog) return std::nullopt;
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = OwnerWindow();
    // Allowing cancellation lets Escape and the close box end the dialog, which reports IDCANCEL.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = Wide(question.caption);
    config.pszMainInstruction = Wide(question.instruction);
    config.pszContent = Wide(question.text);
    // Question and None leave pszMainIcon null, so the dialog shows no icon for them.
    switch (question.icon) {
        case MessageIcon::Information: config.pszMainIcon = TD_INFORMATION_ICON; break;
        case MessageIcon::Warning: config.pszMainIcon = TD_WARNING_ICON; break;
        case MessageIcon::Error: config.pszMainIcon = TD_ERROR_ICON; break;
        default: break;
    }
    switch (question.buttons) {
        // Task dialogs offer no abort or ignore common buttons; this set answers with Cancel,
        // Retry or Close instead.
        case MessageButtons::AbortRetryIgnore:
            config.dwCommonButtons = TDCBF_CANCEL_BUTTON | TDCBF_RETRY_BUTTON | TDCBF_CLOSE_BUTTON;
            break;
        case MessageButtons::Ok: config.dwCommonButtons = TDCBF_OK_BUTTON; break;
        case MessageButtons::OkCancel: config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON; break;
        case MessageButtons::RetryCancel: config.dwCommonButtons = TDCBF_RETRY_BUTTON | TDCBF_CANCEL_BUTTON; break;
        case MessageButtons::YesNo: config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON; break;
        case MessageButtons::YesNoCancel:
            config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON;
            break;
    }
    int button = 0;
    // Only the pressed button's id is asked for; radio-button and verification results are not
    // requested.
    if (FAILED(task_dialog(&config, &button, nullptr, nullptr))) return std::nullopt;
    return AnswerOf(button);
}

// One of the hidden main form's image lists that the taskbar button and the tray icon use:
// a list of one picture, size pixels square.
HIMAGELIST MakeEngineImageList(EnginePicture picture, int size) {
    using CreateFunction = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
    using AddFunction = int(WINAPI*)(HIMAGELIST, HBITMAP, HBITMAP);
    // The statics resolve each function once per process; later calls reuse the pointers.
    static const auto create = SystemLibraryFunction<CreateFunction>(L"comctl32.dll", "ImageList_Create");
    static const auto add = SystemLibraryFunction<AddFunction>(L"comctl32.dll", "ImageList_Add");
    if (!create || !add) return nullptr;
    // A 32-bit colour list of size by size pixels with room for one image and no growth.
    ScopedImageList list(create(size, size, ILC_COLOR32, 1, 0));
    if (!list) return nullptr;
    ScopedGdiObject bitmap(EnginePictureBitmap(picture, size));
    // ImageList_Add returns the new image's index or -1; in a fresh list the only good result is
    // index 0, so anything else counts as failure.
    if (!bitmap || add(list.Get(), static_cast<HBITMAP>(bitmap.Get()), nullptr) != 0) return nullptr;
    // Ownership passes to the caller; on every early return the scoped list and bitmap destroy
    // what was made.
    return list.Release();
}

HICON IconOf(HIMAGELIST list) {
    using GetIconFunction = HICON(WINAPI*)(HIMAGELIST, int, UINT);
    static const auto get_icon = SystemLibraryFunction<GetIconFunction>(L"comctl32.dll", "ImageList_GetIcon");
    // Image 0 is drawn as a new icon that the caller owns; a null list or missing function gives
    // null.
    return list && get_icon ? get_icon(list, 0, ILD_NORMAL) : nullptr;
}

class Win32ShellNotifications;
// The one ShellNotifications of the process, whose command hook the engine's windows
// call (RouteCommandToHook).
Win32ShellNotifications* g_notifications = nullptr;

constexpr wchar_t kTrayWindowClass[] = L"TQuorvaneTray";
constexpr UINT kTrayIconId = 1;
// A message number in the application range, on which the shell reports mouse activity on the tray
// icon.
constexpr UINT kTrayMessage = WM_APP + 31;

// The notification-area icon and the taskbar state, on an invisible window of their own
// until the hidden main form takes them over.
class Win32ShellNotifications final : public ShellNotifications {
public:
    // Each new instance becomes the global target of RouteCommandToHook, replacing any earlier
    // one.
    Win32ShellNotifications() { g_notifications = this; }
    ~Win32ShellNotifications() override {
        // Another instance may have taken the global since; only this object's own entry is
        // cleared.
        if (g_notifications == this) g_notifications = nullptr;
        HideTrayIcon();
        if (window_) {
            for (const auto& [timer, tick] : timers_) KillTimer(window_.Get(), TimerId(timer));
            // Clearing the back-pointer makes any message still reaching the window find null
            // instead of this object.
            SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, 0);
        }
        // The taskbar object is a raw COM pointer and is released by hand.
        if (taskbar_) taskbar_->Release();
    }
    void ShowTrayIcon(TextView hint) override {
        // The icon needs the hidden window, which receives its click messages.
        if (!EnsureWindow()) return;
        NOTIFYICONDATAW data = IconData();
        data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
        data.uCallbackMessage = kTrayMessage;
        data.hIcon = EngineIcon();
        if (!data.hIcon) data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        CopyText(data.szTip, std::size(data.szTip), hint);
        // A failed add leaves the icon marked hidden; a failed modify keeps it marked shown.
        if (!Shell_NotifyIconW(icon_shown_ ? NIM_MODIFY : NIM_ADD, &data) && !icon_shown_) return;
        icon_shown_ = true;
    }
    void HideTrayIcon() override {
        if (!icon_shown_) return;
        NOTIFYICONDATAW data = IconData();
        Shell_NotifyIconW(NIM_DELETE, &data);
        icon_shown_ = false;
    }
    void ShowBalloon(TextView title, TextView text, int icon, uint32_t seconds) override {
        // A balloon is attached to the icon, so nothing happens while no icon is shown.
        if (!icon_shown_) return;
        NOTIFYICONDATAW data = IconData();
        data.uFlags = NIF_INFO;
        CopyText(data.szInfoTitle, std::size(data.szInfoTitle), title);
        CopyText(data.szInfo, std::size(data.szInfo), text);
        // 2 gives the error icon, 1 the warning icon, any other value the information icon.
        data.dwInfoFlags = icon == 2 ? NIIF_ERROR : icon == 1 ? NIIF_WARNING : NIIF_INFO;
        // The seconds become milliseconds in 32-bit unsigned arithmetic, e.g. 10 gives 10000;
        // values above 4294967 wrap around.
        data.uTimeout = seconds * 1000;
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    void SetTaskbarState(TaskbarState state) override {
        // The state is kept even when no window or taskbar exists, so CurrentTaskbarState reports
        // what was last asked for.
        state_ = state;
        HWND window = Target();
        ITaskbarList3* taskbar = Taskbar();
        if (!window || !taskbar) return;
        // The table is indexed by the enum's integer value, so its order must match TaskbarState's
        // values 0 to 4.
        static constexpr TBPFLAG kFlags[] = {TBPF_NORMAL, TBPF_PAUSED, TBPF_ERROR, TBPF_INDETERMINATE, TBPF_NOPROGRESS};
        taskbar->SetProgressState(window, kFlags[static_cast<int>(state)]);
    }
    TaskbarState CurrentTaskbarState() override { return state_; }
    void SetWizardWindow(uintptr_t window) override { wizard_ = reinterpret_cast<HWND>(window); }
    void SetTaskbarProgress(uint64_t completed, uint64_t total) override {
        HWND window = Target();
        ITaskbarList3* taskbar = Taskbar();
        if (!window || !taskbar) return;
        // The bar shows completed out of total, e.g. 30 of 120 fills a quarter.
        taskbar->SetProgressValue(window, completed, total);
    }
    void SetTaskbarOverlay(TextView description) override {
        HWND window = Target();
        ITaskbarList3* taskbar = Taskbar();
        if (!window || !taskbar) return;
        const Text text(description);
        HICON icon = EngineIcon();
        if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
        // An empty description removes the overlay by passing null for both icon and text.
        taskbar->SetOverlayIcon(window, text.empty() ? nullptr : icon, text.empty() ? nullptr : Wide(text));
    }
    void SetTrayClickHandler(std::function<void()> handler) override { tray_click_ = std::move(handler); }
    void HideWizardWindow() override {
        // Only the active window is hidden and remembered; with none active, nothing is hidden and
        // the remembered window stays as it was.
        if (HWND window = OwnerWindow()) {
            hidden_window_ = window;
            ShowWindow(window, SW_HIDE);
        }
    }
    void RestoreWizardWindow() override {
        // The wizard window now on the screen: a dialog that was deferred while the
        // wizard sat in the tray has taken the place of the one hidden there.
        HWND window = wizard_ && IsWindow(wizard_) ? wizard_ : hidden_window_ ? hidden_window_ : OwnerWindow();
        hidden_window_ = nullptr;
        if (!window) return;
        ShowWindow(window, SW_SHOW);
        BringWindowToTop(window);
        // SC_RESTORE brings a minimised window back to its normal size before it is made
        // foreground.
        SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        SetForegroundWindow(window);
    }

    Status ThumbBarAddButtons(uintptr_t window, const std::vector<ThumbnailButton>& buttons) override {
        HWND target = reinterpret_cast<HWND>(window);
        // A null or destroyed window is refused before the taskbar is touched.
        if (!target || !IsWindow(target)) return SystemError(ERROR_INVALID_WINDOW_HANDLE, SystemErrorText(ERROR_INVALID_WINDOW_HANDLE));
        ITaskbarList3* taskbar = Taskbar();
        if (!taskbar) return SystemError(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), u"The taskbar list is not available.");
        // The 24-pixel list is built once and reused; when it cannot be made, every button falls
        // back to the stock information icon.
        if (!about_images_) about_images_.Reset(MakeEngineImageList(EnginePicture::AboutButton, 24));
        std::vector<THUMBBUTTON> native(buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            THUMBBUTTON& button = native[i];
            // With a list, iBitmap indexes into it; without one, the hIcon field is used.
            button.dwMask = static_cast<THUMBBUTTONMASK>(THB_FLAGS | THB_TOOLTIP | (about_images_ ? THB_BITMAP : THB_ICON));
            button.iId = buttons[i].id;
            button.iBitmap = buttons[i].image;
            if (!about_images_) button.hIcon = LoadIconW(nullptr, IDI_INFORMATION);
            CopyText(button.szTip, std::size(button.szTip), buttons[i].tooltip);
            button.dwFlags =
                static_cast<THUMBBUTTONFLAGS>(THBF_ENABLED | (buttons[i].dismiss_on_click ? THBF_DISMISSONCLICK : 0));
        }
        HRESULT result = S_OK;
        // The image list must be set before the buttons that index it; a failure there skips
        // adding the buttons.
        if (about_images_) result = taskbar->ThumbBarSetImageList(target, about_images_.Get());
        if (SUCCEEDED(result))
            result = taskbar->ThumbBarAddButtons(target, static_cast<UINT>(native.size()), native.data());
        if (FAILED(result)) return ComError(result);
        return Status::Success();
    }
    void SetCommandHook(std::function<bool(uintptr_t window, uint32_t wparam)> hook) override {
        command_hook_ = std::move(hook);
    }
    void StartTimer(MainFormTimer timer, uint32_t milliseconds, std::function<void()> tick) override {
        if (!EnsureWindow()) return;
        // Starting a running timer replaces its handler, and SetTimer with the same id on the same
        // window resets its interval.
        timers_[timer] = std::move(tick);
        SetTimer(window_.Get(), TimerId(timer), milliseconds, nullptr);
    }
    void StopTimer(MainFormTimer timer) override {
        // erase returns the number removed, so a timer that was never started is not killed.
        if (timers_.erase(timer) && window_) KillTimer(window_.Get(), TimerId(timer));
    }
    bool RouteCommand(HWND window, WPARAM wparam) {
        // Without a hook every command is reported as not handled.
        if (!command_hook_) return false;
        // The hook may replace itself while it runs: it runs from a copy.
        const auto hook = command_hook_;
        return hook(reinterpret_cast<uintptr_t>(window), static_cast<uint32_t>(wparam));
    }

private:
    // Each enum value is shifted by one, e.g. 0 gives id 1; TimerFired compares against the same
    // mapping.
    static UINT_PTR TimerId(MainFormTimer timer) { return static_cast<UINT_PTR>(timer) + 1; }
    void TimerFired(UINT_PTR id) {
        for (const auto& [timer, tick] : timers_) {
            if (TimerId(timer) != id) continue;
            // The handler may stop or start its own timer: it runs from a copy.
            const std::function<void()> handler = tick;
            if (handler) handler();
            return;
        }
        // A WM_TIMER whose id has no entry, e.g. a stopped timer's queued tick, is killed so it
        // does not repeat.
        if (window_) KillTimer(window_.Get(), id);
    }
    // Image 0 of ImageList7, made on first use; null when the library cannot make it.
    HICON EngineIcon() {
        // The 32-pixel list and the icon drawn from it are cached; after a failure both are tried
        // again on the next call.
        if (!overlay_images_) overlay_images_.Reset(MakeEngineImageList(EnginePicture::TaskbarOverlay, 32));
        if (!overlay_icon_ && overlay_images_) overlay_icon_.Reset(IconOf(overlay_images_.Get()));
        return overlay_icon_.Get();
    }
    // The wizard window while it exists: the taskbar follows it also while another
    // program is active.
    HWND Target() const { return wizard_ && IsWindow(wizard_) ? wizard_ : OwnerWindow(); }
    static void CopyText(wchar_t* target, size_t size, TextView text) {
        // One slot is kept for the terminator: a 200-character hint in the 128-slot tooltip is cut
        // to 127 characters.
        const size_t length = std::min(text.size(), size - 1);
        for (size_t i = 0; i < length; ++i) target[i] = static_cast<wchar_t>(text[i]);
        target[length] = 0;
    }
    NOTIFYICONDATAW IconData() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        // The window and id together name the icon to the shell, so every add, modify and delete
        // must use this same pair.
        data.hWnd = window_.Get();
        data.uID = kTrayIconId;
        return data;
    }
    bool EnsureWindow() {
        if (window_) return true;
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = TrayWindowProcedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = kTrayWindowClass;
        // The result is ignored; once the class exists a second registration fails, and creation
        // still finds the class.
        RegisterClassW(&window_class);
        // A top-level window with no size or style that is never shown; it exists to receive tray
        // and timer messages.
        window_.Reset(CreateWindowExW(0, kTrayWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        if (!window_) return false;
        // The window procedure is static and finds this object through the window's user data.
        SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }
    static LRESULT CALLBACK TrayWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The low word of lparam carries the mouse message; a left click or double-click runs the
        // click handler, or restores the wizard when none is set.
        if (message == kTrayMessage && (LOWORD(lparam) == WM_LBUTTONUP || LOWORD(lparam) == WM_LBUTTONDBLCLK)) {
            auto* self = reinterpret_cast<Win32ShellNotifications*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self) {
                if (self->tray_click_) {
                    self->tray_click_();
                } else {
                    self->RestoreWizardWindow();
                }
            }
            return 0;
        }
        if (message == WM_TIMER) {
            // wparam carries the timer id given to SetTimer.
            if (auto* self = reinterpret_cast<Win32ShellNotifications*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                self->TimerFired(wparam);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
    ITaskbarList3* Taskbar() {
        // Creation is attempted until it fails once; after that taskbar_failed_ keeps Taskbar
        // returning null without retrying.
        if (!taskbar_ && !taskbar_failed_) {
            // CoCreateInstance fails when COM is not initialised on the calling thread, which also
            // counts as a failure here.
            if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                        reinterpret_cast<void**>(&taskbar_))) ||
                FAILED(taskbar_->HrInit())) {
                // When HrInit fails the created object is released before the pointer is dropped.
                if (taskbar_) taskbar_->Release();
                taskbar_ = nullptr;
                taskbar_failed_ = true;
            }
        }
        return taskbar_;
    }
    ScopedWindow window_;
    bool icon_shown_ = false;
    TaskbarState state_ = TaskbarState::None;
    ITaskbarList3* taskbar_ = nullptr;
    bool taskbar_failed_ = false;
    HWND hidden_window_ = nullptr;
    HWND wizard_ = nullptr;
    std::function<void()> tray_click_;
    std::function<bool(uintptr_t window, uint32_t wparam)> command_hook_;
    std::map<MainFormTimer, std::function<void()>> timers_;
    ScopedImageList overlay_images_;  // ImageList7
    ScopedImageList about_images_;    // ImageListWin7
    ScopedIcon overlay_icon_;
};

}  // namespace

bool RouteCommandToHook(HWND window, WPARAM wparam) {
    // Returns false when no notifications object exists or it has no hook.
    return g_notifications && g_notifications->RouteCommand(window, wparam);
}

MessageAnswer Win32UserInterface::Ask(const MessageQuestion& question) {
    // The task dialog is used only when asked for; if it is unavailable or fails, the message box
    // answers instead.
    if (question.task_dialog)
        if (std::optional<MessageAnswer> answer = AskWithTaskDialog(question)) return *answer;
    return AskWithMessageBox(question);
}

ShellNotifications& Win32UserInterface::Notifications() {
    // Made on first request and owned by this interface; its constructor registers it for
    // RouteCommandToHook.
    if (!notifications_) notifications_ = std::make_unique<Win32ShellNotifications>();
    return *notifications_;
}

}  // namespace zev::win32
