/*
 * Builds a made-up stretch of air traffic around one airport and writes it out as the replies a
 * live traffic service would send. gf_makeScenario checks the options and runs a FlightMaker,
 * which draws aircraft, stands and routes from one seeded random source and flies each flight as a
 * track of samples one second apart. The track times count from the flight's own start, and
 * startEpoch places them on the clock so that the landing or take-off falls at its scheduled
 * second. gf_writeScenario then samples those tracks at each snapshot time through
 * ScenarioFlight::at, turns each sample into a record with gf_trafficRecord and saves the
 * buffered, live, parked and weather replies. Each motion helper continues from the last sample of
 * a track, so a track needs its first sample before any of them is called.
 */
#include "tools/scenario.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>

#include "core/altimeter.h"
#include "tools/reply_folder.h"

namespace hmor::tools {

namespace {

constexpr double gravity = 9.80665;
constexpr double feetPerMetre = 3.280839895;
constexpr double glideSlopeTan = 0.05240777928;  // tan 3 degrees
constexpr double maxBankDeg = 25.0;
constexpr double approachStartNm = 36.0;
constexpr double leaveRadiusNm = 40.0;
// Metres past the threshold at which the glide path meets the runway.
constexpr double touchdownM = 350.0;
constexpr double rolloutDecel = 1.6;   // m/s2
constexpr double taxiAccel = 0.5;      // m/s2
constexpr double taxiDecel = 0.6;      // m/s2
constexpr double exitSpeedKt = 25.0;
constexpr double taxiSpeedKt = 22.0;
constexpr double magneticVariation = 0.5;  // degrees west: magnetic = true + 0.5
// The most one-second steps a motion loop may take. It ends a loop whose goal is not reached after
// an hour of track instead of letting the track grow without end.
constexpr int secondsCap = 3600;

// Typical figures for a size category: speeds in knots, climb in feet a minute. The initialisers
// in lf_performance fill the fields by position, so their order must not change alone.
struct Performance {
    double approachKt;
    double rotateKt;
    double climbFpm;
    double cruiseKt;
    int lowestLevel;  // flight levels (hundreds of feet) of its cruise
    int highestLevel;
};

Performance lf_performance(SizeCategory category) {
    switch (category) {
        case SizeCategory::heavy: return {146.0, 160.0, 2000.0, 488.0, 280, 390};
        case SizeCategory::large: return {138.0, 145.0, 2500.0, 450.0, 240, 380};
        case SizeCategory::buzjet: return {122.0, 118.0, 3200.0, 430.0, 280, 430};
        case SizeCategory::highPerf: return {150.0, 150.0, 6000.0, 460.0, 150, 300};
        case SizeCategory::rotorcraft: return {70.0, 40.0, 800.0, 115.0, 10, 25};
        case SizeCategory::light: return {75.0, 60.0, 700.0, 115.0, 15, 45};
    }
    // Reached only by a value outside the listed categories, which then flies like a large jet;
    // lf_emitterCategory falls back to the same size with A3.
    return {138.0, 145.0, 2500.0, 450.0, 240, 380};
}

std::string lf_emitterCategory(SizeCategory category) {
    switch (category) {
        case SizeCategory::light: return "A1";
        case SizeCategory::buzjet: return "A2";
        case SizeCategory::large: return "A3";
        case SizeCategory::heavy: return "A5";
        case SizeCategory::highPerf: return "A6";
        case SizeCategory::rotorcraft: return "A7";
    }
    return "A3";
}

// Jets fly the stepped approach speeds and the high overflight levels; the other two categories
// keep low and slow.
bool lf_jet(SizeCategory category) { return category != SizeCategory::light && category != SizeCategory::rotorcraft; }

// ---------------------------------------------------------------- motion

using Track = std::vector<MotionSample>;

// Appends a copy of the last sample one second later. Position, altitude, speed, headings and the
// ground flag carry over, while bank and vertical rate start again at zero, so a caller sets only
// what changes. The track must not be empty, and the returned reference is good only until the
// next sample is appended.
MotionSample& lf_nextSample(Track& track, const std::string& phase) {
    MotionSample next = track.back();
    next.time += 1.0;
    next.phase = phase;
    next.bankDeg = 0.0;
    next.verticalRateFpm = 0.0;
    track.push_back(next);
    return track.back();
}

// Stands still for the time rounded to whole seconds; 0.4 s adds no sample.
void lf_hold(Track& track, double seconds, const std::string& phase) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds)); ++i) {
        MotionSample& next = lf_nextSample(track, phase);
        next.speedKt = 0.0;
    }
}

// Turns on the spot by at most 5 degrees a sample, the shorter way round. A turn of 12 degrees
// takes three samples of 5, 5 and 2 degrees. Only the heading changes; the track direction stays
// as it was.
void lf_rotate(Track& track, double toHeadingDeg, const std::string& phase) {
    constexpr double rateDegPerS = 5.0;
    while (std::fabs(gf_turnDeg(track.back().headingDeg, toHeadingDeg)) > 0.01) {
        const double turn = gf_turnDeg(track.back().headingDeg, toHeadingDeg);
        MotionSample& next = lf_nextSample(track, phase);
        next.speedKt = 0.0;
        // Adding 360 before fmod keeps a left turn through north from giving a negative heading: 2
        // - 5 becomes 357.
        next.headingDeg = std::fmod(next.headingDeg + std::clamp(turn, -rateDegPerS, rateDegPerS) + 360.0, 360.0);
    }
}

// The limits of a ground movement whose segments are all alike: speeds in knots, rates in m/s2.
struct GroundMove {
    double maxKt = taxiSpeedKt;
    double endKt = 0.0;
    double accel = taxiAccel;
    double decel = taxiDecel;
    bool reverse = false;  // moving tail first (push-back)
    std::string phase = "taxi";
};

// The speed allowed at a corner of a path by the angle it turns.
double lf_cornerKt(double turnDeg, double maxKt) {
    // Bends under 10 degrees cost no speed. A right angle gives 25 - 80 * 0.18 = 10.6 kt, and from
    // about 116 degrees the floor of 6 kt holds. std::clamp needs its lower bound not to exceed
    // the upper, so a path with sharper corners needs a limit of at least 6 kt.
    const double angle = std::fabs(turnDeg);
    if (angle < 10.0) return maxKt;
    return std::clamp(25.0 - (angle - 10.0) * 0.18, 6.0, maxKt);
}

// A point of a ground path with what holds on the segment that ends there.
struct PathPoint {
    Point at;
    double maxKt = taxiSpeedKt;
    double decel = taxiDecel;    // braking on the segment
    std::string phase = "taxi";
    double speedKt = -1.0;       // the speed at this point; below 0: the corner's speed by its turn
};

