// The whole program on this machine for a minute of real time: the sample world set up
// afresh, the local service playing a scenario, hmor against the emulated simulator, ended
// through the close request. The log and the track file must show the login, traffic turned
// into AI aircraft with the sample world's liveries, an arrival reaching its stand, a departure
// pushing back or taking off, static aircraft at the airport's stands, aircraft created in the
// air that move on from where they appear without a jump, and a clean close-down.
// The world's weather has a high QNH, at which the service's surface positions (altitude 0)
// would lie well above the airport if they were read as pressure altitudes: no aircraft that
// stays on the ground in the scenario may leave it. CTest runs it with HMOR_WHOLE_RUN set (a
// test of its own); elsewhere it is skipped.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/tools/sample_world_fixture.h"
#include "tools/scenario.h"
#include "tools/track_map.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;
using tools::Phase;

constexpr double runMinutes = 1.0;
constexpr int scenarioMinutes = 3;
constexpr double firstLiveEpoch = 1.8e9;
// 0 ft read as a pressure altitude at this QNH is some 230 ft above the sample airport.
constexpr int runQnh = 1025;
// The most an aircraft on the ground may stand above the field: its centre of gravity.
constexpr double groundHeightFt = 50.0;

// Data time (seconds after the first live reply) of the first sample that `pick` accepts.
template <typename Pick>
std::optional<double> lf_firstTime(const tools::ScenarioFlight& flight, double firstLive, Pick pick) {
    for (std::size_t i = 1; i < flight.track.size(); ++i)
        if (pick(flight.track[i - 1], flight.track[i])) return flight.startEpoch + flight.track[i].time - firstLive;
    return std::nullopt;
}

// A scenario whose first minute holds what the run must show. The first live reply is fetched
// some 8 s after the start. The buffered history before it (24 s of data) is played from the
// start of the main loop, and live aircraft are played 30 s behind their data, so a run of 60 s
// shows the data times of about -24 to +22 s around that first reply. The program's own motion
// to a stand ends a little later than the data's, and a loaded machine starts later. So: an
// arrival that stops at its stand 8 s before to 8 s after the first live reply (it is seen
// taxiing in) and a departure that pushes back 12 s before to 10 s after it or lifts off 4 s
// before to 12 s after it. The generator makes the same flights for a seed whatever the start
// time, so the seed found here is the seed of the run.
uint32_t lf_seedForAMinute() {
    tools::ScenarioOptions options;
    options.minutes = scenarioMinutes;
    options.firstLiveEpoch = firstLiveEpoch;
    options.qnh = runQnh;
    const auto phaseStarts = [&](const tools::ScenarioFlight& flight, const char* phase) {
        return lf_firstTime(flight, options.firstLiveEpoch,
                            [&](const auto& a, const auto& b) { return a.phase != phase && b.phase == phase; });
    };
    const auto within = [](std::optional<double> time, double from, double to) { return time && *time >= from && *time <= to; };
    for (uint32_t seed = 1; seed < 1000; ++seed) {
        options.seed = seed;
        bool arrival = false, departure = false;
        for (const auto& flight : tools::gf_makeScenario(sampleWorld(), options).flights) {
            if (flight.kind == tools::FlightKind::arrival) arrival = arrival || within(phaseStarts(flight, "parked"), -8.0, 8.0);
            if (flight.kind != tools::FlightKind::departure) continue;
            const auto liftOff = lf_firstTime(flight, options.firstLiveEpoch,
                                              [](const auto& a, const auto& b) { return a.onGround && !b.onGround; });
            departure = departure || within(liftOff, -4.0, 12.0) || within(phaseStarts(flight, "pushback"), -12.0, 10.0);
        }
        if (arrival && departure) return seed;
    }
    ADD_FAILURE() << "no seed gives an arrival and a departure in the first minute";
    return 1;
}

std::vector<std::string> lf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int lf_count(const std::vector<std::string>& lines, const std::regex& pattern) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, pattern); }));
}

std::set<std::string> lf_sampleTitles() {
    std::set<std::string> titles;
    for (const auto& line : lf_lines(readFile(sourcePath("tools/sample_world/liveries.txt")))) {
        if (line.empty() || line[0] == '#') continue;
        const auto fields = tools::gf_csvFields(std::regex_replace(line, std::regex(";"), ","));
        if (fields.size() >= 3) titles.insert(fields[2]);
    }
    return titles;
}

double lf_metres(const tools::TrackPoint& a, double lat, double lon) {
    const tools::LocalFrame frame({a.latitude, a.longitude});
    return tools::gf_length(frame.toLocal({lat, lon}));
}

// The nearest stand of the sample airport to a point, in metres.
double lf_standDistance(const tools::TrackPoint& point) {
    double nearest = 1e9;
    for (const auto& stand : sampleWorld().stands()) {
        const auto at = sampleWorld().frame().toLatLon(stand.position);
        nearest = std::min(nearest, lf_metres(point, at.lat, at.lon));
    }
    return nearest;
}

