// The process's first code before the program's entry wWinMain: the working folder becomes the
// program's folder (relative paths such as docs/, input/ and output/ resolve against it,
// wherever the process was started from), and the emulated simulator starts when the roaming
// folder holds its settings.
//
// On Windows the C runtime calls WinMain, which does just that. Elsewhere main() also gives
// the command line and the program's resources to the window layer; "--window-png FILE" writes
// the main window as a picture once it has been shown and closes the program; SIGINT and
// SIGTERM close it; with DISPLAY set the main window is shown on that X11 display.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/emulated_simulator.h"
#include "app/entry.h"
#include "core/app_shell.h"

namespace {

// The working folder and the simulator; the line says what runs, or why nothing does.
void lf_prepareProcess() {
    std::error_code ec;
    std::filesystem::current_path(qdr::gf_programFolder(), ec);
    const std::string simulator =
        qdr::gf_startEmulatedSimulatorFrom(qdr::gf_getRoamingAppDataPath() / qdr::emulatedSimulatorFileName, "input");
    std::printf("%s\n", simulator.c_str());
    std::fflush(stdout);
}

}  // namespace

#ifdef _WIN32
// The ANSI form of the entry, which the C runtime calls when the program is not linked for the
// wide one: the program's own entry is wWinMain, with the wide command line.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/, int showCommand) {
    lf_prepareProcess();
    return wWinMain(instance, nullptr, GetCommandLineW(), showCommand);
}
#else
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/app_main.h"
#include "app/main_window.h"
#include "platform/emulation/win32_user.h"
#include "platform/emulation/x11_display.h"
#include "platform/thread_name.h"

namespace {

// Waits for the main window, lets the start-up show the settings, writes the picture and
// presses the close button.
void lf_writeWindowPicture(std::filesystem::path path) {
    using namespace std::chrono_literals;
    qdr::platform::gf_setThreadName("Window picture");
    HWND window = nullptr;
    for (int i = 0; i < 500 && window == nullptr; ++i) {
        std::this_thread::sleep_for(10ms);
        window = qdr::gf_mainWindow();
    }
    if (window == nullptr) return;
    std::this_thread::sleep_for(1s);
    qdr::win32::gf_waitUntilIdle(window, 5s);
    if (!qdr::win32::gf_writePng(qdr::win32::gf_renderWindow(window), path)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
    }
    qdr::win32::gf_userClose(window);
}

// With a display named, the main window is shown on it until it is destroyed; without one
// (or when it cannot be opened) the program runs headless.
void lf_showOnDisplay(std::stop_token stop) {
    using namespace std::chrono_literals;
    qdr::platform::gf_setThreadName("X11 display");
    HWND window = nullptr;
    while (window == nullptr && !stop.stop_requested()) {
        std::this_thread::sleep_for(10ms);
        window = qdr::gf_mainWindow();
    }
    if (window == nullptr) return;
    qdr::win32::X11Display display;
    if (!display.open(window)) {
        std::fprintf(stderr, "No window shown: %s\n", display.lastError().c_str());
        return;
    }
    display.run(stop);
}

// SIGINT and SIGTERM press the close button: they are taken by this thread, never by a
// handler that interrupts the program.
void lf_closeOnSignals(std::stop_token stop, sigset_t signals) {
    qdr::platform::gf_setThreadName("Signal watcher");
    const timespec step{0, 100'000'000};
    while (!stop.stop_requested()) {
        if (sigtimedwait(&signals, nullptr, &step) < 0) continue;
        if (HWND window = qdr::gf_mainWindow()) qdr::win32::gf_userClose(window);
    }
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started later inherits it
    std::jthread signalWatcher(lf_closeOnSignals, signals);

    qdr::win32::gf_setCommandLine(qdr::win32::gf_commandLineOf(argc, argv));
    qdr::win32::gf_setStringResource(qdr::titleResourceId, L"HMOR");

    std::filesystem::path picture;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--window-png") picture = std::filesystem::absolute(argv[i + 1]);
    }
    lf_prepareProcess();

    std::jthread displayed;
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != 0)
        displayed = std::jthread(lf_showOnDisplay);
    std::jthread pictureWriter;
    if (!picture.empty()) pictureWriter = std::jthread(lf_writeWindowPicture, picture);
    const int result = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
    signalWatcher.request_stop();
    return result;
}
#endif
