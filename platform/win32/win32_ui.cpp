
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <wincodec.h>

#include "platform/win32/system_library.h"

namespace zev::win32 {

namespace {

constexpr wchar_t kSplashClass[] = L"TSetupSplash";
constexpr wchar_t kPreparationClass[] = L"TSetupInit";
// Sizes at 96 dots per inch; the window scales them to the screen's resolution.
constexpr int kClientWidth = 369;
constexpr int kClientHeight = 89;
constexpr int kLogoLeft = 16;
constexpr int kLogoTop = 16;
constexpr int kLogoSize = 32;
constexpr DWORD kAccentPolicyAttribute = 19;
constexpr int kAccentBlurBehind = 3;

UINT IconFlags(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error: return MB_ICONERROR;
        case MessageIcon::Warning: return MB_ICONWARNING;
        case MessageIcon::Information: return MB_ICONINFORMATION;
        case MessageIcon::Question: return MB_ICONQUESTION;
        case MessageIcon::None: return 0;
    }
    return 0;
}

LRESULT CALLBACK PreparationWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void RegisterWindowClasses() {
    const auto face = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterOwnWindowClass(kPreparationClass, PreparationWindowProcedure, LoadCursorW(nullptr, IDC_WAIT), face);
    RegisterOwnWindowClass(kSplashClass, DefWindowProcW, LoadCursorW(nullptr, IDC_WAIT), face);
}

void Repaint(HWND window) {
    if (!window) return;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
}

// Asks the system for its blur-behind effect on the window (Windows 10 and later); the
// function is not documented, so it is looked up and nothing happens without it.
void RequestBlurBehind(HWND window, const PreparationWindowLook& look) {
    struct AccentPolicy {
        int32_t state;
        int32_t flags;
        uint32_t gradient_colour;
        int32_t animation_id;
    };
    struct CompositionAttributeData {
        DWORD attribute;
        void* data;
        SIZE_T size;
    };
    static_assert(sizeof(AccentPolicy) == 16);
    using SetAttributeFunction = BOOL(WINAPI*)(HWND, CompositionAttributeData*);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    auto set_attribute = user ? reinterpret_cast<SetAttributeFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(user, "SetWindowCompositionAttribute")))
                              : nullptr;
    if (!set_attribute) return;
    AccentPolicy accent{kAccentBlurBehind, static_cast<int32_t>(look.accent_flags), look.gradient_colour, 0};
    CompositionAttributeData data{kAccentPolicyAttribute, &accent, sizeof(accent)};
    set_attribute(window, &data);
}

// The splash picture (optional) and the preparation window with its logo, text and
// progress bar.
class Win32PreparationWindow final : public PreparationWindow {
public:
    Win32PreparationWindow(TextView splash_bitmap, const PreparationWindowLook& look, TextView text,
                           TextView logo_png) {
        RegisterWindowClasses();
        HINSTANCE instance = GetModuleHandleW(nullptr);
        {
            HDC screen = GetDC(nullptr);
            dpi_ = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
            if (screen) ReleaseDC(nullptr, screen);
            if (dpi_ <= 0) dpi_ = 96;
        }
        const int screen_width = GetSystemMetrics(SM_CXSCREEN);
        const int screen_height = GetSystemMetrics(SM_CYSCREEN);
        RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
        const DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER;
        const DWORD extended_style = look.alpha < 255 ? WS_EX_LAYERED : 0;
        AdjustWindowRectEx(&frame, style, FALSE, extended_style);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        int left = (screen_width - width) / 2;
        int top = (screen_height - height) / 2;

        bitmap_.Reset(LoadImageW(nullptr, Wide(Text(splash_bitmap)), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        if (bitmap_) {
            BITMAP info{};
            GetObjectW(bitmap_.Get(), sizeof(info), &info);
            const int splash_left = (screen_width - info.bmWidth) / 2;
            const int splash_top = (screen_height - info.bmHeight) / 2;
            splash_.Reset(CreateWindowExW(WS_EX_TOOLWINDOW, kSplashClass, L"", WS_POPUP, splash_left, splash_top,
                                          info.bmWidth, info.bmHeight, nullptr, nullptr, instance, nullptr));
            HWND picture = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, info.bmWidth,
                                           info.bmHeight, splash_.Get(), nullptr, instance, nullptr);
            SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap_.Get()));
            ShowWindow(splash_.Get(), SW_SHOWNOACTIVATE);
            Repaint(splash_.Get());
            left = splash_left + info.bmWidth / 2 + 50;
            top = splash_top + info.bmHeight + 25;
            if (top > screen_height - height - 45) top = screen_height - height - 45;
            if (left > screen_width - width - 25) left = screen_width - width - 25;
        }

