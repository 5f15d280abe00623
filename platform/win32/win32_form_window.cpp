// Wizard dialog windows on the system's controls. Containers (panels), bevels, shapes
// and pictures have no window of their own: the form paints them, so that every control
// is a direct child of the form and its notifications reach the form's procedure.
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/edit_mask.h"
#include "platform/win32/system_library.h"

namespace zev::win32 {

namespace {

// Class name of every form window. HandleDialogKey, DrawClient and Win32TransitionCanvas::Prepare
// compare a window's class with it to decide that the window's user data holds a Win32FormWindow.
constexpr wchar_t kFormClass[] = L"TPoolTemplate";
// Name of the window property under which Subclass stores a control's own window procedure, and
// from which ControlProcedure reads it back.
constexpr wchar_t kPreviousProcedure[] = L"QuorvanePreviousProcedure";
// A child window's id is its control id plus this base. IdOfWindow subtracts the base again, and
// so do the handlers of the posted tree, mask, link and scroll messages, which carry the child id.
// For example, control 5 gets child id 1005.
constexpr int kIdBase = 1000;
// Id of the one-second timer. Create sets it, the destructor kills it, and WM_TIMER with this id
// calls OnTimer.
constexpr UINT_PTR kSecondTimer = 1;
// Id of the item that Create appends to the system menu; WM_SYSCOMMAND answers it with an
// information box.
constexpr UINT kAboutCommand = 1025;
// Sent by the message step to the form that owns a focused control when Left or Right is
// pressed; the answer is 1 when the form took the key.
constexpr UINT kArrowKeyMessage = WM_APP + 0x51;
// Posted for CBN_SELCHANGE with the control id itself in wparam, not the child id, so its handler
// passes wparam straight to Raise.
constexpr UINT kDeferredChangeMessage = WM_APP + 0x52;
// Sent, not posted, by ScrollWatchProcedure with the child id, after the memo or rich edit has
// handled a key, a scroll or a wheel turn.
constexpr UINT kScrolledMessage = WM_APP + 0x53;
// Posted by a tree view after a mouse button went down on it (lparam: the point) and
// after a key it reports went up (lparam: the key), once the tree has done its own part.
constexpr UINT kTreeMouseMessage = WM_APP + 0x54;
constexpr UINT kTreeKeyMessage = WM_APP + 0x55;
// A page viewer's link was clicked: wparam the control's child id, lparam the link.
// Posted, so that the owner may replace the page after the viewer's own click is done.
constexpr UINT kLinkMessage = WM_APP + 0x56;
// A masked edit's key went up with the caret past the mask: wparam the child id.
constexpr UINT kMaskFilledMessage = WM_APP + 0x57;
// Number of node pictures, from index 0 through LockedUnchecked. Tree items use the NodeImage
// value as their image index, and GetTreeNodes maps back only indexes below this count.
constexpr int kNodePictureCount = static_cast<int>(NodeImage::LockedUnchecked) + 1;

// The kinds that get no window. AddControl only invalidates their area, Paint draws them, and
// PaintedControlAt hit-tests the Shape and Picture ones.
bool PaintedKind(ControlKind kind) {
    return kind == ControlKind::Panel || kind == ControlKind::Bevel || kind == ControlKind::Shape ||
           kind == ControlKind::Picture;
}

// The rich edit class of the newest rich edit library the system has, or the plain edit.
const wchar_t* RichEditClass() {
    // The lambda runs once per process. The first library that loads decides the class, and no
    // library loaded here is ever freed, so the class stays registered for the later rich edits
    // that are created with it.
    static const wchar_t* name = [] {
        if (LoadLibraryExW(L"msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return L"RICHEDIT50W";
        if (LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return L"RichEdit20W";
        return L"EDIT";
    }();
    return name;
}

// Lets ScopedHandle own a menu: null marks no menu and DestroyMenu closes one. ChooseFromNodeMenu
// relies on this, so its popup menu is destroyed on every return path.
struct MenuTraits {
    using Handle = HMENU;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { DestroyMenu(h); }
};
using ScopedMenu = ScopedHandle<MenuTraits>;

// Every node picture, in NodeImage order, size pixels square.
HIMAGELIST MakeNodeImageList(int size) {
    using CreateFunction = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
    using AddFunction = int(WINAPI*)(HIMAGELIST, HBITMAP, HBITMAP);
    // Both functions are looked up by name once, through function-local statics. If comctl32 lacks
    // either one, no list is made and trees show no pictures.
    static const auto create = SystemLibraryFunction<CreateFunction>(L"comctl32.dll", "ImageList_Create");
    static const auto add = SystemLibraryFunction<AddFunction>(L"comctl32.dll", "ImageList_Add");
    if (!create || !add) return nullptr;
    // The scoped list destroys the image list on any early return; only a complete list is handed
    // to the caller with Release.
    ScopedImageList list(create(size, size, ILC_COLOR32, kNodePictureCount, 0));
    if (!list) return nullptr;
    // Each picture must land at the index equal to its NodeImage value, because tree items use
    // that value as their image index. A failed decode, or a picture added at another index, drops
    // the whole list. The bitmap is deleted when the loop turns, since ImageList_Add copies it.
    for (int image = 0; image < kNodePictureCount; ++image) {
        ScopedGdiObject picture(NodePictureBitmap(static_cast<NodeImage>(image), size));
        if (!picture || add(list.Get(), static_cast<HBITMAP>(picture.Get()), nullptr) != image) return nullptr;
    }
    return list.Release();
}

// Declared ahead because Subclass callers in the class, and the class registration, name these
// procedures before their definitions below.
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ScrollWatchProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK TreeWatchProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK MaskedEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Puts procedure in front of a control's own window procedure, which is kept in a window
// property for it.
void Subclass(HWND control, WNDPROC procedure) {
    // SetWindowLongPtrW installs the new procedure and returns the old one, which is stored as the
    // property in the same statement. The wrapping procedures depend on finding it there.
    SetPropW(control, kPreviousProcedure,
             reinterpret_cast<HANDLE>(SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure))));
}

// The control's own window procedure, for a procedure put in front of it by Subclass; null
// when the message has been answered here (in answer): without a kept procedure by the
// default one, and on WM_NCDESTROY by the control's own procedure, put back first.
WNDPROC ControlProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& answer) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kPreviousProcedure));
    if (!previous) {
        answer = DefWindowProcW(window, message, wparam, lparam);
        return nullptr;
    }
    // On WM_NCDESTROY the property is removed and the control's own procedure is reinstated before
    // the message is forwarded. No later message then reaches the wrapper, and the property does
    // not outlive the window.
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kPreviousProcedure);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        answer = CallWindowProcW(previous, window, message, wparam, lparam);
        return nullptr;
    }
    return previous;
}

