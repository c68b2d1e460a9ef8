// Compiled only by the Windows build (MinGW-w64): the window layer's constants, structure sizes and call shapes equal those of the
// real Win32 headers, so shell code that is right against the layer is right on Windows.
#include <cstddef>
#include <type_traits>

#include "platform/emulation/win32.h"

// The names to compare, each handed to whatever macro is passed as X. The list is expanded twice,
// before <windows.h> to store the layer's values and after it to check them, so a name added here
// gets both steps. Each line but the last needs its backslash.
#define HMOR_LAYER_CONSTANTS(X) \
  X(TRUE) \
  X(FALSE) \
  X(WM_NULL) \
  X(WM_CREATE) \
  X(WM_DESTROY) \
  X(WM_MOVE) \
  X(WM_SIZE) \
  X(WM_ENABLE) \
  X(WM_SETTEXT) \
  X(WM_GETTEXT) \
  X(WM_GETTEXTLENGTH) \
  X(WM_PAINT) \
  X(WM_CLOSE) \
  X(WM_QUIT) \
  X(WM_ERASEBKGND) \
  X(WM_SHOWWINDOW) \
  X(WM_NCCREATE) \
  X(WM_NCDESTROY) \
  X(WM_KEYDOWN) \
  X(WM_KEYUP) \
  X(WM_CHAR) \
  X(WM_COMMAND) \
  X(WM_SYSCOMMAND) \
  X(WM_CTLCOLOREDIT) \
  X(WM_CTLCOLORSTATIC) \
  X(WM_LBUTTONDOWN) \
  X(WM_LBUTTONUP) \
  X(WM_USER) \
  X(WM_APP) \
  X(SC_CLOSE) \
  X(VK_BACK) \
  X(VK_RETURN) \
  X(WS_OVERLAPPED) \
  X(WS_TABSTOP) \
  X(WS_SYSMENU) \
  X(WS_HSCROLL) \
  X(WS_VSCROLL) \
  X(WS_BORDER) \
  X(WS_CAPTION) \
  X(WS_DISABLED) \
  X(WS_VISIBLE) \
  X(WS_CHILD) \
  X(WS_EX_CLIENTEDGE) \
  X(CS_VREDRAW) \
  X(CS_HREDRAW) \
  X(BS_PUSHBUTTON) \
  X(BS_DEFPUSHBUTTON) \
  X(BS_CHECKBOX) \
  X(BS_AUTOCHECKBOX) \
  X(BS_TYPEMASK) \
  X(BM_GETCHECK) \
  X(BM_SETCHECK) \
  X(BM_CLICK) \
  X(BN_CLICKED) \
  X(BST_UNCHECKED) \
  X(BST_CHECKED) \
  X(EN_CHANGE) \
  X(CBS_DROPDOWN) \
  X(CBS_DROPDOWNLIST) \
  X(CB_GETCURSEL) \
  X(CB_ADDSTRING) \
  X(CB_GETCOUNT) \
  X(CB_GETLBTEXT) \
  X(CB_GETLBTEXTLEN) \
  X(CB_RESETCONTENT) \
  X(CB_SELECTSTRING) \
  X(CB_SETCURSEL) \
  X(CB_FINDSTRINGEXACT) \
  X(CBN_SELCHANGE) \
  X(CB_ERR) \
  X(GWLP_WNDPROC) \
  X(GWLP_ID) \
  X(GWL_STYLE) \
  X(GWLP_USERDATA) \
  X(SW_HIDE) \
  X(SW_SHOWNORMAL) \
  X(SW_SHOWMINIMIZED) \
  X(SW_SHOWMAXIMIZED) \
  X(SW_SHOW) \
  X(SW_MINIMIZE) \
  X(SW_RESTORE) \
  X(SW_SHOWDEFAULT) \
  X(SWP_NOSIZE) \
  X(SWP_NOMOVE) \
  X(SWP_NOZORDER) \
  X(SWP_NOACTIVATE) \
  X(PM_NOREMOVE) \
  X(PM_REMOVE) \
  X(QS_SENDMESSAGE) \
  X(QS_ALLINPUT) \
  X(PM_QS_SENDMESSAGE) \
  X(WAIT_OBJECT_0) \
  X(WAIT_TIMEOUT) \
  X(INFINITE) \
  X(TRANSPARENT) \
  X(OPAQUE) \
  X(PS_SOLID) \
  X(SRCCOPY) \
  X(BLACKNESS) \
  X(WHITENESS) \
  X(CLR_INVALID) \
  X(WHITE_BRUSH) \
  X(LTGRAY_BRUSH) \
  X(GRAY_BRUSH) \
  X(DKGRAY_BRUSH) \
  X(BLACK_BRUSH) \
  X(NULL_BRUSH) \
  X(WHITE_PEN) \
  X(BLACK_PEN) \
  X(NULL_PEN) \
  X(SYSTEM_FONT) \
  X(DEFAULT_GUI_FONT) \
  X(DC_BRUSH) \
  X(MONITOR_DEFAULTTONULL) \
  X(MONITOR_DEFAULTTOPRIMARY) \
  X(MONITOR_DEFAULTTONEAREST) \
  X(MB_OK) \
  X(MB_ICONERROR) \
  X(MB_ICONWARNING) \
  X(MB_ICONINFORMATION) \
  X(IDOK) \
  X(ERROR_SUCCESS) \
  X(ERROR_INVALID_PARAMETER) \
  X(ERROR_ALREADY_EXISTS) \
  X(ERROR_INVALID_WINDOW_HANDLE) \
  X(ERROR_CLASS_ALREADY_EXISTS) \
  X(ERROR_CANNOT_FIND_WND_CLASS)

