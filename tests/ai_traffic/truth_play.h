#pragma once
// Truth tracks (tools/truth_tracks.h) played through the whole live path as the service delivers
// them: each received fix made into the service's record, parsed by the Traffic Reader, taken in
// by the intake at its data time, and the engine ticked with the emulated simulator creating and
// moving the object. What the aircraft showed is measured against the truth
// (tools/truth_score.h). The world is flat: the ground lies at the park airport's elevation.
#include <optional>
#include <string>
#include <vector>

#include "airports/airports_db.h"
#include "airports/stands.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "tools/truth_score.h"
#include "tools/truth_tracks.h"

namespace hmor::test {

namespace ht = hmor::tools;

struct TruthWorld {
    qdr::LatLon park{52.3086, 4.7639};
    double fieldFt = -11.0;  // the ground's elevation, and the park airport's unless given
    std::optional<double> parkFieldFt;
    int32_t qnh = 1013;
    // Other airports of the airports database (the park airport is one too).
    std::vector<qdr::AirportData> airports;
    std::vector<qdr::Stand> stands;  // the park airport's, loaded
};

// One run: what the aircraft showed each tick its object was moved (and, before the first, where
// the object was created), the fixes it was played from, the last tick a fix played at and the
// objects created for it.
struct TruthRun {
    std::vector<ht::PlayedSample> played;
    std::vector<ht::ReceivedFix> fixes;
    int64_t lastPlayTick = 0;
    int objects = 0;
};

class TruthPlayTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void setWorld(const TruthWorld& world);
    // The truth as received with the options, played from tick 0 (the first fix arrives then and
    // plays 30 s later) until `afterS` seconds after the last fix played.
    TruthRun play(const ht::TruthTrack& truth, const ht::ReceiverOptions& receiver, const ht::TrackIdentity& identity,
                  double afterS = 60.0);
    // One run measured.
    ht::TruthFigures measure(const ht::ScoreCase& scoreCase, const TruthRun& run) const;

    TruthWorld world_;
};

// The service's record of a fix (its data time epoch0 + its time) as the Traffic Reader parses it
// with its present context: the record, or nothing when the parser drops it.
inline constexpr double truthEpoch0 = 1718000000.0;
std::optional<qdr::TrafficRecord> gf_parsedFix(const ht::TrackIdentity& identity, const ht::ReceivedFix& fix);

// Identities of the aircraft the tests fly.
ht::TrackIdentity gf_airliner(const std::string& type = "A320");
ht::TrackIdentity gf_lightAircraft();
ht::TrackIdentity gf_helicopter();

// A final approach from `nm` out on the runway's centreline at the glide height, to the exit speed.
ht::TruthTrack gf_finalApproach(const ht::Runway& runway, double nm, double speedKt = 140.0);
// The time at which the truth is `nm` before the runway's threshold.
double gf_timeAtDistance(const ht::TruthTrack& truth, const ht::Runway& runway, double nm);

}  // namespace hmor::test