// Called by every Create. The icon is resource 1 of the program's own module, and the arrow is the
// class cursor.
void RegisterFormClass() {
    RegisterOwnWindowClass(kFormClass, FormProcedure, LoadCursorW(nullptr, IDC_ARROW), nullptr,
                           LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
}

// State for one control id in controls_. It holds a copy of the layout that the setters keep up to
// date, the system window or null, and whatever GDI objects and per-kind data the control needs.
struct NativeControl {
    ControlLayout layout;
    HWND window = nullptr;  // null for the painted kinds
    // The control's own flag only. It is shown only when it and every container above it are
    // visible, as EffectivelyVisible checks.
    bool visible = true;
    // Set only when the layout names a font of its own or SetFontCharacterSet gave the control a
    // character set; otherwise the control uses the form's font_. A font already here survives a
    // re-creation by AddScrollBars.
    ScopedGdiObject font;
    // Decoded from the layout or set by SetPicture. picture_size is the picture's own pixel size,
    // scaled or stretched when Paint draws it.
    ScopedGdiObject picture;
    SIZE picture_size{};
    // Tree items in the order SetTreeNodes inserted them. The node indexes used by the interface
    // are positions in this vector.
    std::vector<HTREEITEM> nodes;
    bool node_pictures = false;  // the tree shows the node image list
    // A page viewer's links in the viewer's own character positions (a line break is
    // one character there), in the order given.
    std::vector<CHARRANGE> links;
    // A masked edit: its mask, and what it shows with its caret (its text is kept here;
    // the window shows `masked.shown`).
    std::optional<EditMask> mask;
    // The mask's shown text and caret. MaskedEditMessage edits them, and GetText builds the value
    // from them instead of reading the window.
    MaskedInput masked;
    // The last mode given to SetProgressMode. GetProgressMode returns it without asking the
    // control.
    ProgressBarMode progress_mode = ProgressBarMode::Normal;
    // Computed by AreaOf. For the painted kinds it is the rectangle that Paint draws into and that
    // PaintedControlAt hit-tests.
    RECT area{};  // on the form's client area, in screen pixels
};

// Owns the form window and a NativeControl per control id. Setters change the kept layout and the
// native control together, inside Quiet so that the change raises no event. Handle turns the
// controls' notifications into calls on FormWindowEvents. The form window's user data points to
// this object; FormProcedure, MaskedEditProcedure and DrawClient read it from there. Create must
// succeed before any control is added.
class Win32FormWindow final : public FormWindow {
public:
    // The layout is copied, but events is held by reference and must outlive the form.
    Win32FormWindow(const FormWindowLayout& layout, FormWindowEvents& events) : layout_(layout), events_(events) {}
    ~Win32FormWindow() override {
        if (window_) {
            // Killing the timer and clearing the user data before the window is destroyed means
            // that messages sent during the destruction find no form in FormProcedure and go to
            // the default procedure.
            KillTimer(window_.Get(), kSecondTimer);
            SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, 0);
        }
        // The window and its controls go before the fonts, brushes and pictures they use.
        window_.Reset();
    }

    Status Create() {
        RegisterFormClass();
        // The screen's logical dots per inch, falling back to 96 when there is no screen DC or the
        // value is not positive. With design_dpi also defaulting to 96, Scale leaves pixels
        // unchanged. At 144 dots per inch, a 400 pixel client width becomes 600.
        HDC screen = GetDC(nullptr);
        dpi_ = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ReleaseDC(nullptr, screen);
        if (dpi_ <= 0) dpi_ = 96;
        if (layout_.design_dpi <= 0) layout_.design_dpi = 96;
        background_colour_ = layout_.colour.value_or(GetSysColor(COLOR_BTNFACE));
        // Fall back to the button-face colour when the layout gives none. The brush made here is
        // the one Paint fills the client area with and BackgroundBrush hands out.
        background_.Reset(CreateSolidBrush(background_colour_));
        // Made before the window, so that every control CreateChild makes can be given this font.
        font_.Reset(MakeFont(layout_.font, nullptr));
        // WS_CLIPCHILDREN keeps Paint from drawing over the child windows. WS_EX_CONTROLPARENT
        // lets IsDialogMessageW in HandleDialogKey tab into the children.
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
        const DWORD extended = WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
        RECT frame{0, 0, Scale(layout_.client_width), Scale(layout_.client_height)};
        // Grows the scaled client rectangle to the outer frame size, so that the client area comes
        // out exactly at the scaled design size.
        AdjustWindowRectEx(&frame, style, FALSE, extended);
        // `this` goes in as the creation parameter. FormProcedure stores it at WM_NCCREATE, so
        // Handle sees the window's early messages as well.
        window_.Reset(CreateWindowExW(extended, kFormClass, Wide(layout_.caption), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), this));
        if (!window_) return LastError();
        // FALSE asks for the window's own copy of the system menu, the one that can be changed.
        if (HMENU menu = GetSystemMenu(window_.Get(), FALSE)) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, kAboutCommand, L"About Quorvane Wizard...");
        }
        SetTimer(window_.Get(), kSecondTimer, 1000, nullptr);
        return {};
    }

    uintptr_t Handle() override { return reinterpret_cast<uintptr_t>(window_.Get()); }

    Status AddControl(const ControlLayout& layout) override {
        // Ids must be positive and unused, and a parent must already have been added, so
        // containers come before their contents. Zero stays free because IdOfWindow,
        // FocusedControl and PaintedControlAt use it for no control, and Raise ignores it.
        if (layout.id <= 0 || controls_.contains(layout.id) || (layout.parent != 0 && !controls_.contains(layout.parent)))
            return SystemError(ERROR_INVALID_PARAMETER, SystemErrorText(ERROR_INVALID_PARAMETER));
        // Taking a reference into the map is sound here: std::map keeps references valid while
        // AreaOf and later insertions look up or add other entries.
        NativeControl& control = controls_[layout.id];
        control.layout = layout;
        control.visible = layout.visible;
        // Addition order. Paint draws in it and PaintedControlAt searches it backwards, so a later
        // control lies above an earlier one.
        order_.push_back(layout.id);
        control.area = AreaOf(layout);
        if (!layout.picture.empty()) control.picture.Reset(DecodePicture(layout.picture, control.picture_size));
        // For a masked edit, the text given becomes what the mask shows, so CreateChild makes the
        // window with the shown text while MaskedInput keeps the value.
        if (layout.kind == ControlKind::Edit) control.mask = ParseEditMask(layout.edit_mask);
        if (control.mask) {
            control.masked = MaskedInputOf(*control.mask, layout.text);
            control.layout.text = control.masked.shown;
        }
        // Painted kinds only need their area redrawn; they never get a window.
        if (PaintedKind(layout.kind)) {
            InvalidateRect(window_.Get(), &control.area, TRUE);
            return {};
        }
        if (!CreateChild(control)) return LastError();
        return {};
    }

    // Makes the system's control of a control that has one, from its layout.
    bool CreateChild(NativeControl& control) {
        const ControlLayout& layout = control.layout;
        const Created created = ClassAndStyle(layout);
        const RECT& a = control.area;
        int height = a.bottom - a.top;
        // The height of a combo box window includes its drop-down list. Adding 200 design pixels
        // gives the list room without changing the height of the closed box.
        if (layout.kind == ControlKind::ComboBox || layout.kind == ControlKind::DropDownList) height += Scale(200);
        // The window is created visible only when the control and all its containers are visible.
        // Its child id is the control id plus kIdBase, which is how the form's WM_COMMAND and
        // WM_NOTIFY handlers find it again.
        HWND child = CreateWindowExW(created.extended, created.class_name, Wide(layout.text),
                                     created.style | WS_CHILD | (EffectivelyVisible(layout.id) ? WS_VISIBLE : 0) |
                                         (layout.enabled ? 0 : WS_DISABLED),
                                     a.left, a.top, a.right - a.left, height, window_.Get(),
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id + kIdBase)),
                                     GetModuleHandleW(nullptr), nullptr);
        if (!child) return false;
        control.window = child;
        // Counts as its own font when any font field is set. The font is built on the form's font
        // as parent, so an unset name or height is taken from the form.
        const bool own_font = !layout.font.name.empty() || layout.font.height != 0 || layout.font.bold ||
                              layout.font.italic || layout.font.underline;
        if (own_font && !control.font) control.font.Reset(MakeFont(layout.font, &layout_.font));
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(control.font ? control.font.Get() : font_.Get()),
                     FALSE);
        switch (layout.kind) {
            case ControlKind::Edit:
                // A masked edit gets only the masked procedure. It takes no length limit, since
                // its text is whatever the mask shows.
                if (control.mask) {
                    Subclass(child, MaskedEditProcedure);
                    break;
                }
                [[fallthrough]];
            case ControlKind::Memo:
                // Plain edits and memos honour max_length; rich edits reach the next case without
                // it.
                if (layout.max_length > 0) SendMessageW(child, EM_SETLIMITTEXT, layout.max_length, 0);
                [[fallthrough]];
            case ControlKind::RichEdit:
                // Memos and rich edits report their scrolling to the form through
                // ScrollWatchProcedure. Plain edits do not.
                if (layout.kind != ControlKind::Edit) {
                    Subclass(child, ScrollWatchProcedure);
                }
                if (layout.kind == ControlKind::RichEdit) {
                    // Rich edits send EN_CHANGE only when ENM_CHANGE is in their event mask. The
                    // large limit lifts the default text limit of the rich edit.
                    SendMessageW(child, EM_SETEVENTMASK, 0, ENM_CHANGE);
                    SendMessageW(child, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
                }
                break;
            case ControlKind::PageViewer:
                // The page viewer takes long pages and reports link clicks as EN_LINK through
                // WM_NOTIFY. It is not scroll-watched.
                SendMessageW(child, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
                SendMessageW(child, EM_SETEVENTMASK, 0, ENM_LINK);
                break;
            case ControlKind::CheckList: {
                // A report view shows items only in columns, so a single column is added. Its
                // width is the control's width less a vertical scroll bar and 4 pixels, so the
                // text fits without a horizontal bar.
                SendMessageW(child, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                             LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
                LVCOLUMNW column{};
                column.mask = LVCF_WIDTH;
                column.cx = a.right - a.left - GetSystemMetrics(SM_CXVSCROLL) - 4;
                SendMessageW(child, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
                break;
            }
            case ControlKind::GroupBox:
                // Sends the group box to the bottom of the window order, so that controls added
                // after it and lying inside it are drawn over it.
                SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                break;
            case ControlKind::TreeView:
                Subclass(child, TreeWatchProcedure);
                break;
            default:
                break;
        }
        return true;
    }

    // Returns all zeros unless the control is a memo or rich edit with a window. The sample is
    // measured in the control's current font, and the line height is the font's tmHeight. Each
    // client size is reduced by a scroll bar the control does not yet have. For example, a client
    // 300 wide without WS_VSCROLL and a 17 pixel bar give 283, so the caller sees the room left
    // once bars are added.
    MemoMetrics MeasureMemo(int32_t id, TextView sample) override {
        MemoMetrics metrics;
        NativeControl* control = Find(id);
        if (!control || !control->window ||
            (control->layout.kind != ControlKind::Memo && control->layout.kind != ControlKind::RichEdit))
            return metrics;
        HDC dc = GetDC(control->window);
        if (!dc) return metrics;
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control->window, WM_GETFONT, 0, 0)));
        const Text text(sample);
        SIZE extent{};
        TEXTMETRICW font{};
        if (GetTextExtentPoint32W(dc, Wide(text), static_cast<int>(text.size()), &extent) &&
            GetTextMetricsW(dc, &font)) {
            metrics.sample_width = extent.cx;
            metrics.line_height = font.tmHeight;
        }
        SelectObject(dc, previous);
        ReleaseDC(control->window, dc);
        RECT client{};
        GetClientRect(control->window, &client);
        const LONG style = GetWindowLongW(control->window, GWL_STYLE);
        metrics.client_width = client.right - (style & WS_VSCROLL ? 0 : GetSystemMetrics(SM_CXVSCROLL));
        metrics.client_height = client.bottom - (style & WS_HSCROLL ? 0 : GetSystemMetrics(SM_CYHSCROLL));
        return metrics;
    }

    // Only memos and rich edits with a window are handled, and nothing happens when every
    // requested bar is already there.
    void AddScrollBars(int32_t id, bool horizontal, bool vertical) override {
        NativeControl* control = Find(id);
        if (!control || !control->window ||
            (control->layout.kind != ControlKind::Memo && control->layout.kind != ControlKind::RichEdit))
            return;
        const LONG style = GetWindowLongW(control->window, GWL_STYLE);
        const bool add_horizontal = horizontal && !(style & WS_HSCROLL);
        const bool add_vertical = vertical && !(style & WS_VSCROLL);
        if (!add_horizontal && !add_vertical) return;
        // An edit control reads its scroll bars from its style only when it is made: it
        // is made again with them, in the same place of the tab order.
        Quiet quiet(*this);
        // The layout is updated so that CreateChild builds the new style. The current text is read
        // before the window goes, and the read-only state is taken from the live style.
        control->layout.horizontal_scroll_bar |= add_horizontal;
        control->layout.vertical_scroll_bar |= add_vertical;
        control->layout.text = GetText(id);
        control->layout.read_only = (style & ES_READONLY) != 0;
        const bool had_focus = GetFocus() == control->window;
        // The window just above it in z-order, which is also the tab order. The new window is
        // placed right after it, or at the top when the old one was first.
        HWND before = GetWindow(control->window, GW_HWNDPREV);
        // control->window is cleared before DestroyWindow, so anything looking the control up
        // during the destruction sees no window. CreateChild fills it in again; if that fails, the
        // control stays windowless.
        HWND old = std::exchange(control->window, nullptr);
        DestroyWindow(old);
        if (!CreateChild(*control)) return;
        SetWindowPos(control->window, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (had_focus) SetFocus(control->window);
    }

    void SetCaption(TextView caption) override { SetWindowTextW(window_.Get(), Wide(Text(caption))); }

    // A masked edit's value is built from the kept MaskedInput, not read from the window. Painted
    // kinds return their kept text. A drop-down list returns the selected item's text, or empty
    // text when nothing is selected.
    Text GetText(int32_t id) override {
        NativeControl* control = Find(id);
        if (!control) return Text();
        if (control->mask) return MaskedText(*control->mask, control->masked);
        if (!control->window) return control->layout.text;
        if (control->layout.kind == ControlKind::DropDownList) {
            const LRESULT index = SendMessageW(control->window, CB_GETCURSEL, 0, 0);
            if (index == CB_ERR) return Text();
            return ItemText(*control, static_cast<size_t>(index));
        }
        const int length = GetWindowTextLengthW(control->window);
        // Two extra characters leave room for the terminator. GetWindowTextLength may report more
        // than the text really has, so only `got` characters are kept.
        std::vector<wchar_t> buffer(static_cast<size_t>(std::max(length, 0)) + 2);
        const int got = GetWindowTextW(control->window, buffer.data(), static_cast<int>(buffer.size()));
        Text text(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(std::max(got, 0)));
        if (control->layout.kind == ControlKind::RichEdit || control->layout.kind == ControlKind::PageViewer) {
            // Rich edits end paragraphs with a lone carriage return.
            Text normal;
            // A lone carriage return gains a line feed, and an existing pair stays as it is:
            // "a\rb" becomes "a\r\nb", while "a\r\n" is unchanged.
            for (size_t i = 0; i < text.size(); ++i) {
                normal.push_back(text[i]);
                if (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')) normal.push_back(u'\n');
            }
            return normal;
        }
        return text;
    }

    // The kept text is set first. A masked edit then refits it to the mask and keeps what the mask
    // shows. Setting the window's text clears the links, since their character positions no longer
    // hold; a painted control only repaints.
    void SetText(int32_t id, TextView text) override {
        NativeControl* control = Find(id);
        if (!control) return;
        control->layout.text = Text(text);
        Quiet quiet(*this);
        if (control->mask) {
            control->masked = MaskedInputOf(*control->mask, text);
            control->layout.text = control->masked.shown;
        }
        if (control->window) {
            // For a masked edit, the WM_SETTEXT this sends carries exactly input.shown, so
            // MaskedEditMessage lets it pass without refitting.
            SetWindowTextW(control->window, Wide(control->layout.text));
            control->links.clear();
        } else {
            InvalidateRect(window_.Get(), &control->area, TRUE);
        }
    }

    // Link spans are given in positions of the kept text, the text last given to SetText, and must
    // be converted to the viewer's positions.
    void SetLinks(int32_t id, const std::vector<TextSpan>& links) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::PageViewer) return;
        Quiet quiet(*this);
        const Text& text = control->layout.text;
        // A carriage return + line feed is one character in the viewer.
        std::vector<LONG> position(text.size() + 1, 0);
        for (size_t i = 0; i < text.size(); ++i)
            position[i + 1] = position[i] + ((text[i] == u'\n' && i > 0 && text[i - 1] == u'\r') ? 0 : 1);
        control->links.clear();
        // Setting CFM_LINK with no effects over the whole text removes any earlier link formatting
        // first.
        CHARFORMAT2W plain{};
        plain.cbSize = sizeof(plain);
        plain.dwMask = CFM_LINK;
        SendMessageW(control->window, EM_SETSEL, 0, -1);
        SendMessageW(control->window, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&plain));
        for (const TextSpan& link : links) {
            CHARRANGE range{-1, -1};  // never matches a click
            // An empty span, or one running past the text, still takes a slot in links holding
            // {-1,-1}. Indexes therefore keep matching the caller's list when OnLinkClick reports
            // them.
            if (link.length > 0 && link.start + link.length <= text.size()) {
                range = {position[link.start], position[link.start + link.length]};
                CHARFORMAT2W format{};
                format.cbSize = sizeof(format);
                format.dwMask = CFM_LINK | CFM_UNDERLINE | CFM_COLOR;
                format.dwEffects = CFE_LINK | CFE_UNDERLINE;
                format.crTextColor = GetSysColor(COLOR_HOTLIGHT);
                SendMessageW(control->window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
                SendMessageW(control->window, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
            }
            control->links.push_back(range);
        }
        // Collapses the selection to the start, so no formatted range stays highlighted.
        SendMessageW(control->window, EM_SETSEL, 0, 0);
    }

    bool GetChecked(int32_t id) override {
        NativeControl* control = Find(id);
        return control && control->window && SendMessageW(control->window, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void SetChecked(int32_t id, bool checked) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        Quiet quiet(*this);
        SendMessageW(control->window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void SetEnabled(int32_t id, bool enabled) override {
        NativeControl* control = Find(id);
        if (!control) return;
        control->layout.enabled = enabled;
        if (control->window) EnableWindow(control->window, enabled);
    }
    // ApplyVisibility walks all controls, so hiding a container also hides every window inside it.
    void SetVisible(int32_t id, bool visible) override {
        NativeControl* control = Find(id);
        if (!control) return;
        control->visible = visible;
        ApplyVisibility();
    }
    // The old area is invalidated before the move and the new one after it, so a painted control
    // is erased where it was and drawn where it is now.
    void SetBounds(int32_t id, const ControlBounds& bounds) override {
        NativeControl* control = Find(id);
        if (!control) return;
        InvalidateRect(window_.Get(), &control->area, TRUE);
        control->layout.bounds = bounds;
        control->area = AreaOf(control->layout);
        if (control->window)
            MoveWindow(control->window, control->area.left, control->area.top, control->area.right - control->area.left,
                       control->area.bottom - control->area.top, TRUE);
        InvalidateRect(window_.Get(), &control->area, TRUE);
    }
    void SetReadOnly(int32_t id, bool read_only) override {
        if (NativeControl* control = Find(id); control && control->window) {
            control->layout.read_only = read_only;
            SendMessageW(control->window, EM_SETREADONLY, read_only, 0);
        }
    }
    // Only single-line edits take a limit here. A limit of zero or less sends 0, which
    // EM_SETLIMITTEXT treats as the system's default maximum.
    void SetMaxLength(int32_t id, int32_t max_length) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        if (control->layout.kind == ControlKind::Edit)
            SendMessageW(control->window, EM_SETLIMITTEXT, max_length > 0 ? max_length : 0, 0);
    }

    // Id 0 means the form. Its font is remade in the new character set and given to every control
    // without a font of its own, and the whole client area is repainted for painted text. Any
    // other id gets its own font, built from its layout over the form's font, in the given
    // character set.
    void SetFontCharacterSet(int32_t id, uint8_t character_set) override {
        if (id == 0) {
            character_set_ = character_set;
            font_.Reset(MakeFont(layout_.font, nullptr));
            for (auto& [control_id, control] : controls_)
                if (control.window && !control.font)
                    SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
            InvalidateRect(window_.Get(), nullptr, TRUE);
            return;
        }
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        control->font.Reset(MakeFont(control->layout.font, &layout_.font, character_set));
        SendMessageW(control->window, WM_SETFONT, reinterpret_cast<WPARAM>(control->font.Get()), TRUE);
    }

    // Each list kind replaces its contents. A combo box keeps the text typed into its edit part,
    // because CB_RESETCONTENT also clears that text. A drop-down list loses its selection. A check
    // list loses its check marks.
    void SetItems(int32_t id, const std::vector<Text>& items) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        Quiet quiet(*this);
        HWND list = control->window;
        switch (control->layout.kind) {
            case ControlKind::ListBox:
                SendMessageW(list, LB_RESETCONTENT, 0, 0);
                for (const Text& item : items) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item)));
                break;
            case ControlKind::ComboBox:
            case ControlKind::DropDownList: {
                const Text text = control->layout.kind == ControlKind::ComboBox ? GetText(id) : Text();
                SendMessageW(list, CB_RESETCONTENT, 0, 0);
                for (const Text& item : items) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item)));
                if (control->layout.kind == ControlKind::ComboBox) SetWindowTextW(list, Wide(text));
                break;
            }
            case ControlKind::CheckList:
                SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
                for (size_t i = 0; i < items.size(); ++i) {
                    Text copy = items[i];
                    LVITEMW item{};
                    item.mask = LVIF_TEXT;
                    item.iItem = static_cast<int>(i);
                    item.pszText = const_cast<wchar_t*>(Wide(copy));
                    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                }
                break;
            default:
                break;
        }
    }

    std::vector<Text> GetItems(int32_t id) override {
        std::vector<Text> items;
        NativeControl* control = Find(id);
        if (!control || !control->window) return items;
        const size_t count = ItemCount(*control);
        for (size_t i = 0; i < count; ++i) items.push_back(ItemText(*control, i));
        return items;
    }

    // Multi-select list boxes are asked item by item. Single-select lists and combo boxes report
    // their one current item, if any. Check lists report selected rows, which are separate from
    // checked ones.
    std::vector<size_t> GetSelection(int32_t id) override {
        std::vector<size_t> selection;
        NativeControl* control = Find(id);
        if (!control || !control->window) return selection;
        HWND list = control->window;
        const size_t count = ItemCount(*control);
        switch (control->layout.kind) {
            case ControlKind::ListBox:
                if (control->layout.multi_select) {
                    for (size_t i = 0; i < count; ++i)
                        if (SendMessageW(list, LB_GETSEL, i, 0) > 0) selection.push_back(i);
                } else if (LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0); index != LB_ERR) {
                    selection.push_back(static_cast<size_t>(index));
                }
                break;
            case ControlKind::ComboBox:
            case ControlKind::DropDownList:
                if (LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0); index != CB_ERR)
                    selection.push_back(static_cast<size_t>(index));
                break;
            case ControlKind::CheckList:
                for (size_t i = 0; i < count; ++i)
                    if (SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED) selection.push_back(i);
                break;
            default:
                break;
        }
        return selection;
    }

    // A multi-select list box first clears every item (index -1) and then selects each one given.
    // A single-select list box takes the lowest index, and a combo box takes the first one: for
    // {3,1}, the list box selects 1 and the combo box selects 3. An empty list clears the
    // selection.
    void SetSelection(int32_t id, const std::vector<size_t>& items) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        Quiet quiet(*this);
        HWND list = control->window;
        switch (control->layout.kind) {
            case ControlKind::ListBox:
                if (control->layout.multi_select) {
                    SendMessageW(list, LB_SETSEL, FALSE, -1);
                    for (size_t item : items) SendMessageW(list, LB_SETSEL, TRUE, static_cast<LPARAM>(item));
                } else {
                    SendMessageW(list, LB_SETCURSEL,
                                 items.empty() ? static_cast<WPARAM>(-1) : *std::min_element(items.begin(), items.end()),
                                 0);
                }
                break;
            case ControlKind::ComboBox:
            case ControlKind::DropDownList:
                SendMessageW(list, CB_SETCURSEL, items.empty() ? static_cast<WPARAM>(-1) : items.front(), 0);
                // The kept text follows the chosen item.
                if (!items.empty()) control->layout.text = ItemText(*control, items.front());
                break;
            default:
                break;
        }
    }

    // The state image index sits in bits 12 to 15: 1 means unchecked and 2 means checked. For
    // example, 0x2000 shifts to 2, less 1 is 1, which reads as checked.
    std::vector<bool> GetItemChecks(int32_t id) override {
        std::vector<bool> checks;
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::CheckList) return checks;
        const size_t count = ItemCount(*control);
        for (size_t i = 0; i < count; ++i)
            checks.push_back(((SendMessageW(control->window, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1);
        return checks;
    }

    void SetItemChecks(int32_t id, const std::vector<bool>& checks) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::CheckList) return;
        Quiet quiet(*this);
        const size_t count = ItemCount(*control);
        for (size_t i = 0; i < count; ++i) {
            LVITEMW item{};
            item.stateMask = LVIS_STATEIMAGEMASK;
            // Items beyond the end of checks are unchecked.
            item.state = INDEXTOSTATEIMAGEMASK((i < checks.size() && checks[i]) ? 2 : 1);
            SendMessageW(control->window, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
        }
    }

    // Nodes come depth-first with a level each, and a node becomes the child of the last node one
    // level up. For levels 0,1,1,0,1, the nodes B and C go under A and the last node goes under D.
    // A level deeper than the chain so far, such as 3 after a single root, attaches one below the
    // deepest node present.
    void SetTreeNodes(int32_t id, const std::vector<TreeNodeLayout>& nodes) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::TreeView) return;
        Quiet quiet(*this);
        // Deleting TVI_ROOT removes every item at once.
        SendMessageW(control->window, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        control->nodes.clear();
        std::vector<HTREEITEM> parents;
        for (const TreeNodeLayout& node : nodes) {
            parents.resize(std::min<size_t>(node.level, parents.size()));
            Text copy = node.text;
            TVINSERTSTRUCTW insert{};
            insert.hParent = parents.empty() ? TVI_ROOT : parents.back();
            insert.hInsertAfter = TVI_LAST;
            insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            insert.item.pszText = const_cast<wchar_t*>(Wide(copy));
            insert.item.iImage = insert.item.iSelectedImage = static_cast<int>(node.image);
            // The tree takes the shared image list when its first node with a picture arrives; a
            // tree whose nodes have no pictures never shows the list.
            if (node.image != NodeImage::None) ShowNodePictures(*control);
            auto item = reinterpret_cast<HTREEITEM>(
                SendMessageW(control->window, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
            control->nodes.push_back(item);
            parents.push_back(item);
        }
        // Expanding is done after all insertions, because a node can only expand once it has
        // children.
        for (HTREEITEM item : control->nodes)
            SendMessageW(control->window, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    }

    // Text is read up to 1023 characters. The image is None unless the tree shows pictures and the
    // index is in range. The level is found by counting parents up to the root. A node the tree
    // fails to report is left out.
    std::vector<TreeNodeLayout> GetTreeNodes(int32_t id) override {
        std::vector<TreeNodeLayout> nodes;
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::TreeView) return nodes;
        for (HTREEITEM handle : control->nodes) {
            std::vector<wchar_t> buffer(1024);
            TVITEMW item{};
            item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_HANDLE;
            item.hItem = handle;
            item.pszText = buffer.data();
            item.cchTextMax = static_cast<int>(buffer.size());
            if (!SendMessageW(control->window, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
            TreeNodeLayout node;
            node.text = FromWide(buffer.data());
            node.image = control->node_pictures && item.iImage >= 0 && item.iImage < kNodePictureCount
                             ? static_cast<NodeImage>(item.iImage)
                             : NodeImage::None;
            for (auto parent = handle;
                 (parent = reinterpret_cast<HTREEITEM>(
                      SendMessageW(control->window, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(parent))));)
                ++node.level;
            nodes.push_back(std::move(node));
        }
        return nodes;
    }

    void SetNodeImage(int32_t id, size_t node, NodeImage image) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || node >= control->nodes.size()) return;
        Quiet quiet(*this);
        if (image != NodeImage::None) ShowNodePictures(*control);
        TVITEMW item{};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        item.hItem = control->nodes[node];
        item.iImage = item.iSelectedImage = static_cast<int>(image);
        SendMessageW(control->window, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    // Needs a selected node. Menu ids are item index plus one, since TrackPopupMenuEx returns 0
    // when nothing was chosen. Hidden items are left out but keep their index: with [hidden, a,
    // b], b gets id 3 and returns 2.
    std::optional<size_t> ChooseFromNodeMenu(int32_t id, bool at_pointer,
                                             const std::vector<PopupMenuItem>& items) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::TreeView) return std::nullopt;
        auto selected =
            reinterpret_cast<HTREEITEM>(SendMessageW(control->window, TVM_GETNEXTITEM, TVGN_CARET, 0));
        if (!selected) return std::nullopt;
        ScopedMenu menu(CreatePopupMenu());
        if (!menu) return std::nullopt;
        UINT shown = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].visible) continue;
            Text caption = items[i].caption;
            MENUITEMINFOW entry{};
            entry.cbSize = sizeof(entry);
            entry.fMask = MIIM_ID | MIIM_STRING;
            entry.wID = static_cast<UINT>(i + 1);
            entry.dwTypeData = const_cast<wchar_t*>(Wide(caption));
            // Menu pictures come from the menu_pictures_ cache, which outlives the menu, so the
            // bitmap stays valid while the menu is shown.
            if (HBITMAP icon = MenuPicture(items[i].icon)) {
                entry.fMask |= MIIM_BITMAP;
                entry.hbmpItem = icon;
            }
            InsertMenuItemW(menu.Get(), shown++, TRUE, &entry);
        }
        if (shown == 0) return std::nullopt;
        POINT at{};
        if (at_pointer) {
            GetCursorPos(&at);
        } else {
            RECT node{};
            // TVM_GETITEMRECT takes the item handle at the start of the RECT. TRUE asks for the
            // text part only, and the menu opens at the bottom right of the node's text.
            std::memcpy(&node, &selected, sizeof(selected));
            if (!SendMessageW(control->window, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&node))) return {};
            at = {node.right, node.bottom};
            ClientToScreen(control->window, &at);
        }
        // The menu must belong to the foreground window, or it stays up when the user
        // clicks elsewhere.
        SetForegroundWindow(window_.Get());
        const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
            menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y,
            window_.Get(), nullptr));
        // Posting an empty message after a popup menu closes is the usual companion of the
        // foreground step above.
        PostMessageW(window_.Get(), WM_NULL, 0, 0);
        // Zero means the menu was dismissed. An id beyond the list cannot come from the items
        // inserted above.
        if (chosen == 0 || chosen > items.size()) return std::nullopt;
        return static_cast<size_t>(chosen - 1);
    }

    std::optional<size_t> GetSelectedNode(int32_t id) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return std::nullopt;
        auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(control->window, TVM_GETNEXTITEM, TVGN_CARET, 0));
        auto found = std::find(control->nodes.begin(), control->nodes.end(), selected);
        if (!selected || found == control->nodes.end()) return std::nullopt;
        return static_cast<size_t>(found - control->nodes.begin());
    }

    // Quiet keeps the TVN_SELCHANGED that follows from raising Change.
    void SelectNode(int32_t id, size_t node) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || node >= control->nodes.size()) return;
        Quiet quiet(*this);
        SendMessageW(control->window, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(control->nodes[node]));
    }

    void SetRange(int32_t id, int32_t minimum, int32_t maximum) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        Quiet quiet(*this);
        switch (control->layout.kind) {
            case ControlKind::ProgressBar: SendMessageW(control->window, PBM_SETRANGE32, minimum, maximum); break;
            case ControlKind::TrackBar:
                // The track bar redraws only once, after the maximum is set.
                SendMessageW(control->window, TBM_SETRANGEMIN, FALSE, minimum);
                SendMessageW(control->window, TBM_SETRANGEMAX, TRUE, maximum);
                break;
            case ControlKind::UpDown: SendMessageW(control->window, UDM_SETRANGE32, minimum, maximum); break;
            default: break;
        }
    }

    int32_t GetPosition(int32_t id) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return 0;
        switch (control->layout.kind) {
            case ControlKind::ProgressBar: return static_cast<int32_t>(SendMessageW(control->window, PBM_GETPOS, 0, 0));
            case ControlKind::TrackBar: return static_cast<int32_t>(SendMessageW(control->window, TBM_GETPOS, 0, 0));
            case ControlKind::UpDown: return static_cast<int32_t>(SendMessageW(control->window, UDM_GETPOS32, 0, 0));
            default: return 0;
        }
    }

    void SetPosition(int32_t id, int32_t position) override {
        NativeControl* control = Find(id);
        if (!control || !control->window) return;
        Quiet quiet(*this);
        switch (control->layout.kind) {
            case ControlKind::ProgressBar: SendMessageW(control->window, PBM_SETPOS, position, 0); break;
            case ControlKind::TrackBar: SendMessageW(control->window, TBM_SETPOS, TRUE, position); break;
            case ControlKind::UpDown: SendMessageW(control->window, UDM_SETPOS32, 0, position); break;
            default: break;
        }
    }

    // The marquee style must be set before PBM_SETMARQUEE can start the animation (40 ms between
    // steps), and both are changed only when the mode switches to or from Marquee. The state then
    // colours the bar for Error and Paused.
    void SetProgressMode(int32_t id, ProgressBarMode mode) override {
        NativeControl* control = Find(id);
        if (!control || !control->window || control->layout.kind != ControlKind::ProgressBar) return;
        Quiet quiet(*this);
        const LONG_PTR style = GetWindowLongPtrW(control->window, GWL_STYLE);
        const bool marquee = mode == ProgressBarMode::Marquee;
        if (((style & PBS_MARQUEE) != 0) != marquee) {
            SetWindowLongPtrW(control->window, GWL_STYLE, marquee ? style | PBS_MARQUEE : style & ~LONG_PTR{PBS_MARQUEE});
            SendMessageW(control->window, PBM_SETMARQUEE, marquee ? TRUE : FALSE, 40);
        }
        const WPARAM state = mode == ProgressBarMode::Error ? PBST_ERROR
                             : mode == ProgressBarMode::Paused ? PBST_PAUSED
                                                               : PBST_NORMAL;
        SendMessageW(control->window, PBM_SETSTATE, state, 0);
        control->progress_mode = mode;
    }

    ProgressBarMode GetProgressMode(int32_t id) override {
        NativeControl* control = Find(id);
        return control ? control->progress_mode : ProgressBarMode::Normal;
    }

    // has_bar comes from the style. When the control has no scroll information, it counts as
    // having no bar and all values stay at their defaults.
    VerticalScrollState GetVerticalScroll(int32_t id) override {
        VerticalScrollState state;
        NativeControl* control = Find(id);
        if (!control || !control->window) return state;
        state.has_bar = (GetWindowLongW(control->window, GWL_STYLE) & WS_VSCROLL) != 0;
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        if (!GetScrollInfo(control->window, SB_VERT, &info)) {
            state.has_bar = false;
            return state;
        }
        state.minimum = info.nMin;
        state.maximum = info.nMax;
        state.position = info.nPos;
        state.page = info.nPage;
        return state;
    }

    // Undecodable bytes fail with ERROR_INVALID_DATA and leave the previous picture in place.
    Status SetPicture(int32_t id, std::string_view bytes) override {
        NativeControl* control = Find(id);
        if (!control) return SystemError(ERROR_INVALID_PARAMETER, SystemErrorText(ERROR_INVALID_PARAMETER));
        SIZE size{};
        HBITMAP picture = DecodePicture(bytes, size);
        if (!picture) return SystemError(ERROR_INVALID_DATA, SystemErrorText(ERROR_INVALID_DATA));
        control->picture.Reset(picture);
        control->picture_size = size;
        InvalidateRect(window_.Get(), &control->area, TRUE);
        return {};
    }

    void Focus(int32_t id) override {
        if (NativeControl* control = Find(id); control && control->window) SetFocus(control->window);
    }

    // IsChild also matches windows inside a control, such as a combo box's edit part. The result
    // is 0 when the focus is outside every control.
    int32_t FocusedControl() override {
        HWND focused = GetFocus();
        for (auto& [id, control] : controls_)
            if (control.window && (control.window == focused || IsChild(control.window, focused))) return id;
        return 0;
    }

    // The form's own drawing (background and the controls it paints itself) into dc.
    void PaintOwnDrawing(HDC dc) { Paint(dc); }
    HBRUSH BackgroundBrush() const { return static_cast<HBRUSH>(background_.Get()); }

    // Shown without activation, so the window now in front keeps the focus.
    void ShowWithoutActivation() override {
        SetWindowPos(window_.Get(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        UpdateWindow(window_.Get());
    }

    void Show() override {
        ShowWindow(window_.Get(), SW_SHOW);
        SetForegroundWindow(window_.Get());
        UpdateWindow(window_.Get());
    }
    void Hide() override { ShowWindow(window_.Get(), SW_HIDE); }
    bool IsVisible() override { return IsWindow(window_.Get()) && IsWindowVisible(window_.Get()); }
    void SetWindowEnabled(bool enabled) override { EnableWindow(window_.Get(), enabled); }
    ControlBounds WindowBounds() override {
        RECT r{};
        GetWindowRect(window_.Get(), &r);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    void MoveTo(int32_t left, int32_t top) override {
        SetWindowPos(window_.Get(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The work area excludes the taskbar. The full screen is the fallback if it cannot be read.
    // With a work area of 0 to 1920 and a window 600 wide, the left edge goes to 660.
    void CentreOnScreen() override {
        const ControlBounds bounds = WindowBounds();
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        MoveTo(work.left + (work.right - work.left - bounds.width) / 2,
               work.top + (work.bottom - work.top - bounds.height) / 2);
    }

    // The second button, No, is the default, and only Yes returns true.
    bool AskYesNo(TextView caption, TextView text) override {
        return MessageBoxW(window_.Get(), Wide(Text(text)), Wide(Text(caption)),
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    }
    // COM is uninitialised only when this call's initialisation succeeded, which includes the
    // S_FALSE of an apartment already set up; a failed call leaves the count alone. Cancelling, or
    // picking a place with no file-system path, returns no folder.
    std::optional<Text> BrowseForFolder(TextView prompt) override {
        const Text title(prompt);
        BROWSEINFOW info{};
        info.hwndOwner = window_.Get();
        info.lpszTitle = Wide(title);
        // The edit box lets the user type a folder as well as pick one.
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
        const HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::optional<Text> chosen;
        if (LPITEMIDLIST list = SHBrowseForFolderW(&info)) {
            std::vector<wchar_t> path(32768);
            if (SHGetPathFromIDListEx(list, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
                chosen = FromWide(path.data());
            ILFree(list);
        }
        if (SUCCEEDED(initialized)) CoUninitialize();
        return chosen;
    }
    void ShowInformation(TextView caption, TextView text) override {
        MessageBoxW(window_.Get(), Wide(Text(text)), Wide(Text(caption)), MB_OK | MB_ICONINFORMATION);
    }

    // ---- The window procedure's side ----
    LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // A masked edit's keys, pastes and texts: only what the mask takes reaches it.
    LRESULT MaskedEditMessage(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, WNDPROC previous) {
        // The control is found from the edit's child id. An edit without a mask gets plain
        // pass-through.
        NativeControl* control = Find(IdOfWindow(edit));
        if (!control || !control->mask) return CallWindowProcW(previous, edit, message, wparam, lparam);
        const EditMask& mask = *control->mask;
        MaskedInput& input = control->masked;
        // After a change, the text is set through the edit's own procedure, bypassing the
        // refitting in the WM_SETTEXT case. The caret then selects one character, so the next
        // typed character visibly replaces it: with shown "12/__" and the caret at 3, the
        // selection is 3 to 4. At the end of the text the selection is empty.
        const auto show = [&](bool changed) {
            if (changed) {
                control->layout.text = input.shown;
                // The edit reports the change to the form, which reads the text kept here.
                CallWindowProcW(previous, edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(input.shown)));
            }
            const size_t end = input.caret < input.shown.size() ? input.caret + 1 : input.caret;
            CallWindowProcW(previous, edit, EM_SETSEL, input.caret, end);
        };
        // The kept caret follows the edit's selection start, clamped to the shown text.
        const auto caret_from_edit = [&] {
            DWORD start = 0;
            CallWindowProcW(previous, edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            input.caret = std::min<size_t>(start, input.shown.size());
        };
        switch (message) {
            case WM_CHAR: {
                const auto typed = static_cast<char16_t>(wparam);
                // Backspace arrives as a character, and the mask decides what it removes.
                if (typed == VK_BACK) {
                    caret_from_edit();
                    show(BackspaceInMask(mask, input));
                    return 0;
                }
                // Other control characters go to the edit unchanged.
                if (typed < u' ') return CallWindowProcW(previous, edit, message, wparam, lparam);
                caret_from_edit();
                show(TypeIntoMask(mask, input, typed));
                return 0;
            }
            case WM_KEYDOWN:
                // Delete produces no WM_CHAR, so it is caught as a key press.
                if (wparam == VK_DELETE) {
                    caret_from_edit();
                    show(DeleteInMask(mask, input));
                    return 0;
                }
                break;
            // After the edit has handled the key, an empty selection with the caret past the mask
            // posts kMaskFilledMessage. The form raises MaskFilled once this message is done.
            case WM_KEYUP: {
                const LRESULT result = CallWindowProcW(previous, edit, message, wparam, lparam);
                caret_from_edit();
                DWORD start = 0, end = 0;
                CallWindowProcW(previous, edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                if (start == end && CaretPastMask(mask, input.caret))
                    PostMessageW(GetParent(edit), kMaskFilledMessage, GetDlgCtrlID(edit), 0);
                return result;
            }
            case WM_SETTEXT: {
                // A text from outside (another program, the system) is a value to fit into
                // the mask; the edit's own showing passes as it is.
                const auto* text = reinterpret_cast<const char16_t*>(lparam);
                if (text && TextView(text) != TextView(input.shown)) {
                    input = MaskedInputOf(mask, text);
                    control->layout.text = input.shown;
                    return CallWindowProcW(previous, edit, message, wparam, reinterpret_cast<LPARAM>(Wide(input.shown)));
                }
                break;
            }
            // Each pasted character is offered to TypeIntoMask in turn, as if typed from the caret
            // on. The text is shown again only if any character was taken.
            case WM_PASTE: {
                caret_from_edit();
                bool changed = false;
                if (OpenClipboard(edit)) {
                    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                        if (const auto* pasted = static_cast<const char16_t*>(GlobalLock(data))) {
                            for (const char16_t* c = pasted; *c; ++c) changed |= TypeIntoMask(mask, input, *c);
                            GlobalUnlock(data);
                        }
                    }
                    CloseClipboard();
                }
                show(changed);
                return 0;
            }
            // Cut, clear and undo are swallowed, so the text changes only through the mask.
            case WM_CUT:
            case WM_CLEAR:
            case WM_UNDO:
            case EM_UNDO:
                return 0;
            default:
                break;
        }
        const LRESULT result = CallWindowProcW(previous, edit, message, wparam, lparam);
        // A click or a key press, arrows included, can move the edit's caret, so the kept caret is
        // read back after the edit has acted.
        if (message == WM_LBUTTONUP || message == WM_KEYDOWN) caret_from_edit();
        return result;
    }

private:
    // What ClassAndStyle returns for CreateWindowExW: class, style bits before WS_CHILD and
    // friends are added, and extended style.
    struct Created {
        const wchar_t* class_name;
        DWORD style;
        DWORD extended;
    };
    // Changes the program makes raise no events, as the user's would.
    class Quiet {
    public:
        // Remembers the previous value and restores it on destruction, so nested Quiet scopes
        // leave the form quiet until the outermost one ends.
        explicit Quiet(Win32FormWindow& form) : form_(form), previous_(form.quiet_) { form.quiet_ = true; }
        ~Quiet() { form_.quiet_ = previous_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        Win32FormWindow& form_;
        bool previous_;
    };

    // MulDiv rounds to the nearest pixel: at 120 dots per inch with a design of 96, 100 becomes
    // 125 and 15 becomes 19.
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, layout_.design_dpi); }
    // Pictures are laid out for 96 dots per inch and grow with the screen's resolution.
    int PictureSize() const { return std::max(16, MulDiv(16, dpi_, 96)); }

    // One image list serves every tree. It is made on first need and given to each tree at most
    // once.
    void ShowNodePictures(NativeControl& control) {
        if (control.node_pictures) return;
        if (!node_images_) node_images_.Reset(MakeNodeImageList(PictureSize()));
        if (!node_images_) return;
        SendMessageW(control.window, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(node_images_.Get()));
        control.node_pictures = true;
    }

    // Menu bitmaps are made once per image and kept in menu_pictures_ for the form's lifetime.
    HBITMAP MenuPicture(NodeImage image) {
        if (image == NodeImage::None) return nullptr;
        ScopedGdiObject& picture = menu_pictures_[image];
        if (!picture) picture.Reset(NodePictureBitmap(image, PictureSize()));
        return static_cast<HBITMAP>(picture.Get());
    }

    // The name and height come from the font, else from the parent, else Segoe UI and -12. A
    // negative height asks for a character height in CreateFontW and is scaled like any design
    // pixel, so -12 becomes -15 at 120 dots per inch. Bold, italic and underline come only from
    // the font itself. The character set is the one given, else the form's.
    HFONT MakeFont(const ControlFont& font, const ControlFont* parent, std::optional<uint8_t> character_set = {}) {
        const Text name = !font.name.empty() ? font.name
                          : parent && !parent->name.empty() ? parent->name
                                                            : Text(u"Segoe UI");
        int height = font.height != 0 ? font.height : parent && parent->height != 0 ? parent->height : -12;
        return CreateFontW(Scale(height), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic, font.underline, FALSE,
                           character_set.value_or(character_set_), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                           Wide(name));
    }

    NativeControl* Find(int32_t id) {
        auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : &found->second;
    }

    // Bounds are relative to the parent container, so the offsets up the chain are summed before
    // scaling, which keeps rounding from adding up. A panel at (10,20) holding a 50x10 control at
    // (5,5) gives design (15,25)-(65,35), which at 120 dots per inch becomes {19,31,81,44}.
    RECT AreaOf(const ControlLayout& layout) {
        int left = layout.bounds.left;
        int top = layout.bounds.top;
        for (int32_t parent = layout.parent; parent != 0;) {
            NativeControl* container = Find(parent);
            if (!container) break;
            left += container->layout.bounds.left;
            top += container->layout.bounds.top;
            parent = container->layout.parent;
        }
        return {Scale(left), Scale(top), Scale(left + layout.bounds.width), Scale(top + layout.bounds.height)};
    }

    // An id that is not found counts as visible, and so does the end of the chain, id 0.
    bool EffectivelyVisible(int32_t id) {
        for (int32_t current = id; current != 0;) {
            NativeControl* control = Find(current);
            if (!control) return true;
            if (!control->visible) return false;
            current = control->layout.parent;
        }
        return true;
    }

    // SW_SHOWNA shows without activating. The whole form is invalidated because painted controls
    // may have appeared or vanished anywhere.
    void ApplyVisibility() {
        for (auto& [id, control] : controls_)
            if (control.window) ShowWindow(control.window, EffectivelyVisible(id) ? SW_SHOWNA : SW_HIDE);
        InvalidateRect(window_.Get(), nullptr, TRUE);
    }

    // The colour behind a control: that of its nearest coloured container, else the form's.
    COLORREF BackgroundOf(const NativeControl& control) {
        for (int32_t parent = control.layout.parent; parent != 0;) {
            NativeControl* container = Find(parent);
            if (!container) break;
            if (container->layout.colour) return *container->layout.colour;
            parent = container->layout.parent;
        }
        return background_colour_;
    }

    // Brushes are cached per colour and owned by brushes_ until the form goes. A brush handed back
    // from WM_CTLCOLOR* must stay valid after the message, because the system does not delete it.
    HBRUSH BrushFor(COLORREF colour) {
        auto found = brushes_.find(colour);
        if (found != brushes_.end()) return static_cast<HBRUSH>(found->second.Get());
        HBRUSH brush = CreateSolidBrush(colour);
        brushes_[colour].Reset(brush);
        return brush;
    }

    // Kinds without items count 0, and so does an error result below zero.
    size_t ItemCount(const NativeControl& control) {
        LRESULT count = 0;
        switch (control.layout.kind) {
            case ControlKind::ListBox: count = SendMessageW(control.window, LB_GETCOUNT, 0, 0); break;
            case ControlKind::ComboBox:
            case ControlKind::DropDownList: count = SendMessageW(control.window, CB_GETCOUNT, 0, 0); break;
            case ControlKind::CheckList: count = SendMessageW(control.window, LVM_GETITEMCOUNT, 0, 0); break;
            default: break;
        }
        return count > 0 ? static_cast<size_t>(count) : 0;
    }

    // Check list items are read up to 1023 characters. Kinds without items, and bad indexes in
    // lists and combo boxes, give empty text.
    Text ItemText(const NativeControl& control, size_t index) {
        std::vector<wchar_t> buffer;
        switch (control.layout.kind) {
            case ControlKind::ListBox: {
                const LRESULT length = SendMessageW(control.window, LB_GETTEXTLEN, index, 0);
                if (length < 0) return Text();
                buffer.resize(static_cast<size_t>(length) + 1);
                SendMessageW(control.window, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer.data()));
                break;
            }
            case ControlKind::ComboBox:
            case ControlKind::DropDownList: {
                const LRESULT length = SendMessageW(control.window, CB_GETLBTEXTLEN, index, 0);
                if (length < 0) return Text();
                buffer.resize(static_cast<size_t>(length) + 1);
                SendMessageW(control.window, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer.data()));
                break;
            }
            case ControlKind::CheckList: {
                buffer.resize(1024);
                LVITEMW item{};
                item.iSubItem = 0;
                item.pszText = buffer.data();
                item.cchTextMax = static_cast<int>(buffer.size());
                SendMessageW(control.window, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
                break;
            }
            default: return Text();
        }
        return FromWide(buffer.data());
    }

    // SS_NOTIFY makes static texts send STN_CLICKED, and SS_NOPREFIX shows & as it is. Radio
    // buttons are the non-automatic kind, because Handle checks them itself. LBS_NOINTEGRALHEIGHT
    // keeps the list box at its laid-out height. Up-downs take no tab stop. Any kind not listed
    // becomes a plain static.
    Created ClassAndStyle(const ControlLayout& layout) {
        const DWORD tab = WS_TABSTOP;
        switch (layout.kind) {
            case ControlKind::Label:
                return {L"STATIC",
                        static_cast<DWORD>(SS_NOTIFY | SS_NOPREFIX |
                                           (layout.centred ? SS_CENTER : layout.right_aligned ? SS_RIGHT : SS_LEFT)),
                        0};
            case ControlKind::StaticText:
                return {L"STATIC",
                        static_cast<DWORD>(SS_NOTIFY | SS_NOPREFIX | (layout.centred ? SS_CENTER : SS_LEFT)),
                        static_cast<DWORD>(layout.framed ? WS_EX_STATICEDGE : 0)};
            case ControlKind::Edit:
                return {L"EDIT",
                        static_cast<DWORD>(tab | ES_AUTOHSCROLL | (layout.password ? ES_PASSWORD : 0) |
                                           (layout.read_only ? ES_READONLY : 0)),
                        WS_EX_CLIENTEDGE};
            case ControlKind::PageViewer:
                return {RichEditClass(),
                        static_cast<DWORD>(tab | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL),
                        WS_EX_CLIENTEDGE};
            case ControlKind::Memo:
            case ControlKind::RichEdit: {
                // A rich edit always gets a vertical bar. Without word wrap, ES_AUTOHSCROLL lets
                // lines run past the right edge instead of wrapping.
                DWORD style = tab | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | (layout.read_only ? ES_READONLY : 0);
                if (layout.vertical_scroll_bar || layout.kind == ControlKind::RichEdit) style |= WS_VSCROLL;
                if (layout.horizontal_scroll_bar) style |= WS_HSCROLL;
                if (!layout.word_wrap) style |= ES_AUTOHSCROLL;
                return {layout.kind == ControlKind::RichEdit ? RichEditClass() : L"EDIT", style, WS_EX_CLIENTEDGE};
            }
            case ControlKind::Button:
                return {L"BUTTON", static_cast<DWORD>(tab | (layout.default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)),
                        0};
            case ControlKind::CheckBox: return {L"BUTTON", static_cast<DWORD>(tab | BS_AUTOCHECKBOX), 0};
            case ControlKind::RadioButton: return {L"BUTTON", static_cast<DWORD>(tab | BS_RADIOBUTTON), 0};
            case ControlKind::GroupBox: return {L"BUTTON", static_cast<DWORD>(BS_GROUPBOX), WS_EX_TRANSPARENT};
            case ControlKind::ListBox:
                return {L"LISTBOX",
                        static_cast<DWORD>(tab | LBS_NOTIFY | WS_VSCROLL | LBS_NOINTEGRALHEIGHT |
                                           (layout.multi_select ? LBS_MULTIPLESEL : 0)),
                        WS_EX_CLIENTEDGE};
            case ControlKind::CheckList:
                return {WC_LISTVIEWW,
                        static_cast<DWORD>(tab | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS),
                        WS_EX_CLIENTEDGE};
            case ControlKind::ComboBox:
                return {L"COMBOBOX", static_cast<DWORD>(tab | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL), 0};
            case ControlKind::DropDownList:
                return {L"COMBOBOX", static_cast<DWORD>(tab | CBS_DROPDOWNLIST | WS_VSCROLL), 0};
            case ControlKind::TreeView:
                return {WC_TREEVIEWW,
                        static_cast<DWORD>(tab | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS),
                        WS_EX_CLIENTEDGE};
            case ControlKind::ProgressBar: return {PROGRESS_CLASSW, 0, 0};
            case ControlKind::TrackBar: return {TRACKBAR_CLASSW, static_cast<DWORD>(tab | TBS_AUTOTICKS), 0};
            case ControlKind::UpDown: return {UPDOWN_CLASSW, static_cast<DWORD>(UDS_ARROWKEYS), 0};
            case ControlKind::TabControl: return {WC_TABCONTROLW, 0, 0};
            case ControlKind::Animation: return {ANIMATE_CLASSW, static_cast<DWORD>(ACS_TRANSPARENT), 0};
            default: return {L"STATIC", 0, 0};
        }
    }

    // WM_ERASEBKGND erases nothing, so this fill is the only background. Painted controls are then
    // drawn in addition order, skipping hidden ones.
    void Paint(HDC dc) {
        RECT client{};
        GetClientRect(window_.Get(), &client);
        FillRect(dc, &client, static_cast<HBRUSH>(background_.Get()));
        SetBkMode(dc, TRANSPARENT);
        for (int32_t id : order_) {
            NativeControl& control = controls_[id];
            if (control.window || !EffectivelyVisible(id)) continue;
            RECT a = control.area;
            switch (control.layout.kind) {
                case ControlKind::Panel:
                    // A panel fills with its own colour only if it has one, frames itself when
                    // framed, and centres its caption on one line in the form's font.
                    if (control.layout.colour) FillRect(dc, &a, BrushFor(*control.layout.colour));
                    if (control.layout.framed) DrawEdge(dc, &a, BDR_SUNKENOUTER, BF_RECT);
                    if (!control.layout.text.empty()) {
                        HGDIOBJ previous = SelectObject(dc, font_.Get());
                        DrawTextW(dc, Wide(control.layout.text), -1, &a, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                        SelectObject(dc, previous);
                    }
                    break;
                case ControlKind::Bevel:
                    // A bevel no more than 4 design pixels tall becomes an etched line along its
                    // top, and one no more than 4 wide a line along its left; any other bevel is
                    // an etched frame.
                    if (a.bottom - a.top <= Scale(4)) {
                        RECT line{a.left, a.top, a.right, a.top + 2};
                        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
                    } else if (a.right - a.left <= Scale(4)) {
                        RECT line{a.left, a.top, a.left + 2, a.bottom};
                        DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
                    } else {
                        DrawEdge(dc, &a, EDGE_ETCHED, BF_RECT);
                    }
                    break;
                case ControlKind::Shape: {
                    // Shapes are white unless coloured, and have no outline. With the null pen,
                    // Ellipse and Rectangle fill one pixel short on the right and bottom, hence
                    // the +1.
                    HBRUSH brush = BrushFor(control.layout.colour.value_or(0xFFFFFF));
                    HGDIOBJ previous_brush = SelectObject(dc, brush);
                    HGDIOBJ previous_pen = SelectObject(dc, GetStockObject(NULL_PEN));
                    if (control.layout.ellipse)
                        Ellipse(dc, a.left, a.top, a.right + 1, a.bottom + 1);
                    else
                        Rectangle(dc, a.left, a.top, a.right + 1, a.bottom + 1);
                    SelectObject(dc, previous_pen);
                    SelectObject(dc, previous_brush);
                    break;
                }
                case ControlKind::Picture:
                    if (control.picture) {
                        HDC memory = CreateCompatibleDC(dc);
                        HGDIOBJ previous = SelectObject(memory, control.picture.Get());
                        // Drawn at its own size scaled to the screen, or stretched to fill the
                        // area. The source rectangle is always the whole picture, blended with its
                        // per-pixel alpha.
                        int width = Scale(control.picture_size.cx);
                        int height = Scale(control.picture_size.cy);
                        if (control.layout.stretch) {
                            width = a.right - a.left;
                            height = a.bottom - a.top;
                        }
                        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                        GdiAlphaBlend(dc, a.left, a.top, width, height, memory, 0, 0, control.picture_size.cx,
                                      control.picture_size.cy, blend);
                        SelectObject(memory, previous);
                        DeleteDC(memory);
                    }
                    break;
                default:
                    break;
            }
        }
    }

    // The painted control under a point that takes clicks, last painted first.
    int32_t PaintedControlAt(POINT point) {
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
            NativeControl& control = controls_[*it];
            if (control.window || !EffectivelyVisible(*it)) continue;
            if (control.layout.kind != ControlKind::Shape && control.layout.kind != ControlKind::Picture) continue;
            if (PtInRect(&control.area, point)) return *it;
        }
        return 0;
    }

    // Child id 1005 gives 5. Windows that belong to no control, and a null window, whose id 0
    // becomes -1000, give 0.
    int32_t IdOfWindow(HWND child) {
        const int id = GetDlgCtrlID(child) - kIdBase;
        return controls_.contains(id) ? id : 0;
    }

    // Events are dropped while a Quiet scope is active, and for id 0.
    void Raise(int32_t id, ControlEvent event) {
        if (quiet_ || id == 0) return;
        events_.OnControlEvent(id, event);
    }

    FormWindowLayout layout_;
    FormWindowEvents& events_;
    // Declared before the window, so that they outlive the controls that show them.
    ScopedImageList node_images_;
    std::map<NodeImage, ScopedGdiObject> menu_pictures_;
    // Destroyed in the destructor body, before the members below it. The fonts, brushes and
    // pictures it uses therefore outlast it; the image lists above outlast it by declaration
    // order.
    ScopedWindow window_;
    ScopedGdiObject font_;
    ScopedGdiObject background_;
    COLORREF background_colour_ = 0;
    std::map<COLORREF, ScopedGdiObject> brushes_;
    // A map keeps NativeControl references valid while other controls are added, and keeps them in
    // id order for the loops that walk it.
    std::map<int32_t, NativeControl> controls_;
    std::vector<int32_t> order_;
    int dpi_ = 96;
    bool quiet_ = false;
    uint8_t character_set_ = DEFAULT_CHARSET;
};

LRESULT Win32FormWindow::Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Reporting the background as erased avoids a second fill; Paint draws the whole
        // background itself.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            if (dc) Paint(dc);
            EndPaint(window, &paint);
            return 0;
        }
        // Read-only and disabled edits send WM_CTLCOLORSTATIC, so memos and edits get the window
        // colour here rather than the form's. Every other control gets its own colour, else its
        // nearest coloured container's, else the form's, along with its text colour, and a cached
        // brush.
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HWND child = reinterpret_cast<HWND>(lparam);
            NativeControl* control = Find(IdOfWindow(child));
            HDC dc = reinterpret_cast<HDC>(wparam);
            if (control && (control->layout.kind == ControlKind::Memo || control->layout.kind == ControlKind::Edit)) {
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            const COLORREF colour = control ? control->layout.colour.value_or(BackgroundOf(*control)) : background_colour_;
            if (control && control->layout.font.colour) SetTextColor(dc, *control->layout.font.colour);
            SetBkColor(dc, colour);
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(BrushFor(colour));
        }
        case WM_COMMAND: {
            // The application-wide hook sees the message first (a thumbnail button's click
            // comes as a command message of the window, from no control).
            if (RouteCommandToHook(window, wparam)) return 0;
            // A command from a menu or an accelerator has no control window, so the id comes out 0
            // and nothing is raised.
            const int32_t id = IdOfWindow(reinterpret_cast<HWND>(lparam));
            NativeControl* control = Find(id);
            if (!control) return 0;
            const UINT code = HIWORD(wparam);
            switch (control->layout.kind) {
                // Buttons of the non-automatic radio style do not check themselves. The form
                // checks the clicked one and unchecks the others with the same parent container. A
                // click made while quiet changes nothing.
                case ControlKind::RadioButton:
                    if (code == BN_CLICKED && !quiet_) {
                        for (auto& [other_id, other] : controls_)
                            if (other.layout.kind == ControlKind::RadioButton && other.layout.parent == control->layout.parent &&
                                other.window)
                                SendMessageW(other.window, BM_SETCHECK, other_id == id ? BST_CHECKED : BST_UNCHECKED, 0);
                        Raise(id, ControlEvent::Click);
                    }
                    break;
                case ControlKind::Edit:
                case ControlKind::Memo:
                case ControlKind::RichEdit:
                    if (code == EN_CHANGE) Raise(id, ControlEvent::Change);
                    break;
                case ControlKind::ListBox:
                    if (code == LBN_SELCHANGE) Raise(id, ControlEvent::Change);
                    break;
                case ControlKind::ComboBox:
                case ControlKind::DropDownList:
                    if (code == CBN_EDITCHANGE) Raise(id, ControlEvent::Change);
                    // The edit part takes the chosen item's text only after this notification.
                    if (code == CBN_SELCHANGE && !quiet_) PostMessageW(window, kDeferredChangeMessage, id, 0);
                    break;
                default:
                    // Buttons, check boxes, labels and static texts raise Click for notification
                    // code 0, which is both BN_CLICKED and STN_CLICKED.
                    if (code == BN_CLICKED || code == STN_CLICKED) Raise(id, ControlEvent::Click);
                    break;
            }
            return 0;
        }
        // Here wparam is the control id itself, as posted in WM_COMMAND above.
        case kDeferredChangeMessage:
            Raise(static_cast<int32_t>(wparam), ControlEvent::Change);
            return 0;
        case kTreeMouseMessage: {
            // A button released over the picture of the node that is now selected.
            NativeControl* control = Find(static_cast<int32_t>(wparam) - kIdBase);
            if (!control || control->layout.kind != ControlKind::TreeView || !control->node_pictures) return 0;
            TVHITTESTINFO hit{};
            // The short casts keep negative coordinates negative.
            hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            auto item = reinterpret_cast<HTREEITEM>(
                SendMessageW(control->window, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            auto selected =
                reinterpret_cast<HTREEITEM>(SendMessageW(control->window, TVM_GETNEXTITEM, TVGN_CARET, 0));
            if (item && item == selected && (hit.flags & TVHT_ONITEMICON))
                Raise(static_cast<int32_t>(wparam) - kIdBase, ControlEvent::NodeIconReleased);
            return 0;
        }
        case kTreeKeyMessage: {
            const int32_t id = static_cast<int32_t>(wparam) - kIdBase;
            if (!controls_.contains(id)) return 0;
            // The context-menu key raises MenuKey; the only other key posted, space, raises
            // ToggleKey.
            Raise(id, lparam == VK_APPS ? ControlEvent::MenuKey : ControlEvent::ToggleKey);
            return 0;
        }
        case kMaskFilledMessage: {
            const int32_t id = static_cast<int32_t>(wparam) - kIdBase;
            if (controls_.contains(id)) Raise(id, ControlEvent::MaskFilled);
            return 0;
        }
        case kLinkMessage: {
            const int32_t id = static_cast<int32_t>(wparam) - kIdBase;
            NativeControl* control = Find(id);
            // The index is checked again, because the links may have been cleared by SetText
            // between posting and handling.
            if (control && static_cast<size_t>(lparam) < control->links.size())
                events_.OnLinkClick(id, static_cast<size_t>(lparam));
            return 0;
        }
        case kScrolledMessage: {
            const int32_t id = static_cast<int32_t>(wparam) - kIdBase;
            if (controls_.contains(id)) Raise(id, ControlEvent::Scrolled);
            return 0;
        }
        // Tree selection changes raise Change, except within SelectNode's Quiet.
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            const int32_t id = IdOfWindow(header->hwndFrom);
            if (header->code == TVN_SELCHANGEDW) Raise(id, ControlEvent::Change);
            if (header->code == EN_LINK) {
                const auto* link = reinterpret_cast<const ENLINK*>(lparam);
                NativeControl* control = Find(id);
                // Only the release of the left button opens a link, so a press, a move or a double
                // click does nothing.
                if (link->msg != WM_LBUTTONUP || !control) return 0;
                for (size_t index = 0; index < control->links.size(); ++index) {
                    const CHARRANGE& range = control->links[index];
                    // Half-open ranges that overlap match: a click range of {3,5} matches a link
                    // at {3,5} since 3 < 5 and 5 > 3. The first match wins.
                    if (link->chrg.cpMin < range.cpMax && link->chrg.cpMax > range.cpMin) {
                        PostMessageW(window, kLinkMessage, static_cast<WPARAM>(id + kIdBase), static_cast<LPARAM>(index));
                        break;
                    }
                }
                return 0;
            }
            if (header->code == LVN_ITEMCHANGED) {
                const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
                // A change of state image means the check mark changed. An old state of zero, the
                // item's first state, raises nothing.
                if ((change->uChanged & LVIF_STATE) &&
                    ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) && change->uOldState != 0)
                    Raise(id, ControlEvent::ItemChecked);
                // Only a row that has just become selected raises Change; a row losing its
                // selection does not.
                if ((change->uChanged & LVIF_STATE) && (change->uNewState & ~change->uOldState & LVIS_SELECTED))
                    Raise(id, ControlEvent::Change);
            }
            return 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // Track bars and up-downs put their window in lparam. The form's own scroll bars would
            // leave it null and are ignored.
            if (lparam) Raise(IdOfWindow(reinterpret_cast<HWND>(lparam)), ControlEvent::Change);
            return 0;
        case WM_LBUTTONUP: {
            POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            // Clicks on the form itself can only be meant for painted shapes and pictures; a click
            // on nothing gives id 0, which Raise drops.
            Raise(PaintedControlAt(point), ControlEvent::Click);
            return 0;
        }
        case WM_CLOSE:
            // The events decide whether the form may close. Closing only hides the window, which
            // stays alive, and the message never reaches the default procedure that would destroy
            // it.
            if (events_.OnCloseRequest()) ShowWindow(window, SW_HIDE);
            return 0;
        case WM_TIMER:
            if (wparam == kSecondTimer) events_.OnTimer();
            return 0;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == kAboutCommand || wparam == kAboutCommand) {
                ShowInformation(u"Quorvane Wizard", u"Quorvane Wizard\r\n\r\nThe setup engine that installs this product.");
                return 0;
            }
            // Every other system command, such as move or close, goes on to the default procedure.
            break;
        case kArrowKeyMessage: {
            // Left and Right are taken only when focus is on a button-like or static control, or
            // outside every control, where the kind defaults to Button. Edits, lists and trees
            // keep their arrow keys. A return of 1 tells HandleDialogKey that the key was used.
            NativeControl* focused = Find(FocusedControl());
            const ControlKind kind = focused ? focused->layout.kind : ControlKind::Button;
            if (kind != ControlKind::Button && kind != ControlKind::CheckBox && kind != ControlKind::RadioButton &&
                kind != ControlKind::Label && kind != ControlKind::StaticText && kind != ControlKind::GroupBox)
                return 0;
            events_.OnArrowKey(wparam == VK_RIGHT);
            return 1;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Messages that arrive before WM_NCCREATE find no form and go to the default procedure. On
// WM_NCDESTROY the pointer is read before it is cleared, so the form still sees that last message.
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* form = reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (!form) return DefWindowProcW(window, message, wparam, lparam);
    return form->Handle(window, message, wparam, lparam);
}

// Memos and rich edits tell the form after they have been scrolled, so that it can see
// whether the reader has reached the end.
LRESULT CALLBACK ScrollWatchProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    const WNDPROC previous = ControlProcedure(window, message, wparam, lparam, answer);
    if (!previous) return answer;
    const LRESULT result = CallWindowProcW(previous, window, message, wparam, lparam);
    // Any key press counts, not only scrolling keys. The message is sent, so the form raises
    // Scrolled before this procedure returns, after the control has moved.
    if (message == WM_KEYDOWN || message == WM_VSCROLL || message == WM_MOUSEWHEEL) {
        HWND parent = GetParent(window);
        SendMessageW(parent, kScrolledMessage, GetDlgCtrlID(window), 0);
    }
    return result;
}

// The form is found through the parent's user data. Once that is cleared, the edit falls back to
// plain behaviour.
LRESULT CALLBACK MaskedEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    const WNDPROC previous = ControlProcedure(window, message, wparam, lparam, answer);
    if (!previous) return answer;
    auto* form = reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(GetParent(window), GWLP_USERDATA));
    if (!form) return CallWindowProcW(previous, window, message, wparam, lparam);
    return form->MaskedEditMessage(window, message, wparam, lparam, previous);
}

// Tree views tell the form where a mouse button went down once they have handled it
// (and so selected the node under it and seen the button go up again), and which of the
// context-menu key and the space bar went up.
LRESULT CALLBACK TreeWatchProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    const WNDPROC previous = ControlProcedure(window, message, wparam, lparam, answer);
    if (!previous) return answer;
    // Space would start the tree's search by typing; it stands for a check mark here.
    if (message == WM_CHAR && wparam == L' ') return 0;
    const LRESULT result = CallWindowProcW(previous, window, message, wparam, lparam);
    // Posted after the tree's own handling, which has already selected the node and, for a drag,
    // waited for the button to come up.
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)
        PostMessageW(GetParent(window), kTreeMouseMessage, GetDlgCtrlID(window), lparam);
    if (message == WM_KEYUP && (wparam == VK_APPS || wparam == VK_SPACE))
        PostMessageW(GetParent(window), kTreeKeyMessage, GetDlgCtrlID(window), static_cast<LPARAM>(wparam));
    return result;
}

}  // namespace