// It pushes back from a stand, or rolls down the runway and climbs away.
bool lf_departs(const tools::ObjectTrack& track) {
    bool rolled = false;
    for (std::size_t i = 1; i < track.points.size(); ++i) {
        const auto& a = track.points[i - 1];
        const auto& b = track.points[i];
        const Phase phase = tools::gf_phaseBetween(a, b);
        if (phase == Phase::pushback && lf_standDistance(track.points.front()) < 40.0) return true;
        if (phase == Phase::runway) rolled = true;
        if (rolled && !b.onGround && b.altitudeFt > a.altitudeFt) return true;
    }
    return false;
}

// It moves on the ground and stops at a stand.
bool lf_taxisToAStand(const tools::ObjectTrack& track) {
    const auto& p = track.points;
    if (p.size() < 4) return false;
    const bool taxied = std::any_of(p.begin() + 1, p.end(), [&](const tools::TrackPoint& b) {
        const auto& a = *(&b - 1);
        return a.onGround && b.onGround && tools::gf_phaseBetween(a, b) == Phase::taxi;
    });
    const auto& last = p.back();
    const auto& before = p[p.size() - 3];
    return taxied && last.onGround && lf_metres(before, last.latitude, last.longitude) < 1.0 && lf_standDistance(last) < 40.0;
}

bool lf_standsStill(const tools::ObjectTrack& track) {
    const auto& first = track.points.front();
    return std::all_of(track.points.begin(), track.points.end(), [&](const tools::TrackPoint& p) {
        return p.onGround && lf_metres(first, p.latitude, p.longitude) < 1.0;
    });
}

// The callsigns of the flights that stay on the ground in every record a run of the minute can
// be given: the buffered history starts 29 s before the first live reply and a minute holds at
// most 30 live replies (a loaded machine gets fewer). The generator makes the same flights for
// a seed whatever the start time.
std::set<std::string> lf_groundFlights(uint32_t seed) {
    tools::ScenarioOptions options;
    options.minutes = scenarioMinutes;
    options.firstLiveEpoch = firstLiveEpoch;
    options.qnh = runQnh;
    options.seed = seed;
    const double from = firstLiveEpoch - 40.0;
    const double to = firstLiveEpoch + runMinutes * 60.0 + 30.0;
    std::set<std::string> callsigns;
    for (const auto& flight : tools::gf_makeScenario(sampleWorld(), options).flights) {
        const bool seen = flight.startEpoch <= to && flight.endEpoch() >= from;
        const bool flies = std::any_of(flight.track.begin(), flight.track.end(), [&](const tools::MotionSample& sample) {
            const double time = flight.startEpoch + sample.time;
            return !sample.onGround && time >= from && time <= to;
        });
        if (seen && !flies) callsigns.insert(flight.callsign);
    }
    return callsigns;
}

// An aircraft created in the air appears where it flies: no row of its track in the air moves it
// faster than 1.6 times its median speed there (rows a second or more apart). Its largest such
// step and its median, in metres per second, or nothing for a track created on the ground.
struct AirSteps {
    double medianMps = 0.0;
    double largestMps = 0.0;
    double largestAfterS = 0.0;  // seconds after the creation
};
std::optional<AirSteps> lf_airSteps(const tools::ObjectTrack& track) {
    const auto& p = track.points;
    if (p.empty() || p.front().onGround) return std::nullopt;
    std::vector<std::pair<double, double>> speeds;  // metres per second, seconds after the creation
    for (std::size_t i = 1; i < p.size(); ++i) {
        const double seconds = p[i].time - p[i - 1].time;
        if (p[i - 1].onGround || p[i].onGround || seconds <= 0.0) continue;
        speeds.emplace_back(lf_metres(p[i - 1], p[i].latitude, p[i].longitude) / seconds, p[i].time - p.front().time);
    }
    if (speeds.size() < 5) return std::nullopt;
    AirSteps steps;
    std::vector<double> sorted;
    for (const auto& [mps, after] : speeds) sorted.push_back(mps);
    std::sort(sorted.begin(), sorted.end());
    steps.medianMps = sorted[sorted.size() / 2];
    const auto largest = std::max_element(speeds.begin(), speeds.end());
    steps.largestMps = largest->first;
    steps.largestAfterS = largest->second;
    return steps;
}

// The highest point of a track above the field, in feet.
double lf_highestAboveField(const tools::ObjectTrack& track) {
    double highest = -1e9;
    for (const auto& point : track.points) highest = std::max(highest, point.altitudeFt - sampleWorld().elevationFt());
    return highest;
}