        LoadLogo(logo_png);
        window_.Reset(CreateWindowExW(extended_style, kPreparationClass, Wide(look.caption), style, left, top, width,
                                      height, nullptr, nullptr, instance, this));
        if (look.alpha < 255) SetLayeredWindowAttributes(window_.Get(), 0, look.alpha, LWA_ALPHA);
        if (look.blur_behind) RequestBlurBehind(window_.Get(), look);
        font_.Reset(CreateFontW(-MulDiv(8, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma"));
        HWND label = CreateWindowExW(0, L"STATIC", Wide(Text(text)), WS_CHILD | WS_VISIBLE, Scale(56), Scale(16),
                                     Scale(297), Scale(33), window_.Get(), nullptr, instance, nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
        progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, Scale(16), Scale(56), Scale(337),
                                    Scale(17), window_.Get(), nullptr, instance, nullptr);
        ShowWindow(window_.Get(), SW_SHOW);
        Repaint(window_.Get());
    }

    void SetProgressRange(int maximum) override {
        SendMessageW(progress_, PBM_SETRANGE32, 0, maximum);
        Repaint(window_.Get());
    }
    void SetProgressPosition(int position) override {
        SendMessageW(progress_, PBM_SETPOS, position, 0);
        Repaint(window_.Get());
        Repaint(splash_.Get());
    }
    void ReloadLogo(TextView png_path) override {
        LoadLogo(png_path);
        Repaint(window_.Get());
    }
    void ShowMessage(TextView caption, TextView text, MessageIcon icon) override {
        MessageBoxW(window_.Get(), Wide(Text(text)), Wide(Text(caption)), MB_OK | IconFlags(icon));
    }

    void Paint(HDC dc) const {
        if (!logo_) return;
        HDC memory = CreateCompatibleDC(dc);
        if (!memory) return;
        HGDIOBJ previous = SelectObject(memory, logo_.Get());
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc, Scale(kLogoLeft), Scale(kLogoTop), Scale(kLogoSize), Scale(kLogoSize), memory, 0, 0,
                      logo_size_.cx, logo_size_.cy, blend);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }

private:
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    void LoadLogo(TextView png_path) {
        SIZE size{};
        if (HBITMAP picture = DecodePictureFile(png_path, size)) {
            logo_.Reset(picture);
            logo_size_ = size;
        }
    }

    int dpi_ = 96;
    ScopedGdiObject bitmap_;
    ScopedGdiObject logo_;
    SIZE logo_size_{};
    ScopedGdiObject font_;
    ScopedWindow splash_;
    ScopedWindow window_;
    HWND progress_ = nullptr;  // owned by window_
};

LRESULT CALLBACK PreparationWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    } else if (message == WM_PAINT) {
        auto* owner = reinterpret_cast<const Win32PreparationWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (owner && dc) owner->Paint(dc);
        EndPaint(window, &paint);
        return 0;
    } else if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void InitializeCommonControlClasses() {
    static const bool initialized = [] {
        using InitializeFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const auto initialize = SystemLibraryFunction<InitializeFunction>(L"comctl32.dll", "InitCommonControlsEx");
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES |
                                                            ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS |
                                                            ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
        return initialize && initialize(&controls);
    }();
    (void)initialized;
}

void RegisterOwnWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor, HBRUSH background, HICON icon) {
    InitializeCommonControlClasses();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW existing{};
    if (GetClassInfoW(instance, name, &existing)) return;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = cursor;
    window_class.hIcon = icon;
    window_class.hbrBackground = background;
    window_class.lpszClassName = name;
    RegisterClassW(&window_class);
}

Win32UserInterface::Win32UserInterface() : main_thread_(GetCurrentThreadId()) {}

void Win32UserInterface::ShowMessage(TextView caption, TextView text, MessageIcon icon) {
    // Owned by the wizard window when one is active, so that it stays above it.
    MessageBoxW(GetActiveWindow(), Wide(Text(text)), Wide(Text(caption)), MB_OK | IconFlags(icon));
}

