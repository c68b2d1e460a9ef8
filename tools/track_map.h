#pragma once
// The track map: the positions of a run's AI objects (the emulated simulator's track file) drawn
// on a picture of the sample airport, each step coloured by its phase of flight, in two panels:
// the area around the airport and the airport itself with its runways, taxiways and stands.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/win32_user.h"
#include "tools/scenario_world.h"

namespace hmor::tools {

struct TrackPoint {
    double time = 0.0;  // epoch seconds
    double latitude = 0.0;
    double longitude = 0.0;
    double altitudeFt = 0.0;
    double headingDeg = 0.0;
    bool onGround = false;
};

struct ObjectTrack {
    uint32_t objectId = 0;
    std::string atcId;
    std::string title;
    std::vector<TrackPoint> points;  // in time order
};

// Reads a track file, one track per object in order of first appearance; throws
// std::runtime_error naming the line that cannot be read.
std::vector<ObjectTrack> gf_readTrackFile(const std::filesystem::path& path);
// The fields of one CSV line (quoted fields with doubled quotes).
std::vector<std::string> gf_csvFields(std::string_view line);

enum class Phase { parked, pushback, taxi, runway, climb, level, descent };
inline constexpr Phase allPhases[] = {Phase::parked, Phase::pushback, Phase::taxi, Phase::runway,
                                      Phase::climb,  Phase::level,    Phase::descent};
std::string_view gf_phaseName(Phase phase);

// The phase of the step from one point to the next: on the ground by speed and by whether the
// aircraft moves tail first, in the air by its vertical rate.
Phase gf_phaseBetween(const TrackPoint& from, const TrackPoint& to);

struct TrackMapOptions {
    double areaRadiusNm = 40.0;
    double airportRadiusM = 2500.0;
    int panelSize = 800;  // pixels, each panel square
};

qdr::win32::Image gf_drawTrackMap(const std::vector<ObjectTrack>& tracks, const ScenarioWorld& world,
                                  const TrackMapOptions& options = {});

}  // namespace hmor::tools