// Moves along the points from the first (where the aircraft stands) to the last, braking in time
// for each corner's speed and for the end speed. One path carries a movement from start to stop,
// so that no step is cut short at a path's end.
void lf_followPoints(Track& track, std::vector<PathPoint> path, double accel, double endKt, bool reverse) {
    // Points closer than half a metre to the one kept before them go, as a bearing over so short a
    // leg means nothing. The limits, phase and speed set on a dropped point go with it.
    path.erase(std::unique(path.begin(), path.end(), [](const PathPoint& a, const PathPoint& b) { return gf_length(a.at - b.at) < 0.5; }),
               path.end());
    // With fewer than two points left there is nowhere to go; the track is left as it is, its last
    // speed included.
    if (path.size() < 2) return;
    std::vector<double> along{0.0};
    // along[i] is the distance in metres from the first point to point i.
    for (std::size_t i = 1; i < path.size(); ++i) along.push_back(along.back() + gf_length(path[i].at - path[i - 1].at));
    // The highest speed at each point from which every later limit can still be kept.
    std::vector<double> reachable(path.size(), 0.0);
    // The speeds here are in m/s; the limits in the path are in knots and are converted with knot.
    // The pass runs backwards, because what is allowed at a point depends on the points after it.
    reachable.back() = endKt * knot;
    // Visits the inner points from the last but one down to 1. Entry 0 keeps its zero and is not
    // read, since the segments below count from 1.
    for (std::size_t i = path.size() - 1; i-- > 1;) {
        const double turn = gf_turnDeg(gf_bearingDeg(path[i].at - path[i - 1].at), gf_bearingDeg(path[i + 1].at - path[i].at));
        double speed = std::min(path[i].maxKt, path[i + 1].maxKt);
        // A speed set on the point replaces the one derived from the corner's turn, but neither
        // can exceed the limits of the two segments that meet there.
        speed = std::min(speed, path[i].speedKt >= 0.0 ? path[i].speedKt : lf_cornerKt(turn, speed)) * knot;
        // From v^2 = u^2 + 2ad: with 30 m to a full stop and braking of 0.6 m/s2 the point may be
        // passed at sqrt(36) = 6 m/s.
        const double braking = std::sqrt(reachable[i + 1] * reachable[i + 1] + 2.0 * path[i + 1].decel * (along[i + 1] - along[i]));
        reachable[i] = std::min(speed, braking);
    }
    const double total = along.back();
    double s = 0.0;
    // Starts at the speed the track already has, so a roll-out goes on from the touchdown speed
    // without a jump.
    double v = track.back().speedKt * knot;
    for (int guard = 0; s < total - 0.01 && guard < secondsCap; ++guard) {
        std::size_t segment = 1;
        while (segment + 1 < path.size() && along[segment] <= s) ++segment;
        // The speed after this step from which the braking still keeps the next point's limit
        // (next^2 <= reach^2 + 2 a (d - (v + next) / 2), solved for next).
        const double a = path[segment].decel;
        // With a = 0.6, v = 3 m/s, 10 m to go and a stop at the end, the radicand is 0.36 + 4 *
        // (12 - 1.8) = 41.16, which gives a next speed of 2.91 m/s. A radicand that is not
        // positive means that even stopping now would be too late, and the braking speed becomes
        // 0.
        const double radicand = a * a + 4.0 * (reachable[segment] * reachable[segment] + 2.0 * a * (along[segment] - s) - a * v);
        const double braking = radicand > 0.0 ? 0.5 * (-a + std::sqrt(radicand)) : 0.0;
        // Taking at least v - a limits the braking of one second to the segment's rate even when
        // the next limit can no longer be kept. The segment's own speed limit is applied last and
        // holds in any case.
        const double allowed = std::min(path[segment].maxKt * knot, std::max(braking, std::max(0.0, v - a)));
        double next = std::min(v + accel, allowed);
        // Braking alone would bring the speed towards zero ever more slowly as the end comes near.
        // Half a metre a second, or what is left if that is less, makes sure that the loop
        // arrives.
        next = std::max(next, std::min(0.5, total - s));  // never stalls short of the end
        // The distance covered is the mean of the old and new speed times one second, the same
        // mean the formula above assumes.
        s = std::min(total, s + 0.5 * (v + next));
        v = next;
        // The segment is looked up again for the place after the step. Here a point exactly on a
        // corner belongs to the segment that ends there, while the search before the step gives it
        // to the next one, whose limits apply from then on.
        segment = 1;
        while (segment + 1 < path.size() && along[segment] < s) ++segment;
        const Point direction = path[segment].at - path[segment - 1].at;
        const double fraction = (s - along[segment - 1]) / std::max(1e-9, along[segment] - along[segment - 1]);
        MotionSample& sample = lf_nextSample(track, path[segment].phase);
        sample.position = path[segment - 1].at + direction * std::clamp(fraction, 0.0, 1.0);
        sample.speedKt = v / knot;
        sample.trackDeg = gf_bearingDeg(direction);
        // In a push-back the aircraft moves tail first, so its nose points opposite to its
        // movement.
        sample.headingDeg = reverse ? std::fmod(sample.trackDeg + 180.0, 360.0) : sample.trackDeg;
    }
    // The last step still carries the crawl speed; a movement meant to stop must end at exactly
    // zero.
    if (endKt == 0.0) track.back().speedKt = 0.0;
}

// A path whose segments share one speed, braking and phase.
void lf_followPath(Track& track, const std::vector<Point>& points, const GroundMove& move) {
    // The corner speeds are left unset, so lf_followPoints derives them from the turns. The first
    // point's limits have no effect, because limits belong to the segment that ends at a point.
    std::vector<PathPoint> path;
    for (const Point& point : points) path.push_back({point, move.maxKt, move.decel, move.phase});
    lf_followPoints(track, std::move(path), move.accel, move.endKt, move.reverse);
}

// What the aircraft steers for in one step, and how fast it may get there. Both vertical rates are
// positive numbers; a zero climbFpm or descentFpm forbids that direction, whatever the target
// altitude is.
struct AirTarget {
    Point toward;
    double speedKt;
    double altitudeFt;
    double climbFpm;
    double descentFpm;
    double speedRateKt = 1.0;  // knots a second
};

// One second of flight: speed, turn at most at the rate a 25 degree bank gives (3 degrees a
// second at most), and climb or descent within the rates.
void lf_airStep(Track& track, const AirTarget& target, const std::string& phase) {
    // A copy rather than a reference, because appending the next sample may move the whole vector.
    const MotionSample before = track.back();
    MotionSample& next = lf_nextSample(track, phase);
    const double speedChange = std::clamp(target.speedKt - before.speedKt, -target.speedRateKt, target.speedRateKt);
    next.speedKt = before.speedKt + speedChange;
    const double v = 0.5 * (before.speedKt + next.speedKt) * knot;
    // The rate of turn is g tan(bank) / v: about 2 degrees a second at 250 kt, while at 100 kt the
    // formula gives about 5 and the cap of 3 applies. The floor of 1 m/s avoids a division by
    // zero.
    const double maxRate = std::min(3.0, gravity * std::tan(maxBankDeg * qdr::degToRad) / std::max(v, 1.0) * qdr::radToDeg);
    const double turn = std::clamp(gf_turnDeg(before.trackDeg, gf_bearingDeg(target.toward - before.position)), -maxRate, maxRate);
    next.trackDeg = std::fmod(before.trackDeg + turn + 360.0, 360.0);
    next.headingDeg = next.trackDeg;
    // The bank that belongs to the turn really made, so it is near 25 degrees in a full turn at
    // speed and goes back to zero when the target lies ahead. Its sign follows the turn.
    next.bankDeg = std::atan(v * turn * qdr::degToRad / gravity) * qdr::radToDeg;
    // Rates a minute become feet for this one second: 1800 ft a minute allows 30 ft a step.
    const double climb = std::clamp(target.altitudeFt - before.altitudeFt, -target.descentFpm / 60.0, target.climbFpm / 60.0);
    next.altitudeFt = before.altitudeFt + climb;
    next.verticalRateFpm = climb * 60.0;
    // Moves at the mean speed along the direction halfway through the turn, which follows the arc
    // more closely than either end direction would.
    next.position = before.position + gf_unitAt(before.trackDeg + 0.5 * turn) * v;
    next.onGround = false;
}

// ---------------------------------------------------------------- flights

class FlightMaker {
public:
    // Keeps references to the world and the options, so both must outlive the maker. Each further
    // copy of the fleet gets its own registrations, because usedRegs_ and the hex ids tell
    // aircraft apart by registration alone.
    FlightMaker(const ScenarioWorld& world, const ScenarioOptions& options)
        : world_(world), options_(options), random_(options.seed) {
        for (int copy = 0; copy < options.copies; ++copy) {
            for (FleetAircraft aircraft : world.fleet()) {
                aircraft.reg = gf_copyRegistration(aircraft.reg, copy);
                fleet_.push_back(std::move(aircraft));
            }
        }
    }