QuestionAnswer Win32UserInterface::AskWithAllButtons(TextView caption, TextView text, MessageIcon icon) {
    using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    static const auto task_dialog =
        SystemLibraryFunction<TaskDialogIndirectFunction>(L"comctl32.dll", "TaskDialogIndirect");
    const Text shown_caption(caption);
    const Text shown_text(text);
    enum : int { kYes = 100, kNo, kCancel, kYesToAll, kNoToAll };
    if (task_dialog) {
        const TASKDIALOG_BUTTON buttons[] = {{kYes, L"&Yes"},
                                             {kNo, L"&No"},
                                             {kYesToAll, L"Yes to &All"},
                                             {kNoToAll, L"N&o to All"},
                                             {kCancel, L"Cancel"}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        // Owned by the wizard window, which it keeps disabled while it is open.
        config.hwndParent = GetActiveWindow();
        config.pszWindowTitle = Wide(shown_caption);
        config.pszContent = Wide(shown_text);
        config.pszMainIcon = icon == MessageIcon::Error ? TD_ERROR_ICON
                             : icon == MessageIcon::Warning ? TD_WARNING_ICON
                                                            : TD_INFORMATION_ICON;
        config.pButtons = buttons;
        config.cButtons = static_cast<UINT>(std::size(buttons));
        int chosen = 0;
        if (SUCCEEDED(task_dialog(&config, &chosen, nullptr, nullptr))) {
            switch (chosen) {
                case kYes: return QuestionAnswer::Yes;
                case kNo: return QuestionAnswer::No;
                case kYesToAll: return QuestionAnswer::YesToAll;
                case kNoToAll: return QuestionAnswer::NoToAll;
                default: return QuestionAnswer::Cancel;
            }
        }
    }
    switch (MessageBoxW(GetActiveWindow(), Wide(shown_text), Wide(shown_caption), MB_YESNOCANCEL | IconFlags(icon))) {
        case IDYES: return QuestionAnswer::Yes;
        case IDNO: return QuestionAnswer::No;
        default: return QuestionAnswer::Cancel;
    }
}

void Win32UserInterface::PumpPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (HandleDialogKey(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32UserInterface::ProcessOneMessage() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
    }
    if (HandleDialogKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Win32UserInterface::ProcessOneMessageFor(uint32_t milliseconds) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
    }
    if (HandleDialogKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Win32UserInterface::WakeMainThread() {
    PostThreadMessageW(main_thread_, WM_NULL, 0, 0);
}

std::unique_ptr<PreparationWindow> Win32UserInterface::ShowPreparationWindow(TextView splash_bitmap,
                                                                             const PreparationWindowLook& look,
                                                                             TextView text, TextView logo_png) {
    return std::make_unique<Win32PreparationWindow>(splash_bitmap, look, text, logo_png);
}

Status Win32UserInterface::PlaySoundFile(TextView path) {
    // The sound library is loaded when first needed: most runs play nothing.
    using PlaySoundFunction = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
    static const auto play = SystemLibraryFunction<PlaySoundFunction>(L"winmm.dll", "PlaySoundW");
    const Text file(path);
    const DWORD attributes = GetFileAttributesW(Wide(file));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_FILE_NOT_FOUND;
        return SystemError(error, SystemErrorText(error));
    }
    constexpr DWORD kFileName = 0x00020000;  // SND_FILENAME
    constexpr DWORD kAsync = 0x0001;         // SND_ASYNC
    constexpr DWORD kNoDefault = 0x0002;     // SND_NODEFAULT
    if (!play) return SystemError(ERROR_PROC_NOT_FOUND, SystemErrorText(ERROR_PROC_NOT_FOUND));
    if (!play(Wide(file), nullptr, kFileName | kAsync | kNoDefault))
        return SystemError(ERROR_NOT_SUPPORTED, SystemErrorText(ERROR_NOT_SUPPORTED));
    return {};
}

HBITMAP CreateTopDownBitmap(HDC reference, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(reference, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    if (bitmap && !*bits) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

namespace {

// The first frame of what the decoder the factory makes reads, as a 32-bit top-down bitmap
// with premultiplied alpha; null when nothing can be decoded.
template <typename MakeDecoder>
HBITMAP DecodeFirstFrame(MakeDecoder make_decoder, SIZE& size) {
    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HBITMAP bitmap = nullptr;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        make_decoder(factory, stream, decoder) && SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&width, &height)) && width > 0 && height > 0 && width <= 4096 &&
        height <= 4096) {
        void* bits = nullptr;
        bitmap = CreateTopDownBitmap(nullptr, static_cast<int>(width), static_cast<int>(height), &bits);
        if (bitmap && FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits)))) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
        size = {static_cast<LONG>(width), static_cast<LONG>(height)};
    }
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(initialized)) CoUninitialize();
    return bitmap;
}

}  // namespace

HBITMAP DecodePicture(std::string_view bytes, SIZE& size) {
    if (bytes.empty() || bytes.size() > (64u << 20)) return nullptr;
    std::string copy(bytes);
    return DecodeFirstFrame(
        [&](IWICImagingFactory* factory, IWICStream*& stream, IWICBitmapDecoder*& decoder) {
            return SUCCEEDED(factory->CreateStream(&stream)) &&
                   SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(copy.data()),
                                                          static_cast<DWORD>(copy.size()))) &&
                   SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder));
        },
        size);
}

HBITMAP DecodePictureFile(TextView path, SIZE& size) {
    if (path.empty()) return nullptr;
    return DecodeFirstFrame(
        [&](IWICImagingFactory* factory, IWICStream*&, IWICBitmapDecoder*& decoder) {
            return SUCCEEDED(factory->CreateDecoderFromFilename(Wide(Text(path)), nullptr, GENERIC_READ,
                                                                WICDecodeMetadataCacheOnDemand, &decoder));
        },
        size);
}

}  // namespace zev::win32