// When Create fails, the form object is destroyed here and only the error is returned.
Result<std::unique_ptr<FormWindow>> Win32UserInterface::CreateFormWindow(const FormWindowLayout& layout,
                                                                          FormWindowEvents& events) {
    auto form = std::make_unique<Win32FormWindow>(layout, events);
    if (Status created = form->Create(); !created) return created.error();
    return std::unique_ptr<FormWindow>(std::move(form));
}

namespace {

// A 32-bit top-down picture of a fixed size with its own memory device context.
class Picture {
public:
    // A failed bitmap or device context leaves ok() false, and callers check it before using the
    // picture. The bitmap stays selected into the DC until the destructor puts the previous object
    // back, before the bitmap member is deleted.
    Picture(HDC reference, int width, int height) : width_(width), height_(height) {
        void* bits = nullptr;
        bitmap_.Reset(CreateTopDownBitmap(reference, width, height, &bits));
        dc_ = CreateCompatibleDC(reference);
        if (bitmap_ && dc_) previous_ = SelectObject(dc_, bitmap_.Get());
        bits_ = static_cast<uint8_t*>(bits);
    }
    ~Picture() {
        if (dc_) {
            if (previous_) SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return bitmap_ && dc_ && bits_; }
    HDC dc() const { return dc_; }
    uint8_t* bits() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    ScopedGdiObject bitmap_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint8_t* bits_ = nullptr;
};

// The client area of a window with its child windows, drawn into a picture: the form's
// own drawing, then every visible child from the bottom of the window order up.
void PrintChildren(HWND parent, HDC dc, POINT origin) {
    // Starting at the last sibling and walking back visits the windows from the bottom of the
    // z-order up, so a window above another is printed over it.
    for (HWND child = GetWindow(GetWindow(parent, GW_CHILD), GW_HWNDLAST); child; child = GetWindow(child, GW_HWNDPREV)) {
        if (!IsWindowVisible(child)) continue;
        RECT area{};
        GetWindowRect(child, &area);
        // Screen coordinates mapped to the parent's client area, so the child lands at the same
        // place in the picture.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
        const POINT at{origin.x + area.left, origin.y + area.top};
        // Each child is printed with its own viewport origin. SaveDC and RestoreDC keep that
        // origin from carrying over to the next child, and PRF_CHILDREN includes windows inside
        // the child.
        const int saved = SaveDC(dc);
        SetViewportOrgEx(dc, at.x, at.y, nullptr);
        SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc),
                     PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
        RestoreDC(dc, saved);
    }
}

// A form draws its own background and painted controls through Paint, since WM_PRINT would not
// reach them. Any other window prints its client area. Children are printed on top, and the flush
// finishes the GDI work before the bits are read directly.
void DrawClient(HWND window, Picture& picture) {
    RECT all{0, 0, picture.width(), picture.height()};
    FillRect(picture.dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
    wchar_t class_name[32] = {};
    GetClassNameW(window, class_name, 32);
    auto* form = wcscmp(class_name, kFormClass) == 0
                     ? reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))
                     : nullptr;
    if (form) {
        form->PaintOwnDrawing(picture.dc());
    } else {
        SendMessageW(window, WM_PRINT, reinterpret_cast<WPARAM>(picture.dc()), PRF_CLIENT | PRF_ERASEBKGND);
    }
    PrintChildren(window, picture.dc(), POINT{0, 0});
    GdiFlush();
}

