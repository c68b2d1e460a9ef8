#include "tools/truth_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hmor::tools {

namespace {

constexpr double metresPerNm = 1852.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A turn rate of the truth below the first is a straight part, above the second a turn.
constexpr double straightDegS = 0.5;
constexpr double turningDegS = 1.0;
// Standing on the ground where the truth flies this high above the ground counts; and where it
// flies clear of the ground, above the few feet of a hover-taxi (a helicopter set down early).
constexpr double flyingHeightFt = 50.0;
constexpr double clearHeightFt = 15.0;
// Standing or taxiing: on the ground below this speed (a take-off run and a landing roll are
// faster, and the moment of their lift-off or touchdown is the motion's to choose).
constexpr double taxiingKt = 40.0;
// Low flight: this close to the ground.
constexpr double lowFt = 1000.0;
// A tick's match is searched this far around the last tick's; points this near count as equal.
constexpr double matchWindowS = 10.0;
constexpr double sameDistanceM = 0.05;

double lf_metres(const qdr::LatLon& a, const qdr::LatLon& b) {
    const EastNorth d = gf_eastNorth(a, b);
    return std::hypot(d.east, d.north);
}

double lf_turnDeg(double fromDeg, double toDeg) { return std::remainder(toDeg - fromDeg, 360.0); }

double lf_bearingDeg(const qdr::LatLon& a, const qdr::LatLon& b) {
    const EastNorth d = gf_eastNorth(a, b);
    const double deg = std::atan2(d.east, d.north) * qdr::radToDeg;
    return deg < 0.0 ? deg + 360.0 : deg;
}

double lf_percentile(std::vector<double> values, double p) {
    if (values.empty()) return nan;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double lf_max(const std::vector<double>& values) {
    return values.empty() ? nan : *std::max_element(values.begin(), values.end());
}

// The larger of the two (a figure not yet known: not a number).
void lf_raise(double& value, double candidate) {
    if (std::isnan(value) || candidate > value) value = candidate;
}

// The farther from 0 of two signed figures.
void lf_farther(double& value, double candidate) {
    if (std::isnan(value) || std::fabs(candidate) > std::fabs(value)) value = candidate;
}

// The distance of each point from the straight line that fits them best (across its direction).
std::vector<double> lf_offLine(const std::vector<EastNorth>& fitted, const std::vector<EastNorth>& measured) {
    const auto n = static_cast<double>(fitted.size());
    EastNorth mean;
    for (const EastNorth& p : fitted) {
        mean.east += p.east / n;
        mean.north += p.north / n;
    }
    double see = 0.0, snn = 0.0, sen = 0.0;
    for (const EastNorth& p : fitted) {
        see += (p.east - mean.east) * (p.east - mean.east);
        snn += (p.north - mean.north) * (p.north - mean.north);
        sen += (p.east - mean.east) * (p.north - mean.north);
    }
    const double angle = 0.5 * std::atan2(2.0 * sen, see - snn);  // of the line's direction from east
    const double across[2] = {-std::sin(angle), std::cos(angle)};
    std::vector<double> off;
    for (const EastNorth& p : measured)
        off.push_back(std::fabs((p.east - mean.east) * across[0] + (p.north - mean.north) * across[1]));
    return off;
}

}  // namespace

TruthMatch gf_matchTruth(const TruthTrack& truth, const qdr::LatLon& position, double time, double withinS) {
    return gf_matchTruth(truth, position, time, time - withinS, time + withinS);
}

TruthMatch gf_matchTruth(const TruthTrack& truth, const qdr::LatLon& position, double time, double from, double to) {
    TruthMatch m;
    const auto& s = truth.samples;
    if (s.size() < 2) return m;
    const auto index = [&](double t) {
        return static_cast<std::size_t>(std::clamp(t / truth.step, 0.0, static_cast<double>(s.size() - 2)));
    };
    const qdr::LatLon origin = s.front().position;
    const EastNorth here = gf_eastNorth(origin, position);
    for (std::size_t i = index(from); i <= index(to); ++i) {
        const EastNorth a = gf_eastNorth(origin, s[i].position);
        const EastNorth b = gf_eastNorth(origin, s[i + 1].position);
        const double dx = b.east - a.east;
        const double dy = b.north - a.north;
        const double length = dx * dx + dy * dy;
        const double u =
            length > 0.0 ? std::clamp(((here.east - a.east) * dx + (here.north - a.north) * dy) / length, 0.0, 1.0) : 0.0;
        const double d = std::hypot(a.east + u * dx - here.east, a.north + u * dy - here.north);
        const double t = s[i].time + u * truth.step;
        // Of equally near points (the truth standing still) the one nearest in time.
        const bool tie = std::fabs(d - m.crossM) <= sameDistanceM;
        if ((!tie && d < m.crossM) || (tie && std::fabs(t - time) < std::fabs(m.at.time - time))) {
            m.crossM = std::min(d, m.crossM);
            m.at = truth.at(t);
        }
    }
    return m;
}

TruthScore::TruthScore(ScoreCase scoreCase) : case_(std::move(scoreCase)) {
    const TruthTrack& truth = *case_.truth;
    // The largest turn rate of the truth within 5 s of each sample.
    const auto reach = static_cast<std::ptrdiff_t>(std::lround(5.0 / truth.step));
    const auto count = static_cast<std::ptrdiff_t>(truth.samples.size());
    turnRateNear_.resize(truth.samples.size());
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        double rate = 0.0;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - reach); j <= std::min(count - 1, i + reach); ++j)
            rate = std::max(rate, std::fabs(truth.samples[static_cast<std::size_t>(j)].turnRateDegS));
        turnRateNear_[static_cast<std::size_t>(i)] = rate;
    }
    for (const auto& s : truth.samples) topKt_ = std::max(topKt_, s.speedKt);
    // The truth stands on its stand until it first moves.
    parkedUntil_ = truth.duration();
    for (const auto& s : truth.samples) {
        if (s.speedKt > 0.0) {
            parkedUntil_ = s.time;
            break;
        }
    }
    worst_.touchdownM = worst_.pushBackEndM = worst_.leftS = worst_.standOffM = worst_.speedRatio = nan;
    worst_.timeOffsetMaxS = worst_.timeOffsetMedianS = worst_.groundVsMaxFpm = worst_.stepTicks = nan;
    worst_.descentMaxFpm = worst_.liftOffS = nan;
    for (std::size_t i = 1; i < truth.samples.size(); ++i) {
        const TruthSample& s = truth.samples[i];
        if (s.onGround == truth.samples[i - 1].onGround) continue;
        phaseStarts_.push_back(s.time);
        if (s.onGround) {
            landings_.push_back({s.time, std::nullopt});
        } else {
            if (!liftOff_) liftOff_ = s.time;
            if (!landings_.empty()) landings_.back().liftOff = s.time;
        }
    }
}