// Structures are compared by their whole size. Several hold handles or pointers, so their size
// depends on the target; both sides are measured in the same compilation.
#define HMOR_LAYER_STRUCTS(X) \
  X(POINT) \
  X(RECT) \
  X(MSG) \
  X(WNDCLASSEXW) \
  X(CREATESTRUCTW) \
  X(PAINTSTRUCT) \
  X(WINDOWPLACEMENT) \
  X(MONITORINFO)

// For functions the number of parameters and the size of the result are compared, not the types,
// so a handle type may be declared differently on the two sides. BitBlt, for one, must have nine
// parameters and a result as large as BOOL. Names carry their A or W because <windows.h> defines
// the bare forms as macros.
#define HMOR_LAYER_CALLS(X) \
  X(GetLastError) \
  X(SetLastError) \
  X(GetCurrentThreadId) \
  X(GetCommandLineW) \
  X(CommandLineToArgvW) \
  X(LocalFree) \
  X(GetModuleHandleW) \
  X(LoadStringW) \
  X(LoadIconW) \
  X(LoadCursorW) \
  X(CreateMutexA) \
  X(CreateMutexW) \
  X(CloseHandle) \
  X(RegisterClassExW) \
  X(CreateWindowExW) \
  X(DestroyWindow) \
  X(IsWindow) \
  X(DefWindowProcW) \
  X(CallWindowProcW) \
  X(SetWindowLongPtrW) \
  X(GetWindowLongPtrW) \
  X(GetWindowThreadProcessId) \
  X(GetDlgItem) \
  X(GetDlgCtrlID) \
  X(GetParent) \
  X(GetWindowTextW) \
  X(GetWindowTextLengthW) \
  X(SetWindowTextW) \
  X(IsDlgButtonChecked) \
  X(CheckDlgButton) \
  X(EnableWindow) \
  X(IsWindowEnabled) \
  X(IsWindowVisible) \
  X(ShowWindow) \
  X(UpdateWindow) \
  X(InvalidateRect) \
  X(GetWindowRect) \
  X(GetClientRect) \
  X(ClientToScreen) \
  X(SetWindowPos) \
  X(GetWindowPlacement) \
  X(GetMessageW) \
  X(PeekMessageW) \
  X(TranslateMessage) \
  X(DispatchMessageW) \
  X(PostMessageW) \
  X(PostThreadMessageW) \
  X(SendMessageW) \
  X(PostQuitMessage) \
  X(MsgWaitForMultipleObjects) \
  X(BeginPaint) \
  X(EndPaint) \
  X(GetDC) \
  X(ReleaseDC) \
  X(CreateCompatibleDC) \
  X(CreateCompatibleBitmap) \
  X(SelectObject) \
  X(DeleteObject) \
  X(DeleteDC) \
  X(SaveDC) \
  X(RestoreDC) \
  X(GetStockObject) \
  X(CreateSolidBrush) \
  X(CreatePen) \
  X(FillRect) \
  X(MoveToEx) \
  X(LineTo) \
  X(Polyline) \
  X(SetBkMode) \
  X(SetBkColor) \
  X(SetTextColor) \
  X(GetTextColor) \
  X(TextOutW) \
  X(BitBlt) \
  X(GetPixel) \
  X(MonitorFromRect) \
  X(GetMonitorInfoW) \
  X(MessageBoxW)