// Blends source over target at a horizontal offset with a constant opacity.
void BlendOver(Picture& target, const Picture& source, int left, uint8_t opacity) {
    if (opacity == 0) return;
    // Rows common to both pictures are used. Columns are clipped to the target, and the source
    // column is the target column less left. With widths of 400 and left -100, columns 0 to 300
    // take source columns 100 onward; with left 500, to is below from and no column is touched.
    const int rows = std::min(target.height(), source.height());
    const int from = std::max(0, left);
    const int to = std::min(target.width(), left + source.width());
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = target.bits() + (static_cast<size_t>(y) * target.width() + from) * 4;
        const uint8_t* in = source.bits() + (static_cast<size_t>(y) * source.width() + (from - left)) * 4;
        if (opacity == 255) {
            if (to > from) memcpy(out, in, static_cast<size_t>(to - from) * 4);
            continue;
        }
        for (int x = from; x < to; ++x, out += 4, in += 4)
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(out[c] + (in[c] - out[c]) * opacity / 255);
    }
}

// Holds pictures of both windows and a background, and draws each frame of a transition onto the
// outgoing window. The frame and background have the outgoing window's size. Prepare must succeed
// before PaintFrame, and the destructor hands the window back to its own painting.
class Win32TransitionCanvas final : public TransitionCanvas {
public:
    Win32TransitionCanvas(HWND from, HDC reference, SIZE from_size, SIZE to_size, bool restore)
        : from_(from),
          restore_(restore),
          from_picture_(reference, from_size.cx, from_size.cy),
          to_picture_(reference, to_size.cx, to_size.cy),
          frame_(reference, from_size.cx, from_size.cy),
          background_(reference, from_size.cx, from_size.cy) {}