    Scenario make();

private:
    // An arrival landing or a departure taking off at the time; false when no aircraft or stand is left.
    bool makeAirportFlight(FlightKind kind, double eventEpoch);
    // Leaves the flight out without a word when no aircraft fits, as the next overflight may ask
    // for the other kind.
    void makeOverflight(double entryEpoch);
    void makeParked();

    // Picks an unused aircraft and marks it used for good. With airlineWithRoutes set, only
    // airlines that have routes count and lowFlight is ignored; otherwise lowFlight chooses
    // between non-jets and jets.
    std::optional<FleetAircraft> takeAircraft(bool airlineWithRoutes, bool lowFlight);
    // Returns an unused stand that is big enough and marks it used, or null when none is left. The
    // pointer refers to the world's own stand.
    const StandSpot* takeStand(const FleetAircraft& aircraft);
    std::string routeAirport(const FleetAircraft& aircraft);
    // An airport roughly in that direction, between 150 nm and the range away.
    std::string airportToward(double bearingDeg, double rangeNm);
    // The bearing in degrees from the airport to another one; an unknown code gives 0, which is
    // north.
    double bearingOf(const std::string& code) const;
    void identify(ScenarioFlight& flight);
    uint32_t hexIdOf(const std::string& reg);

    // The last argument returns the track time in seconds of the landing or of the start of the
    // take-off roll, from which makeAirportFlight works out the flight's start.
    Track arrivalTrack(const ScenarioFlight& flight, const StandSpot& stand, double& touchdownTime);
    Track departureTrack(const ScenarioFlight& flight, const StandSpot& stand, double& takeoffTime);
    Track overflightTrack(const FleetAircraft& aircraft, double& level);

    const ScenarioWorld& world_;
    const ScenarioOptions& options_;
    // The one source of all draws of the flights. An added, removed or moved draw changes what
    // comes after it, even with the same seed.
    ScenarioRandom random_;
    std::vector<FleetAircraft> fleet_;  // the world's fleet, copied
    Scenario scenario_;
    // These sets cover the whole scenario, parked aircraft included, so no aircraft or stand is
    // handed out twice. Nothing is given back when a flight is dropped later.
    std::set<std::string> usedRegs_;
    std::set<std::string> usedStands_;
    std::set<std::string> usedCallsigns_;
    std::set<uint32_t> usedHexIds_;
};

std::optional<FleetAircraft> FlightMaker::takeAircraft(bool airlineWithRoutes, bool lowFlight) {
    std::vector<const FleetAircraft*> candidates;
    for (const auto& aircraft : fleet_) {
        if (usedRegs_.contains(aircraft.reg)) continue;
        if (airlineWithRoutes && world_.routesOf(aircraft.airline).empty()) continue;
        // Skips jets when a low flight is wanted and non-jets when it is not.
        if (!airlineWithRoutes && lowFlight == lf_jet(aircraft.category)) continue;
        candidates.push_back(&aircraft);
    }
    if (candidates.empty()) return std::nullopt;
    const FleetAircraft& chosen = *random_.pick(candidates);
    usedRegs_.insert(chosen.reg);
    return chosen;
}

const StandSpot* FlightMaker::takeStand(const FleetAircraft& aircraft) {
    // Heavy aircraft need a stand of 30 m radius, the others 15 m. Cargo and passenger stands are
    // never mixed.
    const double needed = aircraft.category == SizeCategory::heavy ? 30.0 : 15.0;
    std::vector<const StandSpot*> own;
    std::vector<const StandSpot*> any;
    for (const auto& stand : world_.stands()) {
        if (usedStands_.contains(stand.name) || stand.radiusM < needed || stand.cargo != aircraft.cargo) continue;
        any.push_back(&stand);
        if (std::find(stand.airlines.begin(), stand.airlines.end(), aircraft.airline) != stand.airlines.end()) own.push_back(&stand);
    }
    // Stands assigned to the aircraft's airline come first; only when none of them is free may it
    // take any fitting stand, including one assigned to other airlines.
    const auto& pool = own.empty() ? any : own;
    if (pool.empty()) return nullptr;
    const StandSpot* chosen = random_.pick(pool);
    usedStands_.insert(chosen->name);
    return chosen;
}

double FlightMaker::bearingOf(const std::string& code) const {
    const auto position = world_.airportPosition(code);
    if (!position) return 0.0;
    return qdr::gf_bearing(world_.frame().origin(), *position) * qdr::radToDeg;
}

std::string FlightMaker::routeAirport(const FleetAircraft& aircraft) {
    const auto& routes = world_.routesOf(aircraft.airline);
    const bool longHaul = aircraft.category == SizeCategory::heavy;
    std::vector<std::string> fitting;
    for (const auto& code : routes) {
        // Each code in an airline's routes must have a position in the world, as it is read here
        // without a test.
        const double distance = qdr::gf_distanceNM(world_.frame().origin(), *world_.airportPosition(code));
        // Heavy aircraft take the routes beyond 1200 nm and the others those up to 1200 nm. If the
        // airline has none of the right length, all its routes count.
        if ((distance > 1200.0) == longHaul) fitting.push_back(code);
    }
    // The list must not be empty here; takeAircraft(true, ...) sees to that by passing over
    // airlines without routes.
    return random_.pick(fitting.empty() ? routes : fitting);
}

std::string FlightMaker::airportToward(double bearingDeg, double rangeNm) {
    std::vector<std::pair<double, std::string>> candidates;
    for (const auto& [code, position] : world_.airports()) {
        const double distance = qdr::gf_distanceNM(world_.frame().origin(), position);
        if (distance < 150.0 || distance > rangeNm) continue;
        // Sorted by how far the airport lies off the wanted direction; equal angles are ordered by
        // code, which keeps the order fixed.
        candidates.emplace_back(std::fabs(gf_turnDeg(bearingDeg, bearingOf(code))), code);
    }
    if (candidates.empty()) return "null";
    std::sort(candidates.begin(), candidates.end());
    // Draws among the five best aligned, so that flights on similar courses do not all name the
    // same airport. The result may still lie well off the direction when few airports are in
    // range.
    candidates.resize(std::min<std::size_t>(candidates.size(), 5));
    return candidates[static_cast<std::size_t>(random_.integer(0, static_cast<int>(candidates.size()) - 1))].second;
}

uint32_t FlightMaker::hexIdOf(const std::string& reg) {
    // The country blocks of the 24-bit addresses, by registration prefix.
    static const std::pair<const char*, uint32_t> blocks[] = {
        {"G-", 0x400000}, {"EI-", 0x4CA000}, {"D-", 0x3C0000}, {"F-", 0x380000}, {"PH-", 0x480000}, {"EC-", 0x340000},
        {"SE-", 0x4A8000}, {"OH-", 0x460000}, {"HB-", 0x4B0000}, {"OE-", 0x440000}, {"CS-", 0x490000}, {"HA-", 0x470000},
        {"LX-", 0x4D0000}, {"TC-", 0x4B8000}, {"A6-", 0x896000}, {"A7-", 0x06A000}, {"9V-", 0x768000}, {"B-", 0x780000},
        {"VH-", 0x7C0000}, {"JA", 0x840000}, {"VT-", 0x800000}, {"C-", 0xC00000}, {"N", 0xA00000}};
    uint32_t base = 0x500000;
    // The first matching prefix decides; a registration that matches none keeps the base set
    // above.
    for (const auto& [prefix, block] : blocks) {
        if (reg.starts_with(prefix)) {
            base = block;
            break;
        }
    }
    // The 32-bit FNV-1a hash of the registration, which relies on unsigned wrap-around. An
    // aircraft so gets the same address in each scenario, unless another one took it first.
    uint32_t hash = 2166136261u;
    for (const char c : reg) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    // The remainder picks one of 32768 addresses from the block's base on; a taken address moves
    // on to the next free one.
    uint32_t id = base + hash % 0x8000;
    while (usedHexIds_.contains(id)) ++id;
    usedHexIds_.insert(id);
    return id;
}

