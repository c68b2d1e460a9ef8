#pragma once
// Aircraft that stand, taxi or lift off, as receivers deliver them: the service's surface
// positions at fields from below sea level to 5,400 ft and QNHs from 980 to 1035 hPa, barometric
// altitudes without the surface flag (noise, 100 ft coding, a strip the airports database lacks,
// a lower field nearer than the park airport), FLARM's own altitudes, and helicopters that lift
// off slowly or hover first. The motion's tests and the truth benchmark play the same cases.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "airports/airports_db.h"
#include "airports/stands.h"
#include "core/geometry.h"
#include "tools/truth_tracks.h"

namespace hmor::test {

namespace ht = hmor::tools;

inline constexpr qdr::LatLon groundCasePark{52.3086, 4.7639};

struct GroundCase {
    std::string name;    // letters and digits only: a test's name
    std::string covers;  // what the case shows
    ht::TrackIdentity identity;
    ht::TruthTrack truth;
    ht::ReceiverOptions receiver;
    std::vector<int32_t> qnhs{1013};  // a run at each
    int benchRuns = 3;                 // the benchmark's runs, over the QNHs in turn
    double simGroundFt = -11.0;        // the emulated world's ground: the park airport's elevation
    double parkFieldFt = -11.0;
    std::vector<qdr::AirportData> airports;  // others of the airports database
    std::optional<qdr::LatLon> stand;        // the park airport's one stand, where it stands
    bool heliStand = false;                  // a stand for helicopters
    // The truth leaves the ground: the aircraft must reach the air with it. Every other case
    // stands or taxis throughout and must never leave the ground.
    bool liftsOff = false;
    // The runway it lands on, when it lands: its touchdown is measured.
    std::optional<ht::Runway> runway;
    // How long the tests play on after the data's end (the benchmark plays a minute).
    double playAfterS = 10.0;
    // Where set, the farthest it may be from the truth's height at any height.
    std::optional<double> altitudeOffMaxFt;
};

std::vector<GroundCase> gf_groundCases();
// A case of the truth and its receiver, at the QNH of 1013 and the park airport's elevation.
GroundCase gf_groundCase(std::string name, std::string covers, ht::TrackIdentity identity, ht::TruthTrack truth,
                         ht::ReceiverOptions receiver);
// A case's name, for the test's messages.
void PrintTo(const GroundCase& c, std::ostream* os);

// The receiver of a run: the case's, its QNH the run's, its seed moved by the run's number.
ht::ReceiverOptions gf_runReceiver(const GroundCase& c, int run);
int32_t gf_runQnh(const GroundCase& c, int run);
// The park airport's stand of the case, when it has one.
std::optional<qdr::Stand> gf_caseStand(const GroundCase& c);

}  // namespace hmor::test