    // Both windows are drawn before any child is hidden. The background is the form's brush when
    // the outgoing window is a form, else button face. The visible children of the outgoing window
    // are then hidden and recorded, so they cannot cover the frames painted into its client area.
    bool Prepare(HWND to) {
        if (!from_picture_.ok() || !to_picture_.ok() || !frame_.ok() || !background_.ok()) return false;
        DrawClient(from_, from_picture_);
        DrawClient(to, to_picture_);
        RECT all{0, 0, background_.width(), background_.height()};
        FillRect(background_.dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
        wchar_t class_name[32] = {};
        GetClassNameW(from_, class_name, 32);
        if (wcscmp(class_name, kFormClass) == 0)
            if (auto* form = reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(from_, GWLP_USERDATA)))
                FillRect(background_.dc(), &all, form->BackgroundBrush());
        for (HWND child = GetWindow(from_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) continue;
            hidden_.push_back(child);
            ShowWindow(child, SW_HIDE);
        }
        return true;
    }

    // Hidden children come back only when restore_ was asked for and the window still exists. The
    // invalidation lets the window repaint itself over the last frame.
    ~Win32TransitionCanvas() override {
        if (restore_)
            for (HWND child : hidden_)
                if (IsWindow(child)) ShowWindow(child, SW_SHOWNA);
        InvalidateRect(from_, nullptr, TRUE);
    }

