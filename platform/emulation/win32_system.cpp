// The kernel side of the window layer: last errors, the command line and its split, string
// resources, icons and cursors, the named mutex, virtual monitors and message boxes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <mutex>

#include "platform/emulation/instance_lock.h"
#include "platform/shell.h"
#include "platform/emulation/win32_internal.h"
#include "platform/win32_text.h"

namespace qdr::win32 {

using namespace detail;

// Keeps the process-wide state behind a set of Win32 calls and lets the host set it up. The gf_
// setters store the command line, string resources and monitors that the Win32 functions later
// read, all under systemMutex, while the last error is kept per thread. Handles are plain numbers:
// mutex handles are keys into a map that owns the mutexes, and monitor handles encode a list
// index. gf_commandLineOf and CommandLineToArgvW are inverse steps, so a change to the quoting in
// one must be matched in the other.
const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// Guards the variables below, up to messageBoxes. It is not recursive, so a function holding it
// must not call another that locks it.
std::mutex systemMutex;
std::wstring commandLine = L"hmor";
std::map<UINT, std::wstring> stringResources;
std::map<uintptr_t, std::unique_ptr<platform::NamedMutex>> mutexHandles;
// Only ever grows, so the value of a closed handle is not handed out again.
uintptr_t nextKernelHandle = 0x2000;
// The first entry counts as the primary monitor. Each entry has the full area, then the work area,
// here 40 pixels shorter at the bottom.
std::vector<VirtualMonitor> monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
std::vector<ShownMessageBox> messageBoxes;

// An empty argument needs quotes or it would vanish between the blanks. A backslash alone does
// not, since it is special only before a quote.
bool lf_needsQuotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos;
}

