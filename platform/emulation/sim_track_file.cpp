/*
 * Writes positions as CSV lines, thinned per object by remembering the time and ground state of
 * its last written line. Thinning and flushing both go by the time stamps the caller passes in,
 * not by a clock read here.
 */
#include "platform/emulation/sim_track_file.h"

#include <cstdio>
#include <string>

#include "platform/emulation/sim_emulator.h"

namespace qdr::platform {

namespace {

constexpr double degreesPerRadian = 57.29577951308232;

}  // namespace

// Inner quotes are doubled, so A"B becomes "A""B".
std::string gf_csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

SimTrackFile::SimTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval)
    : out_(path, std::ios::trunc | std::ios::binary), minIntervalSeconds_(std::chrono::duration<double>(minInterval).count()) {
    out_ << simTrackHeader << '\n';
    out_.flush();
}

void SimTrackFile::write(uint32_t objectId, const SimAircraftState& state, double epochSeconds) {
    const auto [it, first] = last_.try_emplace(objectId, Last{epochSeconds, state.onGround});
    if (!first) {
        // With an interval of 0.5 s, a position 0.2 s after the last line is dropped unless
        // onGround changed. Dropping leaves the stored time alone, so frequent updates cannot hold
        // back the next line.
        if (epochSeconds - it->second.time < minIntervalSeconds_ && state.onGround == it->second.onGround) return;
        it->second = Last{epochSeconds, state.onGround};
    }
    char numbers[200];
    std::snprintf(numbers, sizeof(numbers), "%.3f,%.7f,%.7f,%.1f,%.1f,%.1f,%.1f,%d", epochSeconds, state.latitude,
                  state.longitude, state.altitude, state.heading * degreesPerRadian, state.pitch * degreesPerRadian,
                  state.bank * degreesPerRadian, state.onGround ? 1 : 0);
    out_ << objectId << ',' << gf_csvField(state.atcId) << ',' << gf_csvField(state.title) << ',' << numbers << '\n';
    // Starting from 0, an epoch time flushes the first line at once.
    if (epochSeconds - lastFlush_ >= 1.0) {
        lastFlush_ = epochSeconds;
        out_.flush();
    }
}

void SimTrackFile::flush() { out_.flush(); }

}  // namespace qdr::platform