    int32_t Width() const override { return from_picture_.width(); }

    void PaintFrame(const TransitionFrame& frame) override {
        // Each frame starts from the background, then the outgoing picture and then the incoming
        // one on top, each at its own offset and opacity.
        memcpy(frame_.bits(), background_.bits(), static_cast<size_t>(frame_.width()) * frame_.height() * 4);
        BlendOver(frame_, from_picture_, frame.from_left, frame.from_opacity);
        BlendOver(frame_, to_picture_, frame.to_left, frame.to_opacity);
        // Finishes pending GDI work on the pictures before the frame's bits are copied to the
        // window.
        GdiFlush();
        if (HDC dc = GetDC(from_)) {
            BitBlt(dc, 0, 0, frame_.width(), frame_.height(), frame_.dc(), 0, 0, SRCCOPY);
            ReleaseDC(from_, dc);
        }
        // The frame is what the window shows: its own painting must not cover it.
        ValidateRect(from_, nullptr);
        GdiFlush();
        // A look at the queue, which removes and handles nothing posted, lets a system
        // that paints through window surfaces put the frame on the screen now.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
    }

private:
    HWND from_;
    bool restore_;
    Picture from_picture_;
    Picture to_picture_;
    Picture frame_;
    Picture background_;
    std::vector<HWND> hidden_;
};