namespace ours {

// Deduces the parameter list from a function pointer and counts it at compile time; the function
// is never called. The pattern names no calling convention, which fits WINAPI functions on 64-bit
// Windows, where WINAPI changes nothing.
template <typename Result, typename... Arguments>
constexpr std::size_t argumentCount(Result (*)(Arguments...)) {
    return sizeof...(Arguments);
}
template <typename Result, typename... Arguments>
constexpr std::size_t resultSize(Result (*)(Arguments...)) {
    // sizeof(void) is not valid, so a function without a result, such as PostQuitMessage, counts
    // as 0 on both sides. The constexpr branch keeps the sizeof from being compiled for it.
    if constexpr (std::is_void_v<Result>) {
        return 0;
    } else {
        return sizeof(Result);
    }
}

// These copies must be made before <windows.h> is included. That header defines most of the
// constants as macros, which would turn qdr::win32::WM_PAINT into qdr::win32::0x000F. The trailing
// underscore makes a new token that those macros leave alone.
#define X(name) constexpr auto name##_ = qdr::win32::name;
// X is undefined after each list because the next one gives it another body, and redefining a
// macro differently is an error.
HMOR_LAYER_CONSTANTS(X)
#undef X
#define X(name) constexpr std::size_t name##_size = sizeof(qdr::win32::name);
HMOR_LAYER_STRUCTS(X)
#undef X
#define X(name)                                                                       \
    constexpr std::size_t name##_arguments = argumentCount(&qdr::win32::name);        \
    constexpr std::size_t name##_result = resultSize(&qdr::win32::name);
HMOR_LAYER_CALLS(X)
#undef X

}  // namespace ours

#include <windows.h>
#include <shellapi.h>

// From here the bare names mean those of the real headers. The pasted and the quoted name keep
// their spelling while the one in parentheses is expanded, so WM_PAINT gives
// static_assert(ours::WM_PAINT_ == (0x000F), "WM_PAINT").
#define X(name) static_assert(ours::name##_ == (name), #name);
// A mismatch stops the build with the name of the constant as its message; nothing here runs or
// leaves code behind.
HMOR_LAYER_CONSTANTS(X)
#undef X
#define X(name) static_assert(ours::name##_size == sizeof(name), #name);
HMOR_LAYER_STRUCTS(X)
#undef X
#define X(name)                                                                         \
    static_assert(ours::name##_arguments == ours::argumentCount(&(name)), #name);        \
    static_assert(ours::name##_result == ours::resultSize(&(name)), #name);
HMOR_LAYER_CALLS(X)
#undef X