void TruthScore::addRun(const std::vector<PlayedSample>& played, const std::vector<ReceivedFix>& fixes,
                        int64_t lastPlayTick, int objects) {
    ++worst_.runs;
    worst_.objects = std::max(worst_.objects, objects);
    measure(played, lastPlayTick);
    measurePhases(played);
    fitGroundLegs(fixes);
}

void TruthScore::measurePhases(const std::vector<PlayedSample>& played) {
    std::vector<int> switches(phaseStarts_.size() + 1, 0);
    std::vector<char> down(landings_.size(), 0);  // on the ground since each touchdown
    double airAfterLandingS = 0.0;
    double takeOffAfterLandingS = 0.0;
    std::optional<double> liftOff;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const PlayedSample& p = played[i];
        const bool follows = i > 0 && played[i - 1].tick + 1 == p.tick && played[i - 1].objectId == p.objectId;
        if (follows && played[i - 1].onGround != p.onGround) {
            const auto phase = std::upper_bound(phaseStarts_.begin(), phaseStarts_.end(), p.time) - phaseStarts_.begin();
            ++switches[static_cast<std::size_t>(phase)];
            if (!p.onGround && !liftOff) liftOff = p.time;
        }
        const auto landing = std::find_if(landings_.begin(), landings_.end(), [&p](const Landing& l) {
            return p.time >= l.touchdown && (!l.liftOff || p.time < *l.liftOff);
        });
        if (landing == landings_.end()) continue;
        char& isDown = down[static_cast<std::size_t>(landing - landings_.begin())];
        if (p.onGround) isDown = 1;
        if (isDown == 0) continue;
        if (landing->liftOff && case_.truth->at(p.time).speedKt >= taxiingKt) continue;
        if (!p.onGround) airAfterLandingS += 0.01;
        if (p.state == PlayedState::takeOff) takeOffAfterLandingS += 0.01;
    }
    worst_.switchesPerPhase = std::max(worst_.switchesPerPhase, *std::max_element(switches.begin(), switches.end()));
    worst_.airAfterLandingS = std::max(worst_.airAfterLandingS, airAfterLandingS);
    worst_.takeOffAfterLandingS = std::max(worst_.takeOffAfterLandingS, takeOffAfterLandingS);
    if (liftOff_ && liftOff) lf_farther(worst_.liftOffS, *liftOff - *liftOff_);
}