class Win32WindowEffects final : public WindowEffects {
public:
    // The DWM function is looked up at run time, and without it nothing is done. Disabling
    // animations sets the force-disabled attribute to TRUE.
    void SetSystemAnimations(uintptr_t window, bool enabled) override {
        using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
        static const auto set_attribute = SystemLibraryFunction<SetAttribute>(L"dwmapi.dll", "DwmSetWindowAttribute");
        if (!set_attribute) return;
        const BOOL disabled = enabled ? FALSE : TRUE;
        constexpr DWORD kTransitionsForceDisabled = 3;  // DWMWA_TRANSITIONS_FORCEDISABLED
        set_attribute(AsWindow(window), kTransitionsForceDisabled, &disabled, sizeof(disabled));
    }
    // No opacity removes the layered style and redraws the window, frame and children included.
    // Any opacity makes the window layered, with 0 fully transparent and 255 opaque.
    void SetOpacity(uintptr_t window, std::optional<uint8_t> opacity) override {
        HWND handle = AsWindow(window);
        const LONG_PTR style = GetWindowLongPtrW(handle, GWL_EXSTYLE);
        if (!opacity) {
            if (style & WS_EX_LAYERED) SetWindowLongPtrW(handle, GWL_EXSTYLE, style & ~LONG_PTR{WS_EX_LAYERED});
            RedrawWindow(handle, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
            return;
        }
        if (!(style & WS_EX_LAYERED)) SetWindowLongPtrW(handle, GWL_EXSTYLE, style | WS_EX_LAYERED);
        SetLayeredWindowAttributes(handle, 0, *opacity, LWA_ALPHA);
    }
    void HideCaptionTextAndIcon(uintptr_t window) override {
        using SetThemeAttribute = HRESULT(WINAPI*)(HWND, int, PVOID, DWORD);
        static const auto set_attribute =
            SystemLibraryFunction<SetThemeAttribute>(L"uxtheme.dll", "SetWindowThemeAttribute");
        // Without the theme function, the caption text and icon stay.
        if (!set_attribute) return;
        struct {
            DWORD flags;
            DWORD mask;
        } options{3, 3};  // WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON
        set_attribute(AsWindow(window), 1 /* WTA_NONCLIENT */, &options, sizeof(options));
    }
    void ExtendFrameIntoClientArea(uintptr_t window, const GlassMargins& margins) override {
        struct FrameMargins {
            int left, right, top, bottom;  // the system's MARGINS
        };
        using Extend = HRESULT(WINAPI*)(HWND, const FrameMargins*);
        using IsEnabled = HRESULT(WINAPI*)(BOOL*);
        static const auto extend = SystemLibraryFunction<Extend>(L"dwmapi.dll", "DwmExtendFrameIntoClientArea");
        static const auto is_enabled = SystemLibraryFunction<IsEnabled>(L"dwmapi.dll", "DwmIsCompositionEnabled");
        BOOL composition = FALSE;
        // Without desktop composition, or without either DWM function, the frame is not extended.
        if (!extend || !is_enabled || FAILED(is_enabled(&composition)) || !composition) return;
        const FrameMargins native{margins.left, margins.right, margins.top, margins.bottom};
        extend(AsWindow(window), &native);
    }
    int32_t DotsPerInch() override {
        HDC screen = GetDC(nullptr);
        const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen) ReleaseDC(nullptr, screen);
        // Same fallback as Create: no screen DC or a value that is not positive gives 96.
        return dpi > 0 ? dpi : 96;
    }
    void Activate(uintptr_t window) override {
        HWND handle = AsWindow(window);
        SetForegroundWindow(handle);
        SetActiveWindow(handle);
        // Focus moves to the window itself only when it is not already on one of the window's
        // children, so a focused control keeps it.
        if (!IsChild(handle, GetFocus())) SetFocus(handle);
    }
    Result<std::unique_ptr<TransitionCanvas>> BeginTransition(uintptr_t from, uintptr_t to,
                                                              bool restore_children) override {
        HWND a = AsWindow(from);
        HWND b = AsWindow(to);
        RECT from_area{}, to_area{};
        // Both client areas must be non-empty, or no picture could be made.
        if (!GetClientRect(a, &from_area) || !GetClientRect(b, &to_area) || from_area.right <= 0 ||
            from_area.bottom <= 0 || to_area.right <= 0 || to_area.bottom <= 0)
            return SystemError(ERROR_INVALID_PARAMETER, u"The window has an empty client area");
        // Both windows drawn as they are now.
        RedrawWindow(b, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The screen DC serves only as a reference for creating the pictures and is released once
        // Prepare has drawn them. If a picture could not be made, Prepare fails before hiding any
        // child, and the canvas is dropped.
        HDC screen = GetDC(nullptr);
        auto canvas = std::make_unique<Win32TransitionCanvas>(a, screen, SIZE{from_area.right, from_area.bottom},
                                                              SIZE{to_area.right, to_area.bottom}, restore_children);
        const bool prepared = canvas->Prepare(b);
        ReleaseDC(nullptr, screen);
        if (!prepared) return SystemError(ERROR_NOT_ENOUGH_MEMORY, u"No memory for the pictures of a transition");
        // The incoming window waits just below the outgoing one, which shows the frames:
        // where a layered window's opacity has no effect (a display without a compositor)
        // it would otherwise cover them.
        SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return std::unique_ptr<TransitionCanvas>(std::move(canvas));
    }
    uint32_t RefreshRate() override {
        HDC screen = GetDC(nullptr);
        if (!screen) return 0;
        const int rate = GetDeviceCaps(screen, VREFRESH);
        ReleaseDC(nullptr, screen);
        // Zero and one from VREFRESH mean the hardware default, which is reported here as 0,
        // unknown.
        return rate > 1 ? static_cast<uint32_t>(rate) : 0;
    }
    uint64_t Milliseconds() override {
        LARGE_INTEGER frequency{}, counter{};
        if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&counter) || frequency.QuadPart == 0)
            return GetTickCount64();
        // Counter ticks divided by ticks per millisecond: a frequency of 10,000,000 gives a
        // divisor of 10,000. A frequency below 1000 divides by 1. Without a counter, the system
        // tick count is used.
        return static_cast<uint64_t>(counter.QuadPart / (frequency.QuadPart / 1000 == 0 ? 1 : frequency.QuadPart / 1000));
    }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }

