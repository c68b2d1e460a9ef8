/*
 * Sends log lines through one stream under one mutex, so lines from different threads do not mix.
 * The writers meet in lf_write, which drops text while the stream is closed; plain lines may stay
 * buffered until a warning, a flush or the close.
 */
#include "core/log.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/time_version.h"

namespace qdr {

namespace {

struct LogState {
    std::mutex mutex;
    std::ofstream stream;
};

LogState& lf_state() {
    // Built on first use, so logging also works from other static initialisers.
    static LogState state;
    return state;
}

void lf_write(std::string_view prefix, std::string_view text, bool flush) {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    if (!state.stream.is_open()) return;
    state.stream << prefix << text << '\n';
    // A flushed warning also takes the plain lines buffered before it to the file.
    if (flush) state.stream.flush();
}

}  // namespace

void gf_initLogIn(const std::filesystem::path& folder) {
    const auto path = folder / "Log.txt";
    // Must precede the truncating open, which would otherwise erase the previous log.
    gf_saveUpto3GenerationsOf(path);
    auto& state = lf_state();
    {
        std::lock_guard lock(state.mutex);
        // open() fails on a stream that is already open, so a repeated start closes it first.
        if (state.stream.is_open()) state.stream.close();
        state.stream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!state.stream.is_open()) {
            throw std::runtime_error("Failed to write file " + gf_path2utf8(path));
        }
    }
    // Stays outside the locked block: gf_log takes the same non-recursive mutex and would
    // deadlock.
    gf_log(fmt::format("{} (utc) {} version {} for {}", gf_time2str(gf_systemEpochTime()), "HMOR",
                       programVersionText, "MSFS 2020/2024"));
}

void gf_initLog() { gf_initLogIn(gf_programFolder()); }

void gf_closeLog() {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    if (state.stream.is_open()) state.stream.close();
}

bool gf_isLogOpen() {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    return state.stream.is_open();
}

void gf_flushLog() {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    if (state.stream.is_open()) state.stream.flush();
}

void gf_log(std::string_view text) { lf_write("", text, false); }
void gf_logWarning(std::string_view text) { lf_write("==> ", text, true); }
void gf_logContinuation(std::string_view text) { lf_write("          ", text, false); }

}  // namespace qdr