void TruthScore::measure(const std::vector<PlayedSample>& played, int64_t lastPlayTick) {
    const TruthTrack& truth = *case_.truth;
    std::optional<std::size_t> touchdown;
    std::optional<std::size_t> pushedBack;
    bool parked = false;
    bool left = false;
    double groundWhileFlyingS = 0.0;
    double groundWhileClearS = 0.0;
    double airWhileGroundS = 0.0;
    std::vector<double> offsets;
    bool matched = false;
    double lastMatch = 0.0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const PlayedSample& p = played[i];
        for (double x : {p.position.lat, p.position.lon, p.pitchDeg, p.bankDeg, p.headingDeg, p.altitudeFt,
                         p.verticalSpeedFpm, p.airspeedKt})
            if (!std::isfinite(x)) ++worst_.nan;
        const bool follows = i > 0 && played[i - 1].tick + 1 == p.tick && played[i - 1].objectId == p.objectId;
        if (follows) {
            const double metres = lf_metres(played[i - 1].position, p.position);
            lf_raise(worst_.stepTicks, metres / (topKt_ * metresPerNm / 360000.0));
            if (p.onGround && !played[i - 1].onGround && !touchdown) touchdown = i;
        }
        if (p.state == PlayedState::pushedBack && !pushedBack) pushedBack = i;
        if (p.onGround) lf_raise(worst_.groundVsMaxFpm, std::fabs(p.verticalSpeedFpm));
        if (i >= 100 && !p.onGround) {
            const PlayedSample& before = played[i - 100];
            if (p.tick - before.tick == 100 && before.objectId == p.objectId && !before.onGround)
                lf_raise(worst_.descentMaxFpm, (before.altitudeFt - p.altitudeFt) * 60.0);
        }
        if (case_.stand) {
            if (p.time < parkedUntil_) lf_raise(worst_.standOffM, lf_metres(p.position, *case_.stand));
            parked = parked || p.state == PlayedState::parked;
            if (parked && !left && p.state != PlayedState::parked && p.state != PlayedState::parking) {
                left = true;
                if (std::isnan(worst_.leftS) || p.time < worst_.leftS) worst_.leftS = p.time;
            }
        }
        if (p.tick > lastPlayTick) continue;  // beyond the data: dead reckoning and removal
        // In the air at the time the tick shows, while the truth stands or taxis there.
        const TruthSample then = truth.at(p.time);
        if (!p.onGround && then.onGround && then.speedKt < taxiingKt) airWhileGroundS += 0.01;
        // On the ground at that time, while the truth flies well above it. By time, not by the
        // nearest point of its path: a vertical climb or descent passes over the ground point.
        if (p.onGround && !then.onGround && then.altitudeFt - case_.groundFt > flyingHeightFt) groundWhileFlyingS += 0.01;
        if (p.onGround && !then.onGround && then.altitudeFt - case_.groundFt > clearHeightFt) groundWhileClearS += 0.01;
        // Near where the last tick matched and near its own time: the aircraft moves on steadily.
        const TruthMatch m =
            matched ? gf_matchTruth(truth, p.position, p.time, std::min(lastMatch, p.time) - matchWindowS,
                                    std::max(lastMatch, p.time) + matchWindowS)
                    : gf_matchTruth(truth, p.position, p.time);
        matched = true;
        lastMatch = m.at.time;
        const double turnRate = turnRateNear(m.at.time);
        const bool straight = turnRate < straightDegS;
        const bool turning = turnRate > turningDegS;
        if (!p.onGround) {
            crossAir_.push_back(m.crossM);
            offsets.push_back(m.at.time - p.time);
            bankAll_.push_back(std::fabs(p.bankDeg));
            if (straight) {
                bankStraight_.push_back(std::fabs(p.bankDeg));
                headingTruth_.push_back(std::fabs(lf_turnDeg(m.at.trackDeg, p.headingDeg)));
            }
        } else if (m.at.onGround) {
            crossGroundAll_.push_back(m.crossM);
            if (straight && m.at.speedKt > 1.0) crossGround_.push_back(m.crossM);
        }
        if (!m.at.onGround) {
            const double error = std::fabs(p.altitudeFt - m.at.altitudeFt);
            altitudeAll_.push_back(error);
            if (m.at.altitudeFt - case_.groundFt < lowFt) altitudeLow_.push_back(error);
        }
        // The heading against the direction of the played motion over a second around the tick.
        if (i < 50 || i + 50 >= played.size()) continue;
        const PlayedSample& before = played[i - 50];
        const PlayedSample& after = played[i + 50];
        if (after.tick - before.tick != 100 || after.objectId != p.objectId || before.objectId != p.objectId) continue;
        const double metres = lf_metres(before.position, after.position);
        if (metres >= 2.0) {
            double motion = lf_bearingDeg(before.position, after.position);
            if (p.state == PlayedState::pushingBack) motion += 180.0;  // tail first
            const double off = std::fabs(lf_turnDeg(motion, p.headingDeg));
            if (straight) headingStraight_.push_back(off);
            if (turning) headingTurn_.push_back(off);
        }
        // The played speed over that second against the truth's, in the air.
        if (!p.onGround && !m.at.onGround && m.at.speedKt > 30.0)
            lf_raise(worst_.speedRatio, metres / metresPerNm * 3600.0 / m.at.speedKt);
    }
    worst_.leftRuns += left ? 1 : 0;
    worst_.groundWhileFlyingS = std::max(worst_.groundWhileFlyingS, groundWhileFlyingS);
    worst_.groundWhileClearS = std::max(worst_.groundWhileClearS, groundWhileClearS);
    worst_.airWhileGroundS = std::max(worst_.airWhileGroundS, airWhileGroundS);
    if (!offsets.empty()) {
        lf_farther(worst_.timeOffsetMedianS, lf_percentile(offsets, 0.5));
        double farthest = 0.0;
        for (double o : offsets) farthest = std::max(farthest, std::fabs(o));
        lf_raise(worst_.timeOffsetMaxS, farthest);
    }
    const auto truthTouchdown = truth.touchdown();
    if (case_.runway && truthTouchdown && touchdown) {
        // Along the runway: positive beyond the truth's touchdown, negative short of it.
        const EastNorth d = gf_eastNorth(truthTouchdown->position, played[*touchdown].position);
        const double heading = case_.runway->headingDeg * qdr::degToRad;
        lf_farther(worst_.touchdownM, d.east * std::sin(heading) + d.north * std::cos(heading));
    }
    if (case_.stand && pushedBack) {
        // Where the push-back ended against where the truth's did (its first stop after moving).
        for (const auto& s : truth.samples) {
            if (s.time > parkedUntil_ + 1.0 && s.speedKt == 0.0) {
                lf_raise(worst_.pushBackEndM, lf_metres(played[*pushedBack].position, s.position));
                break;
            }
        }
    }
}

