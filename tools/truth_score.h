#pragma once
// What a played aircraft showed, measured against the truth it was made from (tools/truth_tracks.h):
// how far off the truth's path it flew and drove, its nose and wings, its height, where it touched
// down, how far it moved in one tick, how steeply it descended, how far behind or ahead of its
// data it was, whether it stood on the ground while the truth flew or flew while the truth stood
// or taxied, and for a parked truth whether it left its stand. The measures of several runs of
// one case (other seeds of the receiver) are pooled.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.h"
#include "tools/truth_tracks.h"

namespace hmor::tools {

enum class PlayedState { flying, takeOff, taxi, pushingBack, pushedBack, parking, parked };

// One tick of the played aircraft.
struct PlayedSample {
    int64_t tick = 0;
    double time = 0.0;  // the truth's time that the tick shows (the data time it plays)
    qdr::LatLon position;
    double altitudeFt = 0.0;
    double headingDeg = 0.0;
    double bankDeg = 0.0;
    double pitchDeg = 0.0;
    double verticalSpeedFpm = 0.0;
    double airspeedKt = 0.0;
    bool onGround = false;
    PlayedState state = PlayedState::flying;
    uint32_t objectId = 0;
};

// A case: its truth, the runway it lands on, the stand it stands on and the ground's elevation.
struct ScoreCase {
    const TruthTrack* truth = nullptr;
    std::optional<Runway> runway;
    std::optional<qdr::LatLon> stand;
    double groundFt = 0.0;
};

// The figures of one case, pooled over its runs; not-a-number where a figure does not apply.
struct TruthFigures {
    int objects = 0;       // the most objects one run created
    double crossAirP95M = 0.0, crossAirMaxM = 0.0;
    double crossGroundP95M = 0.0, crossGroundMaxM = 0.0;  // p95 on straight parts; max anywhere
    double fitGroundP95M = 0.0;  // a line fitted over all fixes of each straight ground leg
    double headingStraightP95Deg = 0.0, headingTurnP95Deg = 0.0;  // against the played motion
    double headingTruthP95Deg = 0.0;  // against the truth's course, on straight parts in the air
    double bankStraightMaxDeg = 0.0, bankMaxDeg = 0.0;
    double altitudeLowP95Ft = 0.0, altitudeLowMaxFt = 0.0, altitudeMaxFt = 0.0;
    double touchdownM = 0.0;  // along the runway from the truth's touchdown; the farthest off
    double stepTicks = 0.0;   // the largest step of a tick in ticks of travel at the truth's top speed
    double speedRatio = 0.0;
    double timeOffsetMaxS = 0.0;     // the farthest ahead of or behind its data, in the air
    double timeOffsetMedianS = 0.0;  // in the air, the run farthest from 0; negative: behind
    double groundVsMaxFpm = 0.0;
    double descentMaxFpm = 0.0;  // the steepest played descent over a second in the air
    double pushBackEndM = 0.0;
    int leftRuns = 0;
    double leftS = 0.0;
    double standOffM = 0.0;
    // The most seconds a run was on the ground while the truth flew more than 50 ft up, and in the
    // air while it stood or taxied, each at the data time the tick shows.
    double groundWhileFlyingS = 0.0;
    double airWhileGroundS = 0.0;
    // The most seconds a run was on the ground while the truth flew more than 15 ft up: clear of
    // the ground, where a hover-taxi's few feet are not (a helicopter set down while it flies).
    double groundWhileClearS = 0.0;
    // After each touchdown of the truth, from the first tick the played aircraft is on the ground
    // until the truth leaves the ground again: the most seconds a run was in the air again, and in
    // the take-off state. After the last touchdown (it stays on the ground to its end) all of
    // them count, also after its data ended; before a lift-off only those while the truth stands
    // or taxis (where its take-off run begins, the moment of the lift-off is the motion's, and
    // liftOffS measures it).
    double airAfterLandingS = 0.0;
    double takeOffAfterLandingS = 0.0;
    // The played lift-off (its first step from the ground into the air) against the truth's, in
    // the data time it shows: the farthest off (negative: early); not-a-number without either.
    double liftOffS = 0.0;
    // The most switches between the ground and the air a run made within one phase of the truth
    // (a stretch of it on the ground or in the air).
    int switchesPerPhase = 0;
    int nan = 0;
    int runs = 0;
};

class TruthScore {
public:
    explicit TruthScore(ScoreCase scoreCase);
    // One run: what it showed (ticks in order), the received fixes it was played from, the last
    // tick a fix played at (later ones are dead reckoning and removal) and its objects.
    void addRun(const std::vector<PlayedSample>& played, const std::vector<ReceivedFix>& fixes, int64_t lastPlayTick,
                int objects);
    TruthFigures figures() const;

private:
    void measure(const std::vector<PlayedSample>& played, int64_t lastPlayTick);
    void measurePhases(const std::vector<PlayedSample>& played);
    void fitGroundLegs(const std::vector<ReceivedFix>& fixes);
    // The largest turn rate of the truth within 5 s of a time.
    double turnRateNear(double time) const;

    ScoreCase case_;
    double topKt_ = 10.0;
    double parkedUntil_ = 0.0;
    std::vector<double> phaseStarts_;  // the truth's changes between the ground and the air
    // The truth's touchdowns, each until it leaves the ground again (none: it stays down).
    struct Landing {
        double touchdown = 0.0;
        std::optional<double> liftOff;
    };
    std::vector<Landing> landings_;
    std::optional<double> liftOff_;        // the truth's first lift-off
    std::vector<double> turnRateNear_;
    std::vector<double> crossAir_, crossGround_, crossGroundAll_, fitGround_, headingStraight_, headingTurn_, headingTruth_,
        bankStraight_, bankAll_, altitudeLow_, altitudeAll_;
    TruthFigures worst_;
};

// The nearest point of the truth's path to a position, searched the seconds either side of a
// time: the distance (metres) and the truth there.
struct TruthMatch {
    double crossM = 1e9;
    TruthSample at;
};
TruthMatch gf_matchTruth(const TruthTrack& truth, const qdr::LatLon& position, double time, double withinS = 60.0);
// The same between two times of the truth; of equally near points the one nearest the time.
TruthMatch gf_matchTruth(const TruthTrack& truth, const qdr::LatLon& position, double time, double from, double to);

}  // namespace hmor::tools