// Needs flight.aircraft to be set, since the address and the callsign come from its registration
// and airline.
void FlightMaker::identify(ScenarioFlight& flight) {
    flight.hexId = hexIdOf(flight.aircraft.reg);
    if (flight.aircraft.airline.empty()) {
        // An aircraft without an airline flies under its registration without the dashes: G-ABCD
        // becomes GABCD.
        flight.callsign = flight.aircraft.reg;
        std::erase(flight.callsign, '-');
    } else {
        // Draws again until the callsign is new in this scenario.
        do {
            flight.callsign = fmt::format("{}{}", flight.aircraft.airline, random_.integer(1, 2999));
        } while (usedCallsigns_.contains(flight.callsign));
    }
    usedCallsigns_.insert(flight.callsign);
    // Squawk digits are octal, so none goes above 7. The first one stops at 6, which rules out the
    // emergency codes 7500, 7600 and 7700.
    flight.squawk = fmt::format("{}{}{}{}", random_.integer(1, 6), random_.integer(0, 7), random_.integer(0, 7), random_.integer(0, 7));
    const double source = random_.uniform(0.0, 1.0);
    // Of the flights, about 70, 12, 10 and 8 in a hundred get these sources in turn. The mlat one
    // makes gf_trafficRecord leave out the fields that the aircraft itself would report.
    flight.source = source < 0.70 ? "X_adsb_icao" : source < 0.82 ? "T_adsb_icao" : source < 0.92 ? "X_mlat" : "T_adsb";
    static const std::vector<std::string> feeders = {"F-EGLL2", "F-EGKK1", "F-EGWU3", "T-EGLL5", "F-EGLC1"};
    flight.feeder = random_.pick(feeders);
    // About one flight in seven sends few details; the flag lasts for the whole flight, so its
    // records do not change shape between replies.
    flight.sparse = random_.chance(0.15);
}

// Flies from 36 nm out towards the waypoints, down the glide path and onto the runway, then
// brakes, leaves by an exit and taxis to the stand. flight.origin must be set already, because it
// decides the direction the aircraft comes from.
Track FlightMaker::arrivalTrack(const ScenarioFlight& flight, const StandSpot& stand, double& touchdownTime) {
    const Runway& runway = world_.runway("arrival");
    const Performance performance = lf_performance(flight.aircraft.category);
    const double elevation = world_.elevationFt();
    // u points along the landing direction. A product with u gives a distance along the runway,
    // and minus u leads out onto the final.
    const Point u = gf_unitAt(runway.headingDeg());
    const Point touchdown = runway.threshold + u * touchdownM;
    const double originBearing = bearingOf(flight.origin);
    // The side of the extended centre line the aircraft comes from.
    Point side{-u.y, u.x};
    // A negative product means that the origin lies on the other side of the centre line, so the
    // side is mirrored.
    if (side.x * gf_unitAt(originBearing).x + side.y * gf_unitAt(originBearing).y < 0.0) side = side * -1.0;

    std::vector<Point> waypoints;
    // An aircraft coming from within 70 degrees of the approach direction goes straight to the
    // final. For a runway heading of 270 an origin at 120 is 30 degrees off and goes straight in;
    // one at 300 is 150 degrees off and flies downwind and base first.
    if (std::fabs(gf_turnDeg(runway.headingDeg() + 180.0, originBearing)) > 70.0) {
        waypoints.push_back(side * (6.0 * metresPerNm));                                          // downwind
        waypoints.push_back(runway.threshold - u * (14.0 * metresPerNm) + side * (5.0 * metresPerNm));  // base
    }
    waypoints.push_back(runway.threshold - u * (12.0 * metresPerNm));  // joining the final
    waypoints.push_back(runway.threshold - u * (8.0 * metresPerNm));
    // The index of the last waypoint, taken after all of them are added. The final begins once
    // next has gone past it.
    const std::size_t finalFrom = waypoints.size() - 1;

    const Point begin = gf_unitAt(originBearing) * (approachStartNm * metresPerNm);
    // The length of the way in straight legs, from the start over the waypoints to the touchdown
    // point. It sets how high a jet begins.
    double routeLength = gf_length(waypoints.front() - begin) + gf_length(touchdown - waypoints.back());
    for (std::size_t k = 0; k + 1 < waypoints.size(); ++k) routeLength += gf_length(waypoints[k + 1] - waypoints[k]);
    const bool jet = lf_jet(flight.aircraft.category);
    const double level = elevation + 3000.0;

    Track track(1);
    MotionSample& start = track.front();
    start.position = begin;
    // Jets start 280 ft higher for each mile beyond 18: a 40 nm way starts at 3000 + 22 * 280 =
    // 9160 ft above the airport. The limits are 4000 and 11000 ft. The others start at the level
    // they keep until the glide path.
    start.altitudeFt = jet ? elevation + std::clamp(3000.0 + (routeLength / metresPerNm - 18.0) * 280.0, 4000.0, 11000.0) : level;
    start.speedKt = jet ? 250.0 : performance.cruiseKt;
    start.trackDeg = start.headingDeg = gf_bearingDeg(waypoints.front() - start.position);
    start.phase = "approach";

    std::size_t next = 0;
    for (int guard = 0; guard < secondsCap; ++guard) {
        const MotionSample now = track.back();
        const double v = std::max(now.speedKt * knot, 1.0);
        // The radius of a turn at 25 degrees of bank, about 3.6 km at 250 kt.
        const double turnRadius = v * v / (gravity * std::tan(maxBankDeg * qdr::degToRad));
        if (next < waypoints.size()) {
            const double distance = gf_length(waypoints[next] - now.position);
            const bool behind = std::fabs(gf_turnDeg(now.trackDeg, gf_bearingDeg(waypoints[next] - now.position))) > 90.0;
            // A waypoint counts as passed before it is reached, early enough to turn onto the next
            // leg without overshooting it. One that has slipped behind within three turn radii
            // also counts, as the aircraft could otherwise circle around it.
            if (distance < std::max(0.6 * metresPerNm, 1.2 * turnRadius) || (behind && distance < 3.0 * turnRadius)) ++next;
        }
        // The way still to fly: to the next waypoint, over the legs after it, and from the last
        // one to the touchdown point. With no waypoint left it is the straight line to touchdown.
        double remaining = gf_length((next < waypoints.size() ? waypoints[next] : touchdown) - now.position);
        for (std::size_t k = next; k + 1 < waypoints.size(); ++k) remaining += gf_length(waypoints[k + 1] - waypoints[k]);
        if (next < waypoints.size()) remaining += gf_length(touchdown - waypoints.back());
        const double remainingNm = remaining / metresPerNm;
        double speed = performance.approachKt;
        // Jets slow down in steps by the distance left: 18 nm to go means 220 kt, 5 nm 160 kt. The
        // air step changes the speed by one knot a second at most, so the steps come out smooth.
        if (jet) {
            speed = remainingNm > 25.0 ? 250.0 : remainingNm > 15.0 ? 220.0 : remainingNm > 10.0 ? 190.0
                  : remainingNm > 6.0 ? 170.0 : remainingNm > 4.0 ? 160.0 : performance.approachKt;
        }
        const bool onFinal = next > finalFrom;
        // The climb rate of 0 means that an arrival only descends or stays level.
        AirTarget target{next < waypoints.size() ? waypoints[next] : runway.end, speed, level, 0.0, 1800.0};
        if (onFinal) {
            // The localiser: steer for a point on the centre line ahead, which takes out any offset.
            const double abeam = (now.position.x - runway.threshold.x) * u.x + (now.position.y - runway.threshold.y) * u.y;
            // The aim point lies 2000 m or 25 seconds of flight ahead, whichever is more. A nearer
            // one would make the aircraft swing across the centre line.
            target.toward = runway.threshold + u * (abeam + std::max(2000.0, 25.0 * v));
            // Down the 3 degree glide path from below, with a flare in the last 50 ft.
            const double along = (touchdown.x - now.position.x) * u.x + (touchdown.y - now.position.y) * u.y;
            // At 10 km from touchdown the path lies about 1719 ft above the airport. Past the
            // touchdown point it runs on below the ground, down to 30 ft, so that an aircraft
            // still in the air keeps sinking until it lands.
            const double glide = elevation + std::max(-30.0, along * glideSlopeTan * feetPerMetre);
            const double height = now.altitudeFt - elevation;
            // Taking the lower of the two keeps the aircraft level until the path comes down to
            // it, and it never climbs to catch a path above.
            target.altitudeFt = std::min(glide, now.altitudeFt);
            // Below 30 ft the sink rate shrinks with the height, from 600 ft a minute to 200 at 10
            // ft and less. The floor of 200 makes sure that it reaches the ground.
            target.descentFpm = height < 30.0 ? std::max(200.0, height * 20.0) : 1400.0;
        }
        lf_airStep(track, target, onFinal ? "final" : "approach");
        if (onFinal && track.back().altitudeFt <= elevation) break;
    }
    // Touchdown on the centre line, the roll-out and the exit from the runway.
    MotionSample touched = track.back();
    const double at = (touched.position.x - runway.threshold.x) * u.x + (touched.position.y - runway.threshold.y) * u.y;
    // Keeps only the distance along the runway, so any sideways offset left from the final is gone
    // and the roll-out runs straight.
    touched.position = runway.threshold + u * at;
    // The last air step may have ended below the ground. The rate is worked out again from the
    // sample before it to the runway's elevation, which is then the altitude.
    touched.verticalRateFpm = (elevation - track[track.size() - 2].altitudeFt) * 60.0;
    touched.altitudeFt = elevation;
    touched.onGround = true;
    touched.trackDeg = touched.headingDeg = runway.headingDeg();
    touched.phase = "landing";
    track.back() = touched;
    touchdownTime = touched.time;

    const double v = touched.speedKt * knot;
    // The distance from the threshold at which braking brings the aircraft down to the exit speed,
    // not to a halt. From 138 kt to 25 kt takes (5040 - 165) / 3.2, about 1523 m after touchdown.
    const double stopAt = at + (v * v - std::pow(exitSpeedKt * knot, 2)) / (2.0 * rolloutDecel);
    // The first exit at least 50 m beyond that place is taken, which needs the exits in order of
    // growing distance. If none lies far enough, the last one is used, so a runway must have at
    // least one.
    const RunwayExit* exit = &runway.exits.back();
    for (const auto& candidate : runway.exits) {
        if (candidate.distance >= stopAt + 50.0) {
            exit = &candidate;
            break;
        }
    }
    // Never beyond the exit, as the path would otherwise lead past it and back.
    const Point stop = runway.threshold + u * std::min(stopAt, exit->distance);
    const Point exitPoint = runway.threshold + u * exit->distance;
    const Point pushback = world_.pushbackPoint(stand);
    const auto route = world_.taxiRoute(exit->node, world_.nearestNode(pushback));

    // The roll-out, the turn off the runway and the taxi to the stand in one movement.
    std::vector<PathPoint> path{{touched.position, touched.speedKt, rolloutDecel, "landing"},
                                {stop, touched.speedKt, rolloutDecel, "landing", exitSpeedKt},
                                {exitPoint, exitSpeedKt, taxiDecel, "landing"}};
    // The graph's nodes, the push-back point and the stand follow in one path, so the aircraft
    // does not stop between them.
    for (const Point& node : route) path.push_back({node, taxiSpeedKt, taxiDecel, "taxi"});
    path.push_back({pushback, taxiSpeedKt, taxiDecel, "taxi"});
    path.push_back({stand.position, 8.0, taxiDecel, "taxi"});
    lf_followPoints(track, std::move(path), taxiAccel, 0.0, false);
    // The last leg may not point exactly along the stand. Only this final sample is turned, and
    // the hold copies its heading.
    track.back().headingDeg = stand.headingDeg;
    lf_hold(track, random_.uniform(150.0, 420.0), "parked");
    return track;
}