private:
    static HWND AsWindow(uintptr_t window) { return reinterpret_cast<HWND>(window); }
};

}  // namespace

WindowEffects& Win32UserInterface::Effects() {
    // One instance, made on the first call and kept for the life of the process.
    static Win32WindowEffects effects;
    return effects;
}

ControlBounds Win32UserInterface::ScreenArea() {
    // The primary screen's full size, taskbar included.
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The arrow keys and the Tab key of a wizard dialog: Left and Right are offered to the
// dialog first; Tab and Shift+Tab move between its controls.
bool HandleDialogKey(MSG& message) {
    // Only key messages are looked at; anything else is left for normal dispatch.
    if (message.message != WM_KEYDOWN && message.message != WM_CHAR && message.message != WM_KEYUP) return false;
    // The top-level window holding the window the key went to. Only forms are handled.
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (!root) return false;
    wchar_t class_name[32] = {};
    GetClassNameW(root, class_name, 32);
    if (lstrcmpW(class_name, kFormClass) != 0) return false;
    // A Left or Right key press is handled here only when the form takes it; otherwise it is
    // dispatched normally.
    if (message.message == WM_KEYDOWN && (message.wParam == VK_LEFT || message.wParam == VK_RIGHT) &&
        SendMessageW(root, kArrowKeyMessage, message.wParam, reinterpret_cast<LPARAM>(message.hwnd)) != 0)
        return true;
    // Tab arrives as key down, as the character 9 and as key up, and all three go to
    // IsDialogMessageW. The WS_EX_CONTROLPARENT form lets it move between the controls' tab stops.
    // Other keys return false and are dispatched normally.
    if (message.wParam == VK_TAB) return IsDialogMessageW(root, &message) != FALSE;
    return false;
}

}  // namespace zev::win32
