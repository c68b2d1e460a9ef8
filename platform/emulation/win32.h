/*
 * Declares the slice of the Win32 interface that lets window code compile without windows.h. A
 * program registers a WNDCLASSEXW that ties a class name to a window procedure, creates windows of
 * that class, and then loops over GetMessageW, TranslateMessage and DispatchMessageW, which hands
 * each MSG to the procedure. Controls report back to their parent through WM_COMMAND, with the id
 * and the code packed by MAKEWPARAM. Painting runs between BeginPaint and EndPaint on an HDC into
 * which pens, brushes, fonts and bitmaps are selected. Names, values and field order have to agree
 * with windows.h, since the same callers build against either.
 */
#pragma once
// The window layer: the user32 and gdi32 calls the shell is written against, with their Win32
// names, types and constants, declared here by the project itself. On Windows the same shell
// code includes windows.h instead (app/win32_api.h chooses).
//
// Behind the calls stands the project's own implementation: windows and child controls in a
// registry, a message queue per thread, sends across threads that run on the owner thread
// inside its message loop, the button, edit and combo box classes, and GDI into RGB surfaces
// with a small built-in bitmap font. There is no frame around a window: its client area is its
// whole window rectangle. platform/win32_user.h adds what tests (and a display) need: acting
// as a user, pumping, reading pixels and exporting a window as a PNG.
#include <cstddef>
#include <cstdint>

#include "platform/emulation/win32_types.h"

namespace qdr::win32 {

// Further basic types (the first ones: win32_types.h), sized as on 64-bit Windows.
using ATOM = WORD;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using COLORREF = DWORD;
using WCHAR = wchar_t;
using LPWSTR = wchar_t*;
using PWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPVOID = void*;
using LPDWORD = DWORD*;

// Handles: distinct opaque pointer types, never dereferenced.
struct HDC__;
// Brushes, pens, bitmaps and fonts all share this one type, so the compiler does not notice a pen
// passed where a brush is expected. The other handle structs keep their kinds apart.
struct HGDIOBJ__;
struct HINSTANCE__;
struct HMENU__;
// HCURSOR is the same type as HICON, so the two convert into each other without a cast.
struct HICON__;
struct HMONITOR__;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HMONITOR = HMONITOR__*;
using HLOCAL = void*;

// Stays incomplete in this header, so callers can pass a null pointer but cannot fill in a
// structure.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

// `right` and `bottom` lie just outside the area. {10, 20, 110, 50} is 100 wide and 30 high, and x
// = 110 no longer belongs to it; width and height are therefore plain differences.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

// `hwnd` is null for a message posted to a thread instead of a window. DispatchMessageW has no
// procedure to call for such a message, so the loop must handle it itself.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSEXW {
    // Win32 requires sizeof(WNDCLASSEXW) here before RegisterClassExW; on Windows the registration
    // fails without it.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// WM_NCCREATE and WM_CREATE carry a pointer to this in lParam. `lpCreateParams` is the last
// argument of CreateWindowExW, the usual way to hand an object to the procedure before any other
// message needs it.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // The height comes before the width and y before x, the reverse of the CreateWindowExW
    // arguments, so a positional initializer is easily filled the wrong way round.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// BeginPaint fills it and EndPaint needs the same structure back, so it has to live for the whole
// paint.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

struct WINDOWPLACEMENT {
    // The caller sets this to sizeof(WINDOWPLACEMENT) before GetWindowPlacement, as Win32 demands.
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    // The rectangle of the restored state, which remains meaningful while the window is minimized
    // or maximized; GetWindowRect would give the current one.
    RECT rcNormalPosition;
};

struct MONITORINFO {
    // Must hold the structure's size before GetMonitorInfoW is called.
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

// Word and colour helpers.
constexpr WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
// Takes bits 16 to 31 only; anything higher in a 64-bit value is dropped.
constexpr WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
// Both halves are widened to DWORD before the shift, so a high word of 0x8000 or more cannot run
// into the sign bit of an int. Id 7 with EN_CHANGE gives 0x03000007, from which LOWORD returns 7
// and HIWORD 0x0300.
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16)); }
// Red sits in the lowest byte, not the highest: RGB(255, 128, 0) is 0x000080FF. The top byte
// remains 0, so no colour made here can equal CLR_INVALID.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// The result is a number in the shape of a pointer and must never be read as text; the resource
// functions recognize it by its small value.
inline LPWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id)); }

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// Ends the loop by making GetMessageW return 0, so it does not reach a window procedure through
// the usual loop.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_NCCREATE = 0x0081;
// The last message a window gets, later than WM_DESTROY and the destruction of its children, which
// makes it the place to release per-window state.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_USER = 0x0400;
// Values from WM_USER up belong to the window class and those from here up to the application, so
// a program's own messages do not collide with those of a control.
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_RETURN = 0x0D;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_BORDER = 0x00800000;
// Includes the bit of WS_BORDER. Testing for a caption needs (style & WS_CAPTION) == WS_CAPTION,
// since a bare nonzero test also accepts a plain border.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