// Waits at the stand, is pushed back, taxis to the runway, takes off and climbs until it is 40 nm
// away. flight.destination must be set already, because it decides which way the aircraft turns
// after take-off.
Track FlightMaker::departureTrack(const ScenarioFlight& flight, const StandSpot& stand, double& takeoffTime) {
    const Runway& runway = world_.runway("departure");
    const Performance performance = lf_performance(flight.aircraft.category);
    const double elevation = world_.elevationFt();
    const Point u = gf_unitAt(runway.headingDeg());

    Track track(1);
    MotionSample& start = track.front();
    start.position = stand.position;
    start.altitudeFt = elevation;
    start.trackDeg = 0.0;
    start.headingDeg = stand.headingDeg;
    start.onGround = true;
    start.phase = "parked";
    lf_hold(track, random_.uniform(240.0, 600.0), "parked");

    const Point pushback = world_.pushbackPoint(stand);
    // In order: top and end speed in knots, acceleration, braking, tail first, phase. The path has
    // just two points and so no corner, which lets the limit lie below the 6 kt that lf_cornerKt
    // needs.
    GroundMove push{3.0, 0.0, 0.3, 0.3, true, "pushback"};
    lf_followPath(track, {stand.position, pushback}, push);
    const auto route = world_.taxiRoute(world_.nearestNode(pushback), runway.entry);
    std::vector<Point> path{pushback};
    path.insert(path.end(), route.begin(), route.end());
    // When the first node practically coincides with the push-back point, its bearing would be
    // noise, so the direction from start to end of the whole route is used.
    const Point firstLeg = path.size() > 1 && gf_length(path[1] - path[0]) > 1.0 ? path[1] - path[0] : path.back() - path.front();
    lf_rotate(track, gf_bearingDeg(firstLeg), "pushback");
    lf_hold(track, random_.uniform(40.0, 100.0), "pushback");
    lf_followPath(track, path, GroundMove{});
    lf_hold(track, random_.uniform(20.0, 90.0), "holding");
    GroundMove lineup{10.0, 0.0, taxiAccel, taxiDecel, false, "lineup"};
    // Begins where the taxi ended rather than at the entry node, so that the aircraft does not
    // jump.
    lf_followPath(track, {track.back().position, runway.threshold}, lineup);
    lf_rotate(track, runway.headingDeg(), "lineup");
    lf_hold(track, random_.uniform(5.0, 25.0), "lineup");

    // The take-off roll.
    takeoffTime = track.back().time;
    while (track.back().speedKt < performance.rotateKt && track.size() < secondsCap * 2) {
        const MotionSample before = track.back();
        MotionSample& next = lf_nextSample(track, "takeoff");
        // Starts at 2 m/s2, or 3.9 kt a second, and fades with speed: at 100 kt three quarters are
        // left, 2.9 kt a second.
        next.speedKt = before.speedKt + 2.0 / knot * (1.0 - before.speedKt / 400.0);
        next.position = before.position + u * (0.5 * (before.speedKt + next.speedKt) * knot);
        next.trackDeg = next.headingDeg = runway.headingDeg();
    }
    // Climb out straight ahead, then turn towards the destination and leave the area.
    const Point outbound = gf_unitAt(bearingOf(flight.destination)) * (90.0 * metresPerNm);
    const Point straightOut = runway.end + u * (4.0 * metresPerNm);
    const double cruise = random_.integer(performance.lowestLevel, performance.highestLevel) * 100.0;
    for (int guard = 0; guard < secondsCap; ++guard) {
        // This reference is no longer good once lf_airStep appends a sample, so everything that
        // needs it is worked out before the call.
        const MotionSample& now = track.back();
        const double height = now.altitudeFt - elevation;
        // Both the height and the distance must be reached before the turn; until then the
        // aircraft steers for the point 4 nm beyond the runway's end.
        const bool turnedOut = height > 1500.0 && gf_length(now.position) > 2.0 * metresPerNm;
        const double speed = height < 1500.0 ? performance.rotateKt + 20.0 : now.altitudeFt < 10000.0 ? 250.0 : performance.cruiseKt * 0.75;
        // The climb builds up by 200 ft a minute each second: a rate of 2500 is reached after 9
        // seconds. Above 10000 ft only 80 per cent of the rate is left.
        const double climb = std::min(performance.climbFpm * (now.altitudeFt > 10000.0 ? 0.8 : 1.0), 700.0 + 200.0 * guard);
        lf_airStep(track, {turnedOut ? outbound : straightOut, speed, cruise, climb, 0.0, 1.2}, "climb");
        if (gf_length(track.back().position) > leaveRadiusNm * metresPerNm) break;
    }
    return track;
}