TEST(SampleWorldRun, AMinuteOfTheWholeProgram) {
    if (std::getenv("HMOR_WHOLE_RUN") == nullptr) GTEST_SKIP() << "runs as the test SampleWorldRun only (HMOR_WHOLE_RUN)";
    const uint32_t seed = lf_seedForAMinute();
    TempDir dir;
    const fs::path world = dir / "world";
    const fs::path program = fs::path(HMOR_BUILD_DIR) / "program";
    // The emulated simulator creates each object a second after it was asked (the sample world's
    // 1 to 20 s at random would move the minute's flights out of this minute).
    const std::string command =
        fmt::format("bash '{}' --build '{}' --world '{}' --fresh --minutes {} "
                    "--setup '--minutes {} --seed {} --qnh {} --creation-delay 1' > '{}' 2>&1",
                    sourcePath("scripts/run_sample_world.sh").string(), HMOR_BUILD_DIR, world.string(), runMinutes,
                    scenarioMinutes, seed, runQnh, (dir / "run.out").string());
    const int status = std::system(command.c_str());
    const std::string output = readFile(dir / "run.out");
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;

    // The log: login, traffic, aircraft with liveries, the parking, the close-down.
    const std::string log = readFile(program / "Log.txt");
    const auto lines = lf_lines(log);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + log);
    EXPECT_EQ(lf_count(lines, std::regex("^MSFS 2020 .* connected$")), 1);
    EXPECT_EQ(lf_count(lines, std::regex("^Authenticated at RT server 'local'$")), 1);
    EXPECT_EQ(lf_count(lines, std::regex("^ +Traffic Reader connected$")), 1);
    EXPECT_EQ(lf_count(lines, std::regex("^The park airport is EGLL \\(LHR\\)$")), 1);
    // Live aircraft, with their route, and static ones (callsign with "*"), each with its livery.
    EXPECT_GE(lf_count(lines, std::regex("^ {10}[A-Z0-9-]+ +[A-Z0-9-]+ +[A-Z0-9]{4}->[A-Z0-9]{4} [A-Z]{3} [A-Z0-9]{4} =\\d= Sample ")), 3);
    EXPECT_GE(lf_count(lines, std::regex("^ {10}[A-Z0-9-]+\\* +[A-Z0-9-]+ +[A-Z]{3} [A-Z0-9]{4} =\\d= Sample ")), 10);
    EXPECT_GE(lf_count(lines, std::regex("^[0-9A-Z]+ *: [A-Z0-9-]+\\* +parked$")), 10);
    EXPECT_GE(lf_count(lines, std::regex("^[0-9A-Z]+ *: [A-Z0-9]+ +arrived at stand$")), 1);
    EXPECT_EQ(lf_count(lines, std::regex("^Exiting: USER CLOSED SIM$")), 1);
    EXPECT_EQ(lf_count(lines, std::regex("^\\d+ AI aircraft removed from the simulator$")), 1);
    EXPECT_EQ(lf_count(lines, std::regex("^Logout successful RT server 'local'$")), 1);
    // No warning or error line.
    EXPECT_EQ(lf_count(lines, std::regex("^==> ")), 0);

    // The track file: every object wears a livery of the sample world; an arrival taxis to its
    // stand, a departure leaves its stand or climbs away, static aircraft stand on stands.
    const auto tracks = tools::gf_readTrackFile(world / "tracks.csv");
    const auto titles = lf_sampleTitles();
    int arrivals = 0, departures = 0, statics = 0;
    for (const auto& track : tracks) {
        EXPECT_TRUE(titles.contains(track.title)) << track.title;
        arrivals += lf_taxisToAStand(track);
        departures += lf_departs(track);
        statics += lf_standsStill(track) && lf_standDistance(track.points.front()) < 10.0;
    }
    EXPECT_GE(arrivals, 1);
    EXPECT_GE(departures, 1);
    EXPECT_GE(statics, 10);

    // What stays on the ground in the scenario, and every static aircraft, stays on the ground.
    const auto groundFlights = lf_groundFlights(seed);
    int onTheGround = 0;
    for (const auto& track : tracks) {
        const bool staticAircraft = track.atcId.ends_with('*');
        if (!staticAircraft && !groundFlights.contains(track.atcId)) continue;
        onTheGround += staticAircraft ? 0 : 1;
        EXPECT_LE(lf_highestAboveField(track), groundHeightFt) << track.atcId << " stays on the ground in the scenario";
    }
    EXPECT_GE(onTheGround, 1) << "no live aircraft that stays on the ground";

    // What is created in the air appears where it flies: no jump once the program moves it.
    int createdInTheAir = 0;
    for (const auto& track : tracks) {
        const auto steps = lf_airSteps(track);
        if (!steps) continue;
        ++createdInTheAir;
        EXPECT_LE(steps->largestMps, 1.6 * steps->medianMps)
            << track.atcId << " moves " << steps->largestMps << " m/s " << steps->largestAfterS
            << " s after its creation, its median " << steps->medianMps << " m/s";
    }
    EXPECT_GE(createdInTheAir, 1) << "no aircraft created in the air";
}

}  // namespace
}  // namespace hmor::test
