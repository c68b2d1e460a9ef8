#pragma once
// The working state of a live aircraft's motion: rates per tick, segment timing, flare,
// touchdown and take-off stages. The motion (live update, flight and ground motion) owns these
// fields and adds its own; the rest of the engine touches only the few named in its comments.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace qdr {

// The straight leg a taxiing aircraft is on, as its received positions show it: the positions
// in metres along and across the course of the leg's first position, from that position.
struct TaxiLegPoint {
    int64_t playTick = 0;
    double along = 0.0;
    double across = 0.0;
};
struct TaxiLeg {
    double originLat = 0.0;
    double originLon = 0.0;
    double frameCourse = 0.0;  // radians
    double courseNorth = 0.0;  // sums of the courses received, as unit vectors
    double courseEast = 0.0;
    int32_t courses = 0;
    double lastSpeedKt = 0.0;
    int32_t dropped = 0;  // positions dropped in a row as noise
    std::vector<TaxiLegPoint> points;
    // The straight leg before this one, when it had a line: its last position's place on the line,
    // the line's course (radians) and that position's play tick; and the play tick of the entry
    // at the corner where the two lines meet (0: none yet).
    bool previousKnown = false;
    double previousLat = 0.0;
    double previousLon = 0.0;
    double previousCourse = 0.0;
    int64_t previousLastTick = 0;
    int64_t cornerTick = 0;
};

// A parked aircraft's received positions, in metres north and east of its stand: the last ones,
// whose middle shows where the data has it standing, and the run of those beyond the noise of
// that place, with the place and the reach of the noise (metres) as they were when the run
// began.
struct StandFix {
    int64_t playTick = 0;
    double north = 0.0;
    double east = 0.0;
    double speedKt = 0.0;  // as received
    bool airborne = false;
};
struct StandWatch {
    std::vector<StandFix> recent;
    std::vector<StandFix> away;
    StandFix standing;
    double noiseM = 0.0;
    void clear() {
        recent.clear();
        away.clear();
    }
};

// An airborne altitude as received, with the vertical rate sent with it.
struct ReceivedAltitude {
    int64_t playTick = 0;
    double altitudeFt = 0.0;
    double verticalRateFpm = 0.0;
};

// An airborne position as it was received, before the stream's checks moved or dropped it.
struct ReceivedFix {
    double latitude = 0.0;
    double longitude = 0.0;
    int64_t playTick = 0;
    double courseDeg = 0.0;
};

// What an aircraft's data showed on the ground: whether its records carry the service's surface
// flag, and the altitudes its records on the ground read (barometric after the QNH correction, or
// FLARM's own), in a ring whose newest is at next - 1. A lift-off shows against these readings,
// whatever field they lie at.
struct GroundWatch {
    bool flagSeen = false;
    std::array<double, 9> readings{};
    int32_t readingCount = 0;
    int32_t next = 0;
    // The coding of its altitudes: of its last altitudes read (up to four) that differed from the
    // one before, how many, and how many of them in a row were multiples of 100 ft; and the last
    // altitude read (NaN: none yet).
    int32_t codedCount = 0;
    int32_t coarseRun = 0;
    double lastCodedFt = std::numeric_limits<double>::quiet_NaN();
    // Records of its data in the air since the last that reported a sink (none yet: many).
    int32_t sinceSinking = 1000;
    // A rotorcraft's last record in the air read within a step of its field while it still sank.
    bool sankNearTheField = false;
};

struct MotionState {
    // Per-tick increments of the shown position and attitude.
    double latRate = 0.0;
    double lonRate = 0.0;
    double pitchRate = 0.0;  // set at touchdown towards the ground pitch
    double bankRate = 0.0;   // set at touchdown towards level
    double headingRate = 0.0;
    double altRate = 0.0;  // feet per tick; 0 once on the ground
    double targetHeading = 0.0;
    std::optional<double> storedHeading;  // the heading the motion holds, when it has one
    double groundHeading = 0.0;           // the heading on the ground

    // The taxi curve: start and the two further control points in local metres; NaN = no curve.
    double curveStartLat = 0.0;
    double curveStartLon = 0.0;
    double curveNorth = std::numeric_limits<double>::quiet_NaN();  // the middle control point
    double curveEast = std::numeric_limits<double>::quiet_NaN();
    double curveEndNorth = 0.0;
    double curveEndEast = 0.0;
    double curveParam = 0.0;
    double curveStepM = 0.0;  // metres along the curve per tick
    double curveAngleDeg = 0.0;  // the turn the curve makes

    // The segment in progress.
    double segmentVerticalRateFpm = 0.0;
    double segmentSpeedKt = 0.0;
    int32_t lagTicks = 1000;   // how far the motion may lag behind a received position
    int32_t leadTicks = 1000;  // and how far it may run ahead of it

    // Height above ground as the simulator last reported it (feet).
    double agl = 2500.0;