// Crosses the area in a straight line past the airport, from 40 nm before it to 40 nm after it.
// The level it settles at is returned through the last argument.
Track FlightMaker::overflightTrack(const FleetAircraft& aircraft, double& level) {
    const Performance performance = lf_performance(aircraft.category);
    const double course = random_.uniform(0.0, 360.0);
    const bool low = !lf_jet(aircraft.category);
    // Low flights pass 8 to 20 nm to one side and so stay clear of the airport itself; high ones
    // may pass right over it.
    const double offsetNm = low ? random_.uniform(8.0, 20.0) * (random_.chance(0.5) ? 1.0 : -1.0) : random_.uniform(-15.0, 15.0);
    const Point along = gf_unitAt(course);
    const Point across{-along.y, along.x};
    if (low) {
        level = random_.integer(performance.lowestLevel, performance.highestLevel) * 100.0;
    } else {
        // Eastbound levels are odd thousands of feet, westbound even ones.
        const bool east = course < 180.0;
        const int highest = performance.highestLevel / 10;
        int thousands = random_.integer(performance.lowestLevel / 10, highest);
        // A level of the wrong parity moves up by one thousand, or down when it is already the
        // highest. Between 28 and 39, an eastbound 30 becomes 31 and a westbound 39 becomes 38.
        if ((thousands % 2 == 1) != east) thousands += thousands < highest ? 1 : -1;
        level = thousands * 1000.0;
    }
    Track track(1);
    MotionSample& start = track.front();
    start.position = across * (offsetNm * metresPerNm) - along * (leaveRadiusNm * metresPerNm);
    start.speedKt = performance.cruiseKt + random_.uniform(-20.0, 20.0);
    start.trackDeg = start.headingDeg = course;
    start.phase = "cruise";
    // Some change level on the way through.
    start.altitudeFt = level;
    if (!low && random_.chance(0.25)) {
        // The start lies 4000 to 8000 ft above or below the level, kept between 8000 and 43000 ft.
        // The air steps then bring the aircraft to its level at 1800 ft a minute.
        start.altitudeFt = std::clamp(level + (random_.chance(0.5) ? 1.0 : -1.0) * random_.integer(4, 8) * 1000.0, 8000.0, 43000.0);
    }
    const Point entry = start.position;
    const double speed = start.speedKt;
    const Point exit = across * (offsetNm * metresPerNm) + along * (leaveRadiusNm * metresPerNm);
    for (int guard = 0; guard < secondsCap && gf_length(track.back().position - exit) > 200.0; ++guard) {
        const Point travelled = track.back().position - entry;
        // Ends the track once 80 nm are covered along the course, in case no sample falls within
        // 200 m of the exit point.
        if (travelled.x * along.x + travelled.y * along.y > 2.0 * leaveRadiusNm * metresPerNm) break;
        // Aims 10 nm beyond the exit, since the bearing to a point close by would swing and bend
        // the end of the track.
        lf_airStep(track, {exit + along * (10.0 * metresPerNm), speed, level, 1800.0, 1800.0}, "cruise");
    }
    return track;
}

bool FlightMaker::makeAirportFlight(FlightKind kind, double eventEpoch) {
    const auto aircraft = takeAircraft(true, false);
    if (!aircraft) return false;
    ScenarioFlight flight;
    flight.kind = kind;
    flight.aircraft = *aircraft;
    const StandSpot* stand = takeStand(flight.aircraft);
    // The aircraft taken above stays marked as used, although the flight is not made.
    if (stand == nullptr) return false;
    flight.stand = stand->name;
    const bool arrival = kind == FlightKind::arrival;
    // The airports must be set before the track is made, as both track methods read the bearing of
    // the far one.
    flight.origin = arrival ? routeAirport(flight.aircraft) : world_.code();
    flight.destination = arrival ? world_.code() : routeAirport(flight.aircraft);
    identify(flight);
    double eventTime = 0.0;
    flight.track = arrival ? arrivalTrack(flight, *stand, eventTime) : departureTrack(flight, *stand, eventTime);
    // Shifts the flight so that its event falls on the scheduled time: a touchdown at track second
    // 840 that is due at epoch 10000 gives a start at 9160.
    flight.startEpoch = eventEpoch - eventTime;
    scenario_.flights.push_back(std::move(flight));
    return true;
}

void FlightMaker::makeOverflight(double entryEpoch) {
    // About 15 in a hundred overflights are low ones by non-jets.
    const auto aircraft = takeAircraft(false, random_.chance(0.15));
    if (!aircraft) return;
    ScenarioFlight flight;
    flight.kind = FlightKind::overflight;
    flight.aircraft = *aircraft;
    identify(flight);
    double level = 0.0;
    flight.track = overflightTrack(flight.aircraft, level);
    const double course = flight.track.front().trackDeg;
    const bool airline = !flight.aircraft.airline.empty();
    const double range = flight.aircraft.category == SizeCategory::heavy ? 7000.0 : 1800.0;
    // The origin is sought behind the aircraft and the destination ahead of it, so that the route
    // fits the course. Without an airline both hold the text "null".
    flight.origin = airline ? airportToward(course + 180.0, range) : "null";
    flight.destination = airline ? airportToward(course, range) : "null";
    flight.startEpoch = entryEpoch;
    scenario_.flights.push_back(std::move(flight));
}

// Runs after the flights, which so have the first choice of aircraft and stands, and needs
// firstLiveEpoch to be set. It stops early when either runs out, so fewer than asked for may
// result.
void FlightMaker::makeParked() {
    for (int i = 0; i < options_.parked; ++i) {
        const auto aircraft = takeAircraft(true, false);
        if (!aircraft) return;
        const StandSpot* stand = takeStand(*aircraft);
        if (stand == nullptr) return;
        ParkedAircraft parked;
        parked.aircraft = *aircraft;
        parked.hexId = hexIdOf(aircraft->reg);
        parked.callsign = random_.chance(0.3) ? "null" : fmt::format("{}{}", aircraft->airline, random_.integer(1, 2999));
        parked.stand = stand->name;
        // Up to 3 m off the stand's point, as real positions scatter.
        parked.position = stand->position + gf_unitAt(random_.uniform(0.0, 360.0)) * random_.uniform(0.0, 3.0);
        const double age = random_.uniform(300.0, 5.0 * 3600.0);
        // Seen 5 minutes to 5 hours before the first live reply; half of the times are whole
        // seconds and half have hundredths, so a reader meets both forms.
        parked.seenEpoch = random_.chance(0.5) ? std::floor(scenario_.firstLiveEpoch - age)
                                               : std::round((scenario_.firstLiveEpoch - age) * 100.0) / 100.0;
        scenario_.parked.push_back(std::move(parked));
    }
}

