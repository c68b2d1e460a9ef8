#pragma once
// The track file of the emulated simulator: one CSV line for each position an AI object
// receives (at its creation and whenever the client moves it), for looking at a run afterwards.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

namespace qdr::platform {

struct SimAircraftState;

inline constexpr std::string_view simTrackHeader =
    "object_id,atc_id,title,time,latitude,longitude,altitude_ft,heading_deg,pitch_deg,bank_deg,on_ground";

class SimTrackFile {
public:
    // Replaces the file with the header line; `minInterval` thins each object's lines (its
    // first line and a change of its on-ground state are always written).
    SimTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval);
    bool good() const { return out_.good(); }
    // One line for the object's state at `epochSeconds` (UTC).
    void write(uint32_t objectId, const SimAircraftState& state, double epochSeconds);
    // The object is gone: a new object of the same id starts afresh.
    void forget(uint32_t objectId) { last_.erase(objectId); }
    // Lines reach the disk at least once a second and when the file is closed.
    void flush();

private:
    struct Last {
        double time = 0.0;
        bool onGround = false;
    };
    std::ofstream out_;
    double minIntervalSeconds_;
    std::map<uint32_t, Last> last_;
    double lastFlush_ = 0.0;
};

// A field of a CSV line, quoted when it holds a comma, a quote or a line break.
std::string gf_csvField(std::string_view text);

}  // namespace qdr::platform