    // Landing and take-off.
    int32_t flareStage = 0;        // 0 = no flare
    int32_t takeOffCountdown = 1;  // ticks; 2 or more while a take-off run counts down
    bool approach = false;
    bool departing = false;  // from the take-off roll until the climb passes the category's height
    bool landed = false;
    bool landingRoll = false;
    // Down from the air (a touchdown), until the aircraft has stood or is pushed back: its roll-out,
    // turn-off and taxi-in start no take-off run; only data that leave the ground again do.
    bool arriving = false;
    // The play tick of a record of the landing's data that stood on the ground, until the aircraft
    // leaves the ground again: what the data show after it is a taxi or a take-off run, no longer
    // the roll-out, even where that record itself was dropped or fitted away on the way.
    std::optional<int64_t> dataStoodTick;
    bool noseLowering = false;
    bool goAroundDone = false;
    bool departurePending = false;  // set when the aircraft starts to leave its stand
    bool towed = false;
    double touchdownHeading = 0.0;

    // The final descent the data show near the ground: its altitude at a play tick and its
    // feet per tick, and the positions of the approach already flown that it is fitted to too.
    struct DescentPoint {
        int64_t playTick = 0;
        double altitudeFt = 0.0;
    };
    std::array<DescentPoint, 16> descentPoints{};
    int32_t descentPointCount = 0;
    bool finalDescentKnown = false;
    int64_t finalDescentTick = 0;
    double finalDescentAltitudeFt = 0.0;
    double finalDescentFtPerTick = 0.0;

    // The level the data hold on an approach, and since when (play tick).
    double levelAltitudeFt = 0.0;
    int64_t levelSinceTick = 0;

    // The field of the approach, known from its start: the park airport or another airport of
    // the airports database that the data lead to.
    bool fieldKnown = false;
    double fieldLat = 0.0;
    double fieldLon = 0.0;
    double fieldElevationFt = 0.0;

    // The elevation the flare measures from (the approach's field, else the park airport),
    // taken once at the first flare check.
    double flareElevationFt = 0.0;
    bool flareElevationKnown = false;

    // The noise of the received airborne positions: the last two as received, and the sideways
    // offsets (metres) of the middle one of three received on a straight course, newest last.
    std::array<ReceivedFix, 2> receivedFixes{};
    int32_t receivedFixCount = 0;
    std::array<double, 15> straightOffsetsM{};
    int32_t straightOffsetCount = 0;
    // How far the received altitudes swing: the offsets (feet) of the middle one of three from
    // the line of the other two, newest last.
    std::array<double, 9> altitudeOffsetsFt{};
    int32_t altitudeOffsetCount = 0;
    bool altitudesSwing = false;
    // The airborne altitudes received lately (the stream drops those the aircraft has passed):
    // the trend of swinging altitudes is taken from them. The next one goes at next.
    std::array<ReceivedAltitude, 48> receivedAltitudes{};
    std::size_t receivedAltitudeNext = 0;
    std::size_t receivedAltitudeKept = 0;

    // Ground turns: the heading difference to the target (degrees) and whether the aircraft
    // turns in place towards it.
    double headingDiffDeg = 0.0;
    bool turnInPlace = false;

    // Push-back: the stage (2 along the straight part, 1 in the turn), the turn side the data
    // showed, and the end point of a turn to the right.
    int32_t pushBackStage = 0;
    bool turnKnown = false;
    bool turnRight = false;
    double rightTurnEndLat = 0.0;
    double rightTurnEndLon = 0.0;
    // The position for which a stand was last searched.
    double standTriedLat = std::numeric_limits<double>::quiet_NaN();
    double standTriedLon = std::numeric_limits<double>::quiet_NaN();
    // At the stand: the first and the last distance of the data from it (nm; 0 = none kept yet)
    // and the outward moves counted.
    double firstStandDistNm = 0.0;
    double lastStandDistNm = 0.0;
    int32_t outwardMoves = 0;
    // Parked: its received positions.
    StandWatch standWatch;
    // Its positions on the ground jump (multilateration, or a watch that saw them scatter wide):
    // neither their speeds nor two fast ones make a take-off run.
    bool jumpingGroundData = false;
    // After the push-back: the last distance of the data from the aircraft (nm).
    double lastDistAfterPushBackNm = 900.0;
    // Taxiing: the leg its received positions are fitted to.
    TaxiLeg taxiLeg;
    // Its data on the ground, against which a lift-off shows.
    GroundWatch groundWatch;

    // Dead-reckoning steps made since the data ran out.
    int32_t deadReckonSteps = 0;
    // Its object was found later than expected: it flies back to its data a little faster.
    bool catchingUp = false;

    // The configuration last sent; -1 while not known (a new object, or set by another part).
    int8_t gearDown = -1;
    int8_t spoilersOut = -1;
    int8_t cabinLights = -1;
    int8_t controlDataOut = -1;  // spoiler handle and throttle levers of the landing roll
    int16_t lightsMask = -1;     // bit n: light n of AcLights in event order
    bool cruiseConfigSet = false;
    bool lowAltitudeLightsSet = false;

    bool hasCurve() const { return !std::isnan(curveNorth) && !std::isnan(curveEast); }
    void clearCurve() {
        curveNorth = std::numeric_limits<double>::quiet_NaN();
        curveEast = std::numeric_limits<double>::quiet_NaN();
        curveParam = 0.0;
    }
};

}  // namespace qdr