// Times spread over a span with some jitter, at least `spacing` seconds apart; those that the
// spacing would push past the end of the span are left out.
std::vector<double> lf_schedule(ScenarioRandom& random, double from, double to, double perHour, double spacing) {
    // 40 an hour over 1800 s give 20 times in slots of 90 s. A rate or span below zero gives none.
    const int count = std::max(0, static_cast<int>(std::lround(perHour * (to - from) / 3600.0)));
    std::vector<double> times;
    if (count == 0) return times;
    const double step = (to - from) / count;
    for (int i = 0; i < count; ++i) {
        // The middle of the slot, moved by up to 0.3 of its length either way, so that the times
        // keep their order before the spacing is applied.
        double time = from + (i + 0.5) * step + random.uniform(-0.3, 0.3) * step;
        if (!times.empty()) time = std::max(time, times.back() + spacing);
        if (time > to) continue;
        times.push_back(std::floor(time));
    }
    return times;
}

Scenario FlightMaker::make() {
    double first = options_.firstLiveEpoch;
    // A start that is not given, zero or less, becomes the present time in whole seconds.
    if (first <= 0.0) {
        first = std::floor(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    }
    scenario_.firstLiveEpoch = first;
    const double interval = options_.intervalMs / 1000.0;
    // 10 minutes at an interval of 8000 ms make 75 replies; an interval longer than the scenario
    // still gives one.
    scenario_.liveReplies = std::max(1, static_cast<int>(options_.minutes * 60.0 / interval));
    const double end = first + options_.minutes * 60.0;

    // Landings reach from 10 minutes before the first reply, whose aircraft may still be taxiing,
    // to 7 minutes after the end, whose aircraft are already on approach. The first one that finds
    // no aircraft or stand ends the list.
    for (const double landing : lf_schedule(random_, first - 600.0, end + 420.0, options_.arrivalsPerHour, 90.0)) {
        if (!makeAirportFlight(FlightKind::arrival, landing)) break;
    }
    // Departures reach 15 minutes past the end, because their track begins with the wait at the
    // stand, the push-back and the taxi, which can be seen well before the roll.
    for (const double takeoff : lf_schedule(random_, first - 300.0, end + 900.0, options_.departuresPerHour, 90.0)) {
        if (!makeAirportFlight(FlightKind::departure, takeoff)) break;
    }
    // More copies of the fleet allow denser traffic: with two copies the overflights may enter 5 s
    // apart. The number of copies is checked to be at least 1 before this runs.
    const double overflightSpacing = 10.0 / options_.copies;
    for (const double entry : lf_schedule(random_, first - 720.0, end, options_.overflightsPerHour, overflightSpacing))
        makeOverflight(entry);
    makeParked();

    // Only what can be seen between the oldest buffered snapshot and the last live reply.
    const double seenFrom = first - interval - 24.0 - 3.0;
    std::erase_if(scenario_.flights, [&](const ScenarioFlight& f) { return f.endEpoch() < seenFrom || f.startEpoch > end; });
    return scenario_;
}

// ---------------------------------------------------------------- records

double lf_round(double value, double step) { return std::round(value / step) * step; }
double lf_tenths(double value) { return std::round(value * 10.0) / 10.0; }

// A small hash of two numbers in [0, 1), for the data ages (independent of the flights' random).
double lf_hash01(uint32_t a, uint32_t b) {
    uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    // The low 24 bits divided by 2^24, which a double holds exactly and which stays below 1.
    return (h & 0xffffff) / 16777216.0;
}

// Gives JSON null when the field is not present. The value is worked out by the caller in either
// case.
nlohmann::json lf_nullable(bool present, nlohmann::json value) { return present ? std::move(value) : nlohmann::json(); }

}  // namespace

// Relies on sample i lying at track second i, which each motion helper keeps by adding exactly one
// second. Times before the start or after the last sample give nothing, and the flight is then
// missing from that reply.
std::optional<MotionSample> ScenarioFlight::at(double epoch) const {
    if (track.empty()) return std::nullopt;
    const double t = epoch - startEpoch;
    if (t < 0.0 || t > track.back().time) return std::nullopt;
    const auto index = static_cast<std::size_t>(std::floor(t));
    if (index + 1 >= track.size()) return track.back();
    const MotionSample& a = track[index];
    const MotionSample& b = track[index + 1];
    const double f = t - a.time;
    // Phase, headings, bank, vertical rate and ground flag come from the nearer sample, because a
    // phase has no middle and the mean of 359 and 1 degrees would point south. Position, altitude
    // and speed are interpolated: at 12.3 s they lie three tenths of the way from sample 12 to 13.
    MotionSample sample = f < 0.5 ? a : b;
    sample.time = t;
    sample.position = a.position + (b.position - a.position) * f;
    sample.altitudeFt = a.altitudeFt + (b.altitudeFt - a.altitudeFt) * f;
    sample.speedKt = a.speedKt + (b.speedKt - a.speedKt) * f;
    return sample;
}

std::string gf_copyRegistration(const std::string& reg, int copy) {
    // The first copy keeps the registration and the second gets a 2 appended: G-ABCD2.
    return copy == 0 ? reg : fmt::format("{}{}", reg, copy + 1);
}

Scenario gf_makeScenario(const ScenarioWorld& world, const ScenarioOptions& options) {
    // Checked before anything is made, since the maker divides by the interval and by the number
    // of copies.
    if (options.minutes < 1 || options.intervalMs < 100 || options.parked < 0) {
        throw std::invalid_argument("a scenario needs at least a minute, an interval of 100 ms or more and no negative count");
    }
    // Written as a negated range so that NaN is refused too.
    if (!(options.qnh >= 900.0 && options.qnh <= 1100.0)) {
        throw std::invalid_argument(fmt::format("the QNH lies between 900 and 1100 hPa, not {}", options.qnh));
    }
    if (options.copies < 1 || options.copies > maxCopies) {
        throw std::invalid_argument(fmt::format("the fleet is taken 1 to {} times, not {}", maxCopies, options.copies));
    }
    return FlightMaker(world, options).make();
}

