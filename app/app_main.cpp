/*
 * Runs the program on the GUI thread from the command line to the exit code. It registers the
 * window class, makes sure the data folder exists, installs the window port and creates the main
 * window, giving up at the first step that fails. The rest of the start is triggered by a message
 * posted to the new window, so it begins only once the message loop runs. When the loop ends, the
 * worker threads are joined before the port, the window and its class are taken away.
 */
#include "app/app_main.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/main_window.h"
#include "app/main_window_port.h"
#include "app/parking_controls.h"
#include "app/run_start.h"
#include "app/start_up_thread.h"
#include "app/window_position.h"
#include "app/window_proc.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/window_globals.h"
#include "core/window_port.h"

namespace qdr {

std::atomic<bool> productionMode{false};
std::atomic<int32_t> exitCode{0};

namespace {

constexpr int titleBufferSize = 100;
constexpr int appMainFailed = 1;

// Changes only A to Z, which is enough for comparing with the ASCII switches; the result does not
// depend on the locale.
std::wstring lf_lower(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

std::mutex commandLineMutex;
std::optional<std::wstring> commandLineForTests;

std::wstring lf_commandLine() {
    std::lock_guard lock(commandLineMutex);
    return commandLineForTests ? *commandLineForTests : std::wstring(GetCommandLineW());
}

std::vector<std::wstring> lf_commandLineArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    const std::wstring commandLine = lf_commandLine();
    LPWSTR* split = CommandLineToArgvW(commandLine.c_str(), &count);
    if (split == nullptr) return arguments;
    // Starts at 1 because the first entry is the program name.
    for (int i = 1; i < count; ++i) arguments.emplace_back(split[i]);
    // CommandLineToArgvW returns the pointers and their texts in one block, so this single call
    // frees them all, after the strings have been copied.
    LocalFree(split);
    return arguments;
}

bool lf_registerWindowClass(HINSTANCE instance, const wchar_t* title) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(iconResourceId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The title doubles as the class name, so window creation and the unregistering must be given
    // the same text.
    windowClass.lpszClassName = title;
    windowClass.hIconSm = windowClass.hIcon;
    return RegisterClassExW(&windowClass) != 0;
}

bool lf_createDataFolder() {
    const auto folder = gf_dataFolder();
    std::error_code ec;
    const bool exists = std::filesystem::exists(folder, ec);
    // An existing folder is left as it is. The error code overloads keep file system errors from
    // throwing, and a failure of either call ends in the log line below.
    if (!ec && !exists) std::filesystem::create_directories(folder, ec);
    if (ec) {
        gf_log(fmt::format("Failed to create directory: {}", ec.message()));
        return false;
    }
    return true;
}

// The window state record is built on first use; it is waited for as the window would wait
// for a record built elsewhere: 50 ms steps, at most one second.
bool lf_waitForWindowGlobals() {
    const auto start = gf_steadyNow();
    // The flag is tested before the time limit, so a record that is ready at once costs no sleep.
    while (!gf_windowGlobals().ready.load()) {
        if (gf_steadyNow() - start > std::chrono::milliseconds(1000)) return false;
        gf_sleepFor(std::chrono::milliseconds(50));
    }
    return true;
}

int lf_messageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // GetMessageW returns 0 for the quit message, whose wParam holds the code given to
    // PostQuitMessage.
    return static_cast<int>(message.wParam);
}

}  // namespace

void gf_setCommandLineForTests(std::optional<std::wstring> commandLine) {
    std::lock_guard lock(commandLineMutex);
    commandLineForTests = std::move(commandLine);
}

bool lf_productionFromArguments(const std::vector<std::wstring>& arguments) {
    bool production = false;
    for (const auto& argument : arguments) {
        const std::wstring lower = lf_lower(argument);
        // Each match overwrites the one before: "--production /NO-PRODUCTION" gives false, and the
        // reverse order gives true. Other arguments change nothing.
        if (lower == L"--production" || lower == L"/production") production = true;
        if (lower == L"--no-production" || lower == L"/no-production") production = false;
    }
    return production;
}

bool initInstance(HINSTANCE instance, const wchar_t* title) {
    if (!lf_waitForWindowGlobals()) return false;
    // The position has to be in the globals before the window is created, because the creation
    // reads it from there.
    lf_loadWindowPosition();
    auto& globals = gf_windowGlobals();
    HWND window = CreateWindowExW(0, title, title, WS_CAPTION | WS_SYSMENU, globals.MAIN_WINDOW_X.value.load(),
                                  globals.MAIN_WINDOW_Y.value.load(), mainWindowWidth, mainWindowHeight, nullptr, nullptr,
                                  instance, nullptr);
    // Stored before the null test, so after a failed creation the stored handle is null too.
    gf_setMainWindow(window);
    if (window == nullptr) return false;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return true;
}

int gf_appMain(HINSTANCE instance) {
    const bool production = lf_productionFromArguments(lf_commandLineArguments());

    wchar_t title[titleBufferSize] = {};
    // The buffer holds 99 characters and the terminating null; a longer title is cut off. A result
    // of 0 means that the resource was not found or is empty.
    if (LoadStringW(instance, titleResourceId, title, titleBufferSize) == 0) {
        gf_log("Failed to load application title");
        return appMainFailed;
    }
    if (!lf_registerWindowClass(instance, title)) {
        gf_log("Failed to register window class");
        return appMainFailed;
    }
    if (!lf_createDataFolder()) return appMainFailed;

    // The port and the hooks are in place before the window exists, so messages handled during its
    // creation already find them. If the creation fails, the port and the class are taken back
    // below.
    gf_installWindowPort(std::make_shared<MainWindowPort>());
    gf_installShellControlHooks();
    if (!initInstance(instance, title)) {
        gf_logWarning("initInstance failed");
        gf_installWindowPort(nullptr);
        UnregisterClassW(title, instance);
        return appMainFailed;
    }
    // Set before the start-up message is posted, so the start-up checks it sets off see the final
    // value.
    if (production) productionMode.store(true);

    if (HWND window = gf_mainWindow()) PostMessageW(window, startUpMessage, 0, 0);
    const int result = lf_messageLoop();
    // No thread of the run outlives the process's main: the start-up thread ends with its
    // close-down, and the SimConnect thread it left asked to stop is joined here.
    gf_joinStartUpThread();
    gf_joinSimClient();
    gf_installWindowPort(nullptr);
    // The window may already be gone when the loop ends, hence the test. It has to be destroyed
    // before the class is unregistered, which fails while a window of that class exists.
    if (HWND window = gf_mainWindow()) DestroyWindow(window);
    gf_setMainWindow(nullptr);
    UnregisterClassW(title, instance);
    return result;
}

}  // namespace qdr
