#pragma once
// The scenario generator: traffic around the sample airport over a chosen time, written as a
// folder of live traffic service replies (see reply_folder.h) that the local service plays.
// Arrivals fly an approach, land, roll out, taxi in and park; departures wait at their stand,
// push back, taxi out, take off and climb away; overflights cross at several levels; parked
// aircraft fill free stands in the parked traffic. Every flight moves one step a second with
// limited turn rates, accelerations and climb and descent rates; its records come and go with it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/scenario_world.h"

namespace hmor::tools {

// The most copies of the fleet a scenario takes (a copy's registrations end in its digit).
inline constexpr int maxCopies = 9;

struct ScenarioOptions {
    double firstLiveEpoch = 0.0;  // data time of the first live reply; 0: now, whole seconds
    int minutes = 20;             // live replies cover this time
    double arrivalsPerHour = 30.0;
    double departuresPerHour = 30.0;
    double overflightsPerHour = 40.0;
    int parked = 40;              // aircraft in the parked traffic
    double qnh = 1018.0;          // hPa, 900 to 1100: the weather reply's and the pressure altitudes'
    int intervalMs = 2000;        // between two live replies (their "rrl")
    uint32_t seed = 1;
    // The fleet taken this many times, each copy under registrations (so hex ids and callsigns)
    // of its own; overflights may then come this many times as close together.
    int copies = 1;
};

enum class FlightKind { arrival, departure, overflight };

// One second of an aircraft's motion.
struct MotionSample {
    double time = 0.0;  // seconds since the flight's first sample
    Point position;
    double altitudeFt = 0.0;  // true altitude
    double speedKt = 0.0;     // ground speed
    double trackDeg = 0.0;    // direction of motion
    double headingDeg = 0.0;  // where the nose points
    double verticalRateFpm = 0.0;
    double bankDeg = 0.0;  // right wing down positive
    bool onGround = false;
    std::string phase;  // parked, pushback, taxi, holding, lineup, takeoff, climb, cruise, approach, final, landing
};

struct ScenarioFlight {
    FlightKind kind = FlightKind::overflight;
    FleetAircraft aircraft;
    uint32_t hexId = 0;
    std::string callsign;
    std::string origin;
    std::string destination;
    std::string stand;  // arrivals and departures
    std::string squawk;
    std::string source;    // data source with its one-letter prefix, e.g. "X_adsb_icao"
    std::string feeder;
    bool sparse = false;   // the optional members of its records are null
    double startEpoch = 0.0;
    std::vector<MotionSample> track;  // one sample a second

    double endEpoch() const { return startEpoch + (track.empty() ? 0.0 : track.back().time); }
    // The motion at a data time, between the two samples around it; none outside the track.
    std::optional<MotionSample> at(double epoch) const;
};

struct ParkedAircraft {
    FleetAircraft aircraft;
    uint32_t hexId = 0;
    std::string callsign;  // "null" when none was seen
    std::string stand;
    Point position;
    double seenEpoch = 0.0;
};

struct Scenario {
    double firstLiveEpoch = 0.0;
    int liveReplies = 0;
    std::vector<ScenarioFlight> flights;
    std::vector<ParkedAircraft> parked;
};

Scenario gf_makeScenario(const ScenarioWorld& world, const ScenarioOptions& options);

// The registration of a copy of a fleet aircraft: the original for copy 0.
std::string gf_copyRegistration(const std::string& reg, int copy);

// The service's 48-value record of a flight at a data time: on the ground altitude 0 with the
// ground flag (index 14) 1, in the air the flag 0 and the pressure altitude for the QNH.
nlohmann::json gf_trafficRecord(const ScenarioWorld& world, const ScenarioFlight& flight, const MotionSample& sample,
                                double dataTime, double qnh);

// Writes the scenario as a folder of replies: one buffered reply (five snapshots, buffer_0 the
// newest, one interval before the first live reply), the live replies, one parked reply and the
// weather and nearest METAR replies.
void gf_writeScenario(const ScenarioWorld& world, const Scenario& scenario, const ScenarioOptions& options,
                      const std::filesystem::path& folder);

}  // namespace hmor::tools