void TruthScore::fitGroundLegs(const std::vector<ReceivedFix>& fixes) {
    const TruthTrack& truth = *case_.truth;
    const qdr::LatLon origin = truth.samples.front().position;
    // Each straight leg of the truth on the ground (from corner to corner), a line fitted over
    // the fixes received along it, measured where the played path is measured: away from turns.
    std::vector<EastNorth> measured;
    std::vector<EastNorth> fitted;
    double from = 0.0;
    bool inLeg = false;
    const auto close = [&](double to) {
        for (const ReceivedFix& f : fixes)
            if (f.time >= from && f.time <= to) fitted.push_back(gf_eastNorth(origin, f.position));
        if (fitted.size() >= 2 && !measured.empty()) {
            const auto off = lf_offLine(fitted, measured);
            fitGround_.insert(fitGround_.end(), off.begin(), off.end());
        }
        measured.clear();
        fitted.clear();
        inLeg = false;
    };
    for (const TruthSample& s : truth.samples) {
        const bool onLeg = s.onGround && s.speedKt > 1.0 && std::fabs(s.turnRateDegS) < straightDegS;
        if (!onLeg) {
            if (inLeg) close(s.time);
            continue;
        }
        if (!inLeg) {
            from = s.time;
            inLeg = true;
        }
        if (turnRateNear(s.time) < straightDegS) measured.push_back(gf_eastNorth(origin, s.position));
    }
    if (inLeg) close(truth.duration());
}

double TruthScore::turnRateNear(double time) const {
    if (turnRateNear_.empty()) return 0.0;
    const double index = std::round(time / case_.truth->step);
    return turnRateNear_[static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(turnRateNear_.size() - 1)))];
}

TruthFigures TruthScore::figures() const {
    TruthFigures f = worst_;
    f.crossAirP95M = lf_percentile(crossAir_, 0.95);
    f.crossAirMaxM = lf_max(crossAir_);
    f.crossGroundP95M = lf_percentile(crossGround_, 0.95);
    f.crossGroundMaxM = lf_max(crossGroundAll_);
    f.fitGroundP95M = lf_percentile(fitGround_, 0.95);
    f.headingStraightP95Deg = lf_percentile(headingStraight_, 0.95);
    f.headingTurnP95Deg = lf_percentile(headingTurn_, 0.95);
    f.headingTruthP95Deg = lf_percentile(headingTruth_, 0.95);
    f.bankStraightMaxDeg = lf_max(bankStraight_);
    f.bankMaxDeg = lf_max(bankAll_);
    f.altitudeLowP95Ft = lf_percentile(altitudeLow_, 0.95);
    f.altitudeLowMaxFt = lf_max(altitudeLow_);
    f.altitudeMaxFt = lf_max(altitudeAll_);
    return f;
}

}  // namespace hmor::tools
