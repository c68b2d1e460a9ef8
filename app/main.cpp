// The process entry on this platform: the command line and the program's resources go to the
// window layer, then the Windows entry runs. "--window-png FILE" also writes the main window
// as a picture once it has been shown and closes the program; SIGINT and SIGTERM close it.
// The emulated simulator starts first when the roaming folder holds its settings; with DISPLAY
// set the main window is shown on that X11 display.
#ifndef _WIN32
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app_main.h"
#include "app/emulated_simulator.h"
#include "app/entry.h"
#include "app/main_window.h"
#include "core/app_shell.h"
#include "platform/emulation/win32_user.h"
#include "platform/emulation/x11_display.h"

namespace {

// Waits for the main window, lets the start-up show the settings, writes the picture and
// presses the close button.
void lf_writeWindowPicture(std::filesystem::path path) {
    using namespace std::chrono_literals;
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
    // Relative paths (docs/, input/, output/) resolve against the program folder, wherever
    // the process was started from.
    std::error_code ec;
    std::filesystem::current_path(qdr::gf_programFolder(), ec);
    // The simulator of this platform, when one is set up in the roaming folder.
    const std::string simulator =
        qdr::gf_startEmulatedSimulatorFrom(qdr::gf_getRoamingAppDataPath() / qdr::emulatedSimulatorFileName, "input");
    std::printf("%s\n", simulator.c_str());
    std::fflush(stdout);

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
