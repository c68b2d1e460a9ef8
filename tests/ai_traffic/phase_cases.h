#pragma once
// Aircraft whose phases follow one another on and near a field: a landing that rolls out, turns
// off and stands until its records end; take-off rolls whose records are sparse, jump or clear
// their surface flag, one after a hold; data without vertical rates; slow landings, hover-taxis
// and steep real descents; helicopters that land at the field or on a pad; touch-and-goes and
// stops on the runway that go again; go-arounds low over the runway. Each phase must be shown as
// its data show it, and a landed aircraft takes off again only where its data do. The motion's
// tests and the truth benchmark play them as they play the ground cases.
// Also what the cases that land or lift off at the park airport's runway share.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/ai_traffic/ground_cases.h"

namespace hmor::test {

// Every phase case: the landings, the take-offs, the slow flight and descents, the helicopters,
// then the landings that go again and the go-arounds.
std::vector<GroundCase> gf_phaseCases();
// Landings that roll out, turn off and stand, with and without vertical rates.
std::vector<GroundCase> gf_landingPhaseCases();
// Take-off rolls: sparse records, jumping multilateration, cleared surface flags, missing rates.
std::vector<GroundCase> gf_takeOffPhaseCases();
// Slow landings over the ground, hover-taxis and steep descents.
std::vector<GroundCase> gf_slowPhaseCases();
// Helicopters that land at the field and stand, or set down on a pad, stand and lift off.
std::vector<GroundCase> gf_rotorPhaseCases();
// Landings that go on into a take-off: touch-and-goes and stops on the runway.
std::vector<GroundCase> gf_stopAndGoPhaseCases();
// Approaches that go around low over the runway without touching it.
std::vector<GroundCase> gf_goAroundPhaseCases();

// The QNHs each phase case plays at, two receiver seeds each in the benchmark.
inline const std::vector<int32_t> phaseCaseQnhs{985, 1013, 1035};
// The park airport's elevation, and its runway 1 nm to the east, landed on and taken off to the
// west.
inline constexpr double phaseFieldFt = -11.0;
inline const ht::Runway phaseRunway{ht::gf_travel(groundCasePark, 90.0, 1.0), 270.0, phaseFieldFt};

// A case that lifts off, played at each of the phase QNHs, two seeds at each in the benchmark.
GroundCase gf_phaseCase(std::string name, std::string covers, ht::TrackIdentity identity, ht::TruthTrack truth,
                        ht::ReceiverOptions receiver);
// A receiver of the seed whose positions are 5 m off on the ground and 8 m in the air.
ht::ReceiverOptions gf_phaseReceiver(uint32_t seed);
// The same with its records the seconds apart, never two within a second.
ht::ReceiverOptions gf_phaseReceiver(uint32_t seed, double minIntervalS, double maxIntervalS);
// On the 3-degree glide path `nm` out from the runway, flying toward it at the speed.
ht::TruthBuilder gf_onFinal(double nm, double speedKt, const ht::TruthLimits& limits = {});
// The time the truth first reaches the ground speed on its take-off roll (its end if never).
double gf_timeAtRollSpeed(const ht::TruthTrack& truth, double speedKt);

}  // namespace hmor::test