// Button styles, messages, notifications and check states.
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
// The button types are numbers and not separate flags: BS_AUTOCHECKBOX (3) contains the bits of
// types 1 and 2. Mask first, then compare for equality.
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;

// Edit box notifications.
inline constexpr WORD EN_CHANGE = 0x0300;

// Combo box styles, messages, notifications and results.
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr WORD CBN_SELCHANGE = 1;
// Negative, so results must be kept in a signed type and compared with CB_ERR; 0 is a valid index,
// the first entry.
inline constexpr LRESULT CB_ERR = -1;

// Window data, show and position.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWLP_USERDATA = -21;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// The SWP flags switch arguments off. To move a window and nothing else, pass SWP_NOSIZE |
// SWP_NOZORDER | SWP_NOACTIVATE, which is 0x0015; without SWP_NOSIZE the width and height
// arguments take effect too.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
extern const HWND HWND_TOPMOST;
extern const HWND HWND_NOTOPMOST;

// Message queue.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT QS_SENDMESSAGE = 0x0040;
inline constexpr UINT QS_ALLINPUT = 0x1CFF;
// Goes into the upper word of the PeekMessageW remove flags: 0x0040 shifted by 16 is 0x00400000,
// which limits the call to sent messages.
inline constexpr UINT PM_QS_SENDMESSAGE = QS_SENDMESSAGE << 16;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// GDI.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr int PS_SOLID = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
// The failure result of the functions that return a colour.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int DC_BRUSH = 18;

// Monitors.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// Message boxes.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;

// Errors.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
// CreateMutexA and CreateMutexW still return a valid handle in this case, so an existing mutex
// shows only in GetLastError, read straight after the call.
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;

extern const LPCWSTR IDC_ARROW;

// Kernel: errors, threads, the command line, resources, the named mutex.
DWORD GetLastError();
void SetLastError(DWORD error);
DWORD GetCurrentThreadId();
LPWSTR GetCommandLineW();
// The caller owns the returned array and frees it with a single LocalFree; the strings lie in the
// same block and are not freed one by one.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);
HLOCAL LocalFree(HLOCAL memory);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL CloseHandle(HANDLE handle);

// Window classes and windows.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
int GetClassNameW(HWND window, LPWSTR buffer, int bufferMax);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns the previous value. When replacing GWLP_WNDPROC, keep it and pass unhandled messages to
// it through CallWindowProcW, or the control loses its built-in behaviour.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
// `bufferMax` counts characters including the terminating NUL, whereas GetWindowTextLengthW leaves
// the NUL out: a text of length 3 needs a buffer of 4.
int GetWindowTextW(HWND window, LPWSTR buffer, int bufferMax);
int GetWindowTextLengthW(HWND window);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
UINT IsDlgButtonChecked(HWND parent, int id);
BOOL CheckDlgButton(HWND parent, int id, UINT check);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL ShowWindow(HWND window, int showCommand);
BOOL UpdateWindow(HWND window);
// A null `rect` marks the whole client area.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);

// The message queue of the calling thread.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
// Returns before the message is handled, so whatever a pointer in its parameters refers to must
// live until then.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Returns only after the receiver has handled the message. Do not hold a lock that the receiving
// procedure may need.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Only the form without objects: waits for queue input of the mask (or the timeout in ms).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

// Painting and GDI.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Returns the object it replaces. Select that one back before deleting your own, because an object
// still selected into a DC must not be deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
// A negative `savedDc` counts back from the newest save, so -1 undoes the last SaveDC.
BOOL RestoreDC(HDC dc, int savedDc);
HGDIOBJ GetStockObject(int object);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// Leaves out the end point itself but makes it the new current position, so chained lines join
// without drawing a pixel twice.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);

// Monitors.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

// A message box: no dialogs here; the caption and text go to the log of message boxes
// (platform/win32_user.h) and to standard error. Returns IDOK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // namespace qdr::win32