// Builds one record as an array in which the index alone tells what a value is. An entry must
// never be left out or moved: what is not known goes in as null, and the data time must stay at
// index 10 and the position time at 47, where the reply tools look for them.
nlohmann::json gf_trafficRecord(const ScenarioWorld& world, const ScenarioFlight& flight, const MotionSample& sample,
                                double dataTime, double qnh) {
    const bool air = !sample.onGround;
    const bool mlat = flight.source.ends_with("mlat");
    // Sparse and mlat flights lack the values that come from the aircraft's own systems, such as
    // bank, headings and selected altitude.
    const bool full = !flight.sparse && !mlat;
    // As the service sends them: a surface position with altitude 0 and its ground flag (index
    // 14), an airborne one with the transponder's pressure altitude in 25 ft steps.
    const double pressureAltitude = air ? lf_round(qdr::gf_pressureAltitudeFt(sample.altitudeFt, qnh), 25.0) : 0.0;
    const double tas = std::round(sample.speedKt);
    // The standard atmosphere in kelvin: 288.15 at sea level, about 2 degrees less for each 1000
    // ft, and constant from 216.65 on.
    const double temperature = std::max(216.65, 288.15 - 0.0019812 * sample.altitudeFt);
    // 661.47 kt is the speed of sound at sea level and falls with the root of the temperature. At
    // 216.65 K it is about 574 kt, so 450 kt make Mach 0.785.
    const double mach = sample.speedKt / (661.47 * std::sqrt(temperature / 288.15));
    // A rough rule of 2 per cent for each 1000 ft: 250 kt at 10000 ft read as 208.
    const double ias = tas / (1.0 + sample.altitudeFt / 1000.0 * 0.02);
    // An arrival has the level before its glide path selected, the others the altitude their track
    // ends at, to the nearest thousand feet.
    const double selected = flight.kind == FlightKind::arrival ? world.elevationFt() + 3000.0 : lf_round(flight.track.back().altitudeFt, 1000.0);
    const bool stationary = sample.speedKt < 0.5 && !air;
    // The position is 0.1 to 0.5 s older than the data time. The offset comes from the hash, so
    // writing the same scenario again gives the same values.
    const double positionTime = std::round((dataTime - 0.1 - lf_hash01(flight.hexId, static_cast<uint32_t>(dataTime)) * 0.4) * 100.0) / 100.0;
    const std::string hex = fmt::format("{:06x}", flight.hexId);
    const std::string callsign = flight.callsign;
    return nlohmann::json::array({
        hex,
        std::round(world.frame().toLatLon(sample.position).lat * 1e6) / 1e6,
        std::round(world.frame().toLatLon(sample.position).lon * 1e6) / 1e6,
        stationary ? 0.0 : lf_tenths(sample.trackDeg),
        pressureAltitude,
        lf_tenths(sample.speedKt),
        lf_nullable(!flight.sparse, flight.squawk),
        flight.feeder,
        flight.aircraft.type,
        flight.aircraft.reg,
        dataTime,
        flight.origin.empty() ? "null" : flight.origin,
        flight.destination.empty() ? "null" : flight.destination,
        callsign,
        air ? 0 : 1,
        lf_round(sample.verticalRateFpm, 64.0),
        flight.aircraft.airline.empty() ? nlohmann::json() : nlohmann::json(callsign),
        flight.source,
        lf_nullable(air && !flight.sparse, lf_round(sample.altitudeFt + 150.0, 25.0)),
        pressureAltitude,
        lf_nullable(air && full, tas),
        lf_nullable(air && full, std::round(mach * 1000.0) / 1000.0),
        0.0,
        lf_nullable(full, air ? lf_tenths(sample.bankDeg) : 0.0),
        lf_nullable(full, lf_tenths(std::fmod(sample.headingDeg + magneticVariation, 360.0))),
        lf_nullable(full, lf_tenths(sample.headingDeg)),
        lf_nullable(air && full, std::round(sample.trackDeg)),
        -0.03,
        lf_emitterCategory(flight.aircraft.category),
        lf_nullable(full, sample.altitudeFt < 6000.0 ? std::round(qnh * 10.0) / 10.0 : 1013.2),
        lf_nullable(air && full, selected),
        nullptr,
        nullptr,
        lf_nullable(air && full, 8.0),
        lf_nullable(air && full, std::round(15.0 - 1.98 * sample.altitudeFt / 1000.0)),
        lf_nullable(air && full, std::round(ias)),
        lf_nullable(air && full, 240),
        lf_nullable(air && full, "tcas"),
        8,
        186,
        2,
        9,
        2,
        0.1,
        std::round((-10.0 - 20.0 * lf_hash01(flight.hexId, 7u)) * 10.0) / 10.0,
        -2.5,
        0,
        positionTime,
    });
}

void gf_writeScenario(const ScenarioWorld& world, const Scenario& scenario, const ScenarioOptions& options,
                      const std::filesystem::path& folder) {
    const double interval = options.intervalMs / 1000.0;
    // All flights in the air or on the ground at a time, keyed by hex id. The number only feeds
    // the hash, so that each flight's data age differs from one snapshot to the next.
    const auto snapshot = [&](double time, uint32_t number) {
        nlohmann::json data = nlohmann::json::object();
        for (const auto& flight : scenario.flights) {
            const double age = 0.2 + 1.5 * lf_hash01(flight.hexId, number);  // less than an interval: times only grow
            const double dataTime = std::round((time - age) * 100.0) / 100.0;
            // The track is sampled at the data time, not at the reply's time, so that position and
            // time stamp belong together.
            if (const auto sample = flight.at(dataTime)) {
                data[fmt::format("{:06x}", flight.hexId)] = gf_trafficRecord(world, flight, *sample, dataTime, options.qnh);
            }
        }
        return data;
    };

    // The buffered start: buffer_0 is the newest snapshot, buffer_4 the oldest, 6 s apart.
    const double bufferedTime = scenario.firstLiveEpoch - interval;
    nlohmann::json buffers = nlohmann::json::object();
    // The numbers from 1000000 on give the buffered snapshots other ages than the first live ones,
    // which count from 0.
    for (uint32_t k = 0; k < 5; ++k) buffers[fmt::format("buffer_{}", k)] = snapshot(bufferedTime - 6.0 * k, 1000000u + k);
    gf_writeReply(folder, ReplyKind::buffered, 1, {{"status", 200}, {"rrl", options.intervalMs}, {"data", buffers}});

    for (int i = 0; i < scenario.liveReplies; ++i) {
        const double time = scenario.firstLiveEpoch + i * interval;
        // Files count from 1. The replies are played in the order of their names, so the number
        // must grow with the time.
        gf_writeReply(folder, ReplyKind::live, static_cast<std::size_t>(i + 1),
                      {{"status", 200}, {"rrl", options.intervalMs}, {"server", "local"},
                       {"data", snapshot(time, static_cast<uint32_t>(i))}, {"dataepoch", static_cast<int64_t>(time)}});
    }

    nlohmann::json parked = nlohmann::json::object();
    for (const auto& aircraft : scenario.parked) {
        const auto position = world.frame().toLatLon(aircraft.position);
        // Here too the index tells the meaning: position at 0 and 1 and the time last seen at 5,
        // where the reply tools expect them.
        parked[fmt::format("{:06x}", aircraft.hexId)] = nlohmann::json::array(
            {std::round(position.lat * 1e6) / 1e6, std::round(position.lon * 1e6) / 1e6,
             fmt::format("{}_{}", world.code(), aircraft.stand), aircraft.aircraft.type, aircraft.aircraft.reg,
             aircraft.seenEpoch, aircraft.callsign});
    }
    gf_writeReply(folder, ReplyKind::parked, 1, {{"status", 200}, {"rrl", options.intervalMs}, {"data", parked}});

    // METARs are issued at 20 and 50 minutes past the hour.
    std::time_t seconds = static_cast<std::time_t>(scenario.firstLiveEpoch);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Goes back to the last issue time: at minute 37, (37 + 40) % 30 = 17 minutes back to 20; at
    // minute 10, 20 minutes back to 50 of the hour before.
    seconds -= ((utc.tm_min + 40) % 30) * 60 + utc.tm_sec;
    // Split up again, because going back may have crossed into the previous hour or day.
    gmtime_r(&seconds, &utc);
    // The report carries whole hectopascals; the SLP value below keeps the decimals.
    const int qnh = static_cast<int>(std::lround(options.qnh));
    const std::string metar = fmt::format("{} {:02}{:02}{:02}Z 24008KT 9999 FEW030 16/09 Q{} NOSIG", world.code(),
                                          utc.tm_mday, utc.tm_hour, utc.tm_min, qnh);
    gf_writeReply(folder, ReplyKind::weather, 1,
                  {{"status", 200}, {"wrrl", options.intervalMs}, {"message", "OK"},
                   {"data", {{"QNH", qnh}, {"METAR", metar}, {"locWX", {{"SLP", options.qnh}, {"T", 16.0}, {"WDIR", 240}, {"WSPD", 8}}}}}});
    // The nearest station is the airport itself, at distance and bearing 0, so both weather
    // replies carry the same METAR.
    gf_writeReply(folder, ReplyKind::nearestmetar, 1,
                  {{"status", 200}, {"message", "OK"},
                   {"data", nlohmann::json::array({{{"ICAO", world.code()}, {"Dist", 0.0}, {"BrgTo", 0.0}, {"METAR", metar}}})}});
}

}  // namespace hmor::tools
