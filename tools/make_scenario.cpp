// make_scenario FOLDER --world WORLD --airport ICAO [--minutes N] [--seed N] [--start EPOCH]
//               [--arrivals N] [--departures N] [--overflights N] [--parked N] [--qnh HPA] [--interval MS]
//               [--copies K]
// Writes a folder of live traffic service replies with traffic around the airport, for
// hmor_local_service. WORLD holds ICAO_layout.xml, ICAO.xml, dbase.xml, routes.txt and airports.xml.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "core/encoding.h"
#include "tools/reply_folder.h"
#include "tools/scenario.h"

namespace {

// Only prints; main() then returns 2 for a command line that does not split into options and
// values, while errors thrown later end in 1.
void lf_usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s FOLDER --world WORLD --airport ICAO [--minutes N] [--seed N] [--start EPOCH]\n"
                 "       [--arrivals N] [--departures N] [--overflights N] [--parked N] [--qnh HPA] [--interval MS]\n"
                 "       [--copies K]\n"
                 "  arrivals, departures and overflights are per hour; --start is the data time of the first\n"
                 "  live reply (default: now); --qnh the sea-level pressure of the weather reply and of the\n"
                 "  aircraft's pressure altitudes (900 to 1100, default 1018); the kinds' sub-folders of FOLDER\n"
                 "  are replaced.\n"
                 "  Limits: every flight and parked aircraft is an aircraft of the world's fleet (dbase.xml)\n"
                 "  of its own; --copies K (1 to %d) takes the fleet K times, each copy under registrations,\n"
                 "  hex ids and callsigns of its own. Arrivals, departures and parked aircraft each hold a\n"
                 "  stand of their own for the whole scenario. Landings and take-offs are at least 90 s\n"
                 "  apart, overflights at least 10/K s. What the fleet, the stands or the spacing cannot\n"
                 "  hold is left out, so the counts written may be lower than the rates asked.\n"
                 "  Dense traffic, about 500 aircraft within 40 nm of the airport:\n"
                 "       --copies 5 --overflights 2800 --arrivals 40 --departures 40\n",
                 program, hmor::tools::maxCopies);
}

// The most flights one live reply shows.
std::size_t lf_fullestReply(const hmor::tools::Scenario& scenario, const hmor::tools::ScenarioOptions& options) {
    std::size_t most = 0;
    // Steps through the data times of the live replies and counts the flights that have a state at
    // each. The options must be those the scenario was made with, or the instants would differ
    // from the replies written.
    for (int i = 0; i < scenario.liveReplies; ++i) {
        // Dividing by 1000.0 keeps fractions of a second: at an interval of 2500 ms, reply 3 lies
        // 7.5 s after the first.
        const double time = scenario.firstLiveEpoch + i * options.intervalMs / 1000.0;
        const auto shown = std::count_if(scenario.flights.begin(), scenario.flights.end(),
                                         [&](const hmor::tools::ScenarioFlight& flight) { return flight.at(time).has_value(); });
        most = std::max(most, static_cast<std::size_t>(shown));
    }
    return most;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace hmor::tools;
    if (argc < 2) {
        lf_usage(argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::map<std::string, std::string> values;
    // Arguments are read strictly in pairs, so the word after an option is its value whatever it
    // looks like: in "--minutes --seed 5", "--seed" becomes the minutes and "5" is then reported
    // as lacking a value.
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (!option.starts_with("--") || i + 1 >= argc) {
            std::fprintf(stderr, "make_scenario: %s needs a value\n", option.c_str());
            lf_usage(argv[0]);
            return 2;
        }
        // An option given twice keeps its last value.
        values[option.substr(2)] = argv[i + 1];
    }
    try {
        // Takes an option out of the map, so what is left after all known names have been asked
        // for is unknown. The value is copied before erase() ends the life of the entry; an option
        // not given reads as empty.
        const auto take = [&](const char* name) {
            const auto found = values.find(name);
            if (found == values.end()) return std::string();
            std::string value = found->second;
            values.erase(found);
            return value;
        };
        const fs::path world = take("world");
        const std::string airport = take("airport");
        if (world.empty() || airport.empty()) throw std::invalid_argument("--world and --airport are needed");
        ScenarioOptions options;
        // Leaves the target at its default when the option was not given; text that is no number
        // makes std::stod throw, which ends in the catch below.
        const auto number = [&](const char* name, double& target) {
            const std::string text = take(name);
            if (!text.empty()) target = std::stod(text);
        };
        // The whole-number options pass through doubles so that one lambda can read them all,
        // starting from the defaults. The casts further down cut off fractions: 2.9 copies become
        // 2.
        double minutes = options.minutes, seed = options.seed, parked = options.parked, interval = options.intervalMs,
               copies = options.copies;
        number("minutes", minutes);
        number("seed", seed);
        number("start", options.firstLiveEpoch);
        number("arrivals", options.arrivalsPerHour);
        number("departures", options.departuresPerHour);
        number("overflights", options.overflightsPerHour);
        number("parked", parked);
        number("qnh", options.qnh);
        number("interval", interval);
        number("copies", copies);
        // Must stay behind the last take() or number() call, since an option asked for later would
        // still be in the map and be refused. The map is sorted, so the alphabetically first
        // leftover is named.
        if (!values.empty()) throw std::invalid_argument("unknown option --" + values.begin()->first);
        options.minutes = static_cast<int>(minutes);
        options.seed = static_cast<uint32_t>(seed);
        options.parked = static_cast<int>(parked);
        options.intervalMs = static_cast<int>(interval);
        options.copies = static_cast<int>(copies);

        const ScenarioWorld sample({world / (airport + "_layout.xml"), world / (airport + ".xml"), world / "dbase.xml",
                                    world / "routes.txt", world / "airports.xml"});
        const Scenario scenario = gf_makeScenario(sample, options);
        // The old replies go only after the world has been read and the scenario made, so a
        // failure up to there leaves them in place. They have to go because ReplyFolder plays
        // every .json file it finds: a shorter new run would otherwise be followed by the tail of
        // a longer old one.
        for (const ReplyKind kind : replyKinds) fs::remove_all(folder / gf_replyKindName(kind));
        gf_writeScenario(sample, scenario, options, folder);
        // Indexed by the value of the flight's kind, and printed as arrivals, departures and
        // overflights in that order, so the enum must keep this order and have no fourth value.
        int counts[3] = {0, 0, 0};
        for (const auto& flight : scenario.flights) ++counts[static_cast<int>(flight.kind)];
        std::printf("%d arrivals, %d departures, %d overflights and %zu parked aircraft in %d live replies "
                    "(at most %zu flights in one) written to %s\n",
                    counts[0], counts[1], counts[2], scenario.parked.size(), scenario.liveReplies,
                    lf_fullestReply(scenario, options), qdr::gf_path2utf8(folder).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_scenario: %s\n", e.what());
        return 1;
    }
    return 0;
}