// Appends one argument so that CommandLineToArgvW gives it back unchanged.
void lf_appendQuoted(std::wstring& line, std::wstring_view argument) {
    line += L'"';
    // Backslashes are counted, not written, until the next character shows whether they must be
    // doubled.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the text a\"b is written as a\\\"b, and the
        // split reads three backslashes and a quote as one backslash and a literal quote.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; a single one would turn that
    // quote into a literal.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Converts UTF-8 in two calls: the first, without a buffer, gives the length, the second fills the
// string. The explicit length keeps a terminator out of the result.
std::wstring lf_widen(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int needed = platform::MultiByteToWideChar(platform::CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    platform::MultiByteToWideChar(platform::CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string lf_narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int needed = platform::WideCharToMultiByte(platform::CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    platform::WideCharToMultiByte(platform::CP_UTF8, 0, text.data(), length, narrow.data(), needed);
    return narrow;
}

// The split of a command line by the rules of CommandLineToArgvW: blanks separate arguments
// outside quotes; 2n backslashes before a quote give n and the quote toggles quoting, 2n+1
// give n and a literal quote; other backslashes stay as they are.
std::vector<std::wstring> lf_splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::wstring argument;
        bool quoted = false;
        // Blanks end an argument only outside quotes; an unclosed quote runs to the end of the
        // line.
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == L'\\') {
                std::size_t count = 0;
                while (i < line.size() && line[i] == L'\\') {
                    ++count;
                    ++i;
                }
                if (i < line.size() && line[i] == L'"') {
                    argument.append(count / 2, L'\\');
                    // An odd count uses up the quote as text. With an even count the quote stays
                    // unread, and the next pass of the loop toggles quoting with it.
                    if (count % 2 == 1) {
                        argument += L'"';
                        ++i;
                    }
                } else {
                    argument.append(count, L'\\');
                }
                continue;
            }
            if (line[i] == L'"') {
                // A doubled quote inside quotes gives one literal quote and quoting goes on: "a""b
                // c" is the single argument a"b c.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += line[i++];
        }
        // Also reached with empty text, so a bare pair of quotes yields an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Each gap is 0 where the ranges overlap or touch. Gaps of 30 and 40 give 2500; the square is
// enough for comparing, so no root is taken. Widening before the subtraction avoids 32-bit
// overflow.
long long lf_distanceSquared(const RECT& a, const RECT& b) {
    const long long dx = std::max({0LL, static_cast<long long>(b.left) - a.right, static_cast<long long>(a.left) - b.right});
    const long long dy = std::max({0LL, static_cast<long long>(b.top) - a.bottom, static_cast<long long>(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

long long lf_overlap(const RECT& a, const RECT& b) {
    const RECT part = lf_intersect(a, b);
    // The cast makes the product 64-bit, as the area of a large rectangle may not fit in 32 bits.
    return lf_isEmpty(part) ? 0 : static_cast<long long>(part.right - part.left) * (part.bottom - part.top);
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

LPWSTR GetCommandLineW() {
    // The copy keeps the returned pointer valid after the lock is released, even if
    // gf_setCommandLine replaces the line. The next call on the same thread overwrites it.
    thread_local std::wstring copy;
    std::lock_guard lock(systemMutex);
    copy = commandLine;
    return copy.data();
}

// The caller releases the result with a single LocalFree. A blank line gives a count of 0 and an
// array holding just the closing null.
LPWSTR* CommandLineToArgvW(LPCWSTR line, int* argumentCount) {
    if (line == nullptr || argumentCount == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto arguments = lf_splitCommandLine(line);
    // One block, as LocalFree expects: the pointer array, then the texts.
    std::size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    // Each text brings its terminator: for "a" and "bc", with 8-byte pointers and 4-byte
    // characters, that is 24 bytes of pointers and 20 of text.
    for (const auto& argument : arguments) bytes += (argument.size() + 1) * sizeof(wchar_t);
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    auto* pointers = static_cast<LPWSTR*>(block);
    // Texts start after the closing null pointer. Pointers come first because they need the
    // stricter alignment.
    auto* text = reinterpret_cast<wchar_t*>(pointers + arguments.size() + 1);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(wchar_t));
        text += arguments[i].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *argumentCount = static_cast<int>(arguments.size());
    return pointers;
}

// Takes blocks from malloc, such as those of CommandLineToArgvW; null is allowed. A null result is
// the Win32 sign of success.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)) : nullptr;
}

// Returns the number of characters copied, without the terminator. "Settings" into a buffer of 5
// gives "Sett" and 4; an unknown id gives an empty text and 0.
int LoadStringW(HINSTANCE /*instance*/, UINT id, LPWSTR buffer, int bufferMax) {
    std::lock_guard lock(systemMutex);
    const auto it = stringResources.find(id);
    if (it == stringResources.end() || buffer == nullptr || bufferMax <= 0) {
        if (buffer != nullptr && bufferMax > 0) buffer[0] = 0;
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(bufferMax) - 1);
    std::copy_n(it->second.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

HICON LoadIconW(HINSTANCE /*instance*/, LPCWSTR name) {
    // Uses the low 16 bits, where MAKEINTRESOURCEW puts the id: 32512 (0x7F00) gives 0xAF00. The
    // result is never null and owns nothing.
    return reinterpret_cast<HICON>(0x3000 + (reinterpret_cast<uintptr_t>(name) & 0xFFFF));
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) { return LoadIconW(instance, name); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL /*initialOwner*/, LPCSTR name) {
    auto mutex = std::make_unique<platform::NamedMutex>(name == nullptr ? "" : name);
    // A handle comes back even if the name is already taken, so the last error is the caller's
    // only way to tell. It is set in both cases, so that an older value is not misread.
    SetLastError(mutex->owned() ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    std::lock_guard lock(systemMutex);
    const uintptr_t handle = nextKernelHandle;
    nextKernelHandle += 4;
    mutexHandles.emplace(handle, std::move(mutex));
    return reinterpret_cast<HANDLE>(handle);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
    std::string narrow;
    if (name != nullptr) {
        const int size = static_cast<int>(std::wcslen(name));
        const int length = platform::WideCharToMultiByte(platform::CP_UTF8, 0, name, size, nullptr, 0);
        // A negative length would turn into a huge size in the cast, so it is raised to 0.
        narrow.resize(static_cast<std::size_t>(std::max(length, 0)));
        if (length > 0) platform::WideCharToMultiByte(platform::CP_UTF8, 0, name, size, narrow.data(), length);
    }
    return CreateMutexA(attributes, initialOwner, narrow.c_str());
}

BOOL CloseHandle(HANDLE handle) {
    std::lock_guard lock(systemMutex);
    // Erasing the entry destroys the NamedMutex. Closing the same handle twice gives FALSE the
    // second time.
    return mutexHandles.erase(reinterpret_cast<uintptr_t>(handle)) == 1 ? TRUE : FALSE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    std::lock_guard lock(systemMutex);
    if (rect == nullptr || monitors.empty()) return nullptr;
    std::size_t best = 0;
    // Starting at -1 lets the first monitor win even with no overlap; on a tie the earlier one
    // stays.
    long long bestOverlap = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const long long overlap = lf_overlap(*rect, monitors[i].monitor);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = i;
        }
    }
    // With no overlap the flag decides: null, the closest monitor, or otherwise the first one.
    if (bestOverlap <= 0) {
        if (flags == MONITOR_DEFAULTTONULL) return nullptr;
        best = 0;
        if (flags == MONITOR_DEFAULTTONEAREST) {
            long long nearest = std::numeric_limits<long long>::max();
            for (std::size_t i = 0; i < monitors.size(); ++i) {
                const long long distance = lf_distanceSquared(*rect, monitors[i].monitor);
                if (distance < nearest) {
                    nearest = distance;
                    best = i;
                }
            }
        }
    }
    // The offset keeps the handle for index 0 from being null.
    return reinterpret_cast<HMONITOR>(0x5000 + best);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    std::lock_guard lock(systemMutex);
    // A null or too small handle wraps round to a huge unsigned index, so the single range check
    // below rejects it too. The caller must set cbSize first.
    const auto index = reinterpret_cast<uintptr_t>(monitor) - 0x5000;
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || index >= monitors.size()) return FALSE;
    info->rcMonitor = monitors[index].monitor;
    info->rcWork = monitors[index].work;
    info->dwFlags = index == 0 ? 1 : 0;
    return TRUE;
}

int MessageBoxW(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::wstring shownText = text == nullptr ? L"" : text;
    const std::wstring shownCaption = caption == nullptr ? L"" : caption;
    {
        // Recorded before the box is shown, and the lock is released first, so other threads can
        // use this state while the box is open.
        std::lock_guard lock(systemMutex);
        messageBoxes.push_back(ShownMessageBox{shownCaption, shownText, type});
    }
    // The icon is a value in bits 4 to 7 and is compared whole: a warning is 0x30, which contains
    // the error bit 0x10, so a plain bit test would take it for an error.
    const auto icon = (type & 0xF0) == MB_ICONERROR     ? platform::MessageBoxIcon::Error
                      : (type & 0xF0) == MB_ICONWARNING ? platform::MessageBoxIcon::Warning
                                                        : platform::MessageBoxIcon::Information;
    platform::MessageBoxW(lf_narrow(shownCaption), lf_narrow(shownText), icon);
    return IDOK;
}

// Handles are list indexes, so one obtained earlier now refers to the new list.
void gf_setMonitors(std::vector<VirtualMonitor> replacement) {
    std::lock_guard lock(systemMutex);
    monitors = std::move(replacement);
}

void gf_setCommandLine(std::wstring line) {
    std::lock_guard lock(systemMutex);
    commandLine = std::move(line);
}

// Joins the arguments so that the split gives them back: app and "a b" become app "a b". The line
// is only returned; gf_setCommandLine stores it.
std::wstring gf_commandLineOf(int argc, const char* const* argv) {
    std::wstring line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += L' ';
        const std::string_view argument(argv[i]);
        if (lf_needsQuotes(argument)) {
            lf_appendQuoted(line, lf_widen(argument));
        } else {
            line += lf_widen(argument);
        }
    }
    return line;
}

void gf_setStringResource(UINT id, std::wstring text) {
    std::lock_guard lock(systemMutex);
    // Empty text removes the entry; LoadStringW returns 0 either way.
    if (text.empty()) {
        stringResources.erase(id);
    } else {
        stringResources[id] = std::move(text);
    }
}

// Returns a copy, so the caller can read it without the lock while new boxes are added.
std::vector<ShownMessageBox> gf_shownMessageBoxes() {
    std::lock_guard lock(systemMutex);
    return messageBoxes;
}

}  // namespace qdr::win32
