/*
 * Turns a settings file into a running emulated simulator and reports the outcome as one line of
 * text. gf_startEmulatedSimulatorFrom drives the sequence: it reads the settings, resolves the
 * start into a position, finds the packages folder, collects the aircraft titles below it and
 * hands the results to gf_startEmulatedSimulator. Faults on the way are thrown as
 * std::runtime_error, and the driver turns them into the returned line. A missing installation is
 * no fault: the packages folder comes back empty and the simulator starts without titles.
 */
#include "app/emulated_simulator.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "airports/airports_db.h"
#include "core/encoding.h"
#include "core/folder_walk.h"
#include "core/geometry.h"
#include "core/strings.h"
#include "liveries/cfg_file.h"
#include "platform/emulation/sim_emulator.h"
#include "simlink/sim_install.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

// The emulator keeps only the newest calls (and, by its default, a few data sets per object): a
// run of hours would otherwise keep every call and position it was ever sent.
constexpr std::size_t recordLimit = 2000;
// The user aircraft's object id is not the lowest: the simulator promises no order (MSFS 2024
// numbers the user's avatar too), so AI objects get ids below and above it.
constexpr uint32_t userObjectId = 2000;
// The user starts the flight this long after the program connected.
constexpr auto flightLoadDelay = std::chrono::seconds(3);
constexpr const char* flightFile = "flights\\sample_world.FLT";

// Accepts a text only when from_chars consumes all of it: "12.5" passes, while "12ft", "+5" and an
// empty text throw. from_chars ignores the locale, so the decimal sign is a point on every system.
// The isfinite test is needed because from_chars also reads "inf" and "nan", and a nan would slip
// through the later range checks, whose comparisons are false for it.
double lf_number(const std::string& text, const std::string& where) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        throw std::runtime_error(fmt::format("{}: '{}' is not a number", where, text));
    return value;
}

// Keys match exactly, including case, and an unknown key throws, so a misspelt one is reported
// instead of silently leaving its default. Some branches store a value before checking it; a throw
// then ends gf_readEmulatedSimulatorSettings, and its half-filled local object is discarded.
void lf_apply(EmulatedSimulatorSettings& settings, const std::string& key, const std::string& value,
              const fs::path& folder, const std::string& where) {
    // The exact text matters later: gf_emulatedPackagesFolder and gf_startEmulatedSimulator
    // compare it with "MSFS 2024" only and take anything else as MSFS 2020.
    if (key == "simulator") {
        if (value != "MSFS 2020" && value != "MSFS 2024")
            throw std::runtime_error(fmt::format("{}: simulator '{}' is neither MSFS 2020 nor MSFS 2024", where, value));
        settings.simulator = value;
    } else if (key == "start") {
        settings.start = value;
    } else if (key == "heading") {
        // Brings any angle into 0 to below 360. fmod keeps the sign of its first argument, so 360
        // is added and the remainder taken again: -90 stays -90, becomes 270 and remains 270; 725
        // gives 5, then 365, then 5.
        settings.headingDeg = std::fmod(std::fmod(lf_number(value, where), 360.0) + 360.0, 360.0);
    } else if (key == "frame_rate") {
        settings.frameRate = lf_number(value, where);
        if (settings.frameRate < 1.0 || settings.frameRate > 200.0)
            throw std::runtime_error(fmt::format("{}: a frame rate of {} is out of 1 to 200", where, value));
    } else if (key == "track_file") {
        // Joining keeps an absolute right-hand path as it is, so only a relative track file lands
        // in the settings folder. An empty value switches the track off; joined with the folder it
        // would name the folder itself.
        settings.trackFile = value.empty() ? fs::path() : folder / gf_utf82path(value);
    } else if (key == "creation_delay") {
        const std::vector<std::string> parts = gf_splitCommaTrimmed(value);
        if (parts.empty() || parts.size() > 2)
            throw std::runtime_error(fmt::format("{}: a creation delay is 'min, max' or one number", where));
        // With one number, front and back are the same element: "5" gives a minimum and a maximum
        // of 5 seconds.
        settings.creationDelayMinSeconds = lf_number(parts.front(), where);
        settings.creationDelayMaxSeconds = lf_number(parts.back(), where);
        const double low = settings.creationDelayMinSeconds;
        if (low < 0.0 || settings.creationDelayMaxSeconds < low)
            throw std::runtime_error(fmt::format("{}: a creation delay of '{}' is not 0 <= min <= max", where, value));
    } else if (key == "helicopters") {
        settings.helicopterTitles.clear();
        for (std::string_view rest = value; !rest.empty();) {
            const auto semicolon = rest.find(';');
            const std::string title = gf_trim(std::string(rest.substr(0, semicolon)));
            if (!title.empty()) settings.helicopterTitles.push_back(title);
            // Without a further ';' this was the last title, and the empty view ends the loop.
            // npos + 1 would wrap to 0 and repeat the same text for ever.
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        }
    } else if (key == "messages_per_dispatch") {
        if (value != "all" && value != "1")
            throw std::runtime_error(fmt::format("{}: messages per dispatch are 'all' or '1', not '{}'", where, value));
        settings.oneMessagePerDispatch = value == "1";
    } else if (key == "track_interval") {
        settings.trackIntervalSeconds = lf_number(value, where);
        if (settings.trackIntervalSeconds < 0.0)
            throw std::runtime_error(fmt::format("{}: a track interval cannot be negative", where));
    } else {
        throw std::runtime_error(fmt::format("{}: unknown setting '{}'", where, key));
    }
}

platform::SimZuluClock lf_zuluNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    platform::SimZuluClock clock;
    // Seconds since midnight UTC: 01:02:03 gives 3600 + 120 + 3 = 3723. tm_yday counts from 0 and
    // tm_year from 1900, so 1 February becomes day 32.
    clock.zuluTime = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    clock.dayOfYear = utc.tm_yday + 1;
    clock.year = utc.tm_year + 1900;
    return clock;
}

// The titles of one aircraft.cfg, as the simulator takes them: each [fltsim.N] section's.
void lf_addTitlesOf(const fs::path& aircraftCfg, std::vector<std::string>& titles) {
    const auto lines = gf_readCfgLines(aircraftCfg, false);
    if (!lines) return;
    gf_forEachFltsimSection(
        *lines, [](const std::string&) { return false; },
        [&](const std::vector<std::string>& section) {
            std::string title;
            for (const auto& line : section)
                if (gf_readTitle(line, title)) {
                    titles.push_back(title);
                    // Leaves the lambda for this section only: its first title counts, and later
                    // title lines in it are ignored.
                    return;
                }
        });
}

}  // namespace

fs::path gf_emulatedPackagesFolder(const fs::path& roamingFolder, const std::string& simulator) {
    const char* folder = simulator == "MSFS 2024" ? "Microsoft Flight Simulator 2024" : "Microsoft Flight Simulator";
    const fs::path userCfg = roamingFolder / folder / "UserCfg.opt";
    std::error_code ec;
    if (!fs::is_regular_file(userCfg, ec)) return {};
    return gf_installedPackagesPathIn(userCfg);
}

std::vector<std::string> gf_installedAircraftTitles(const fs::path& packagesFolder) {
    std::vector<std::string> titles;
    for (const fs::path& packages : {communityFolderName, officialFolderName, official2024FolderName}) {
        const fs::path root = packagesFolder / packages;
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        FolderWalk walk;
        walk.visit = [&](const fs::directory_entry& entry) {
            std::error_code fileError;
            if (entry.is_regular_file(fileError) && gf_toLower(gf_path2utf8(entry.path().filename())) == "aircraft.cfg")
                lf_addTitlesOf(entry.path(), titles);
            return WalkStep::goOn;
        };
        gf_walkFolderTree(root, walk);
    }
    // Duplicates stay in the list: a title found in two packages appears twice and is counted
    // twice in the start-up line.
    return titles;
}

EmulatedSimulatorSettings gf_readEmulatedSimulatorSettings(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(fmt::format("{} cannot be read", gf_path2utf8(file)));
    EmulatedSimulatorSettings settings;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        // The loop header still counts skipped lines, so the number in an error message is the
        // real line of the file.
        if (gf_trim(line).empty()) continue;
        const std::string where = fmt::format("{} line {}", gf_path2utf8(file), number);
        const auto equals = line.find('=');
        if (equals == std::string::npos) throw std::runtime_error(fmt::format("{}: no '=' in '{}'", where, gf_trim(line)));
        // Splits at the first '=' only, so a value may hold further ones. Lines take effect in
        // file order: when a key is given twice, the last one wins.
        lf_apply(settings, gf_trim(line.substr(0, equals)), gf_trim(line.substr(equals + 1)), file.parent_path(), where);
    }
    if (settings.start.empty()) throw std::runtime_error(fmt::format("{}: no start position", gf_path2utf8(file)));
    return settings;
}

SimStartPosition gf_resolveStartPosition(const std::string& start, const fs::path& inputFolder) {
    SimStartPosition position;
    position.label = start;
    if (start.find(',') == std::string::npos) {
        const auto airport = gf_lookUpAirportIn(inputFolder, gf_toUpper(start));
        if (!airport)
            throw std::runtime_error(fmt::format("the start '{}' is no airport of {}", start,
                                                 gf_path2utf8(inputFolder / "airports.enc")));
        position.label = airport->code;
        position.latitude = airport->lat;
        position.longitude = airport->lon;
        position.elevationFt = airport->alt;
        return position;
    }
    const std::vector<std::string> parts = gf_splitCommaTrimmed(start);
    if (parts.size() > 3) throw std::runtime_error(fmt::format("the start '{}' has more than three numbers", start));
    const std::string where = fmt::format("start '{}'", start);
    position.latitude = lf_number(parts[0], where);
    position.longitude = lf_number(parts[1], where);
    // With two numbers the elevation keeps its default: "47.5, 8.5" parks at 0 ft, "47.5, 8.5,
    // 1400" at 1400 ft.
    if (parts.size() == 3) position.elevationFt = lf_number(parts[2], where);
    if (std::fabs(position.latitude) > 90.0 || std::fabs(position.longitude) > 180.0)
        throw std::runtime_error(fmt::format("the start '{}' lies off the earth", start));
    return position;
}

void gf_startEmulatedSimulator(const EmulatedSimulatorSettings& settings, const SimStartPosition& position,
                               const std::vector<std::string>& installedTitles) {
    std::string why;
    platform::SimEmulator* found = platform::gf_findSimEmulator(&why);
    if (found == nullptr) throw std::runtime_error(why);
    auto& sim = *found;
    // The set-up below runs after the reset and before connections are accepted in the last step,
    // so a program that connects finds the aircraft, clock and titles in place. The throw for the
    // track file also comes before that step.
    sim.reset();
    sim.setRecordLimit(recordLimit);
    sim.setUserObjectId(userObjectId);
    // Delays are handed over in frames, rounded to the nearest: 20 s at 30 frames a second are 600
    // frames; 0.5 s at 25 are 12.5, rounded to 13.
    const auto frames = [&](double seconds) { return static_cast<int>(std::lround(seconds * settings.frameRate)); };
    sim.setCreationDelay(frames(settings.creationDelayMinSeconds), frames(settings.creationDelayMaxSeconds),
                         std::random_device{}());
    for (const auto& title : settings.helicopterTitles) sim.setModelType(title, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    sim.installTitles(installedTitles);
    if (settings.simulator == "MSFS 2024")
        sim.setIdentity("SunRise", 12, 1, 282174, 999);
    else
        sim.setIdentity("KittyHawk", 11, 0, 282174, 999);
    platform::SimAircraftState user;
    user.title = "Sample user aircraft";
    user.atcModel = "A20N";
    user.atcId = "G-HMOR";
    user.latitude = position.latitude;
    user.longitude = position.longitude;
    user.heading = settings.headingDeg * degToRad;
    user.groundAltitude = position.elevationFt;
    // The heights must agree for an aircraft standing on the ground, so the same offset goes into
    // the altitude and the height above ground. With an elevation of 1400 and an offset of 10, the
    // altitude is 1410 and the height 10.
    user.altitude = position.elevationFt + user.staticCgToGround;
    user.altAboveGround = user.staticCgToGround;
    user.onGround = true;
    user.lightStates = 0;
    sim.setUserAircraft(user);
    sim.setZuluClock(lf_zuluNow());
    if (!settings.trackFile.empty()) {
        const auto interval = std::chrono::milliseconds(std::llround(settings.trackIntervalSeconds * 1000.0));
        if (!sim.startTrackFile(settings.trackFile, interval))
            throw std::runtime_error(fmt::format("the track file {} cannot be written", gf_path2utf8(settings.trackFile)));
    }
    sim.loadFlightAfterConnect(flightFile, flightLoadDelay);
    sim.setOneMessagePerDispatch(settings.oneMessagePerDispatch);
    sim.setRealTime(true, settings.frameRate);
    sim.setAcceptingConnections(true);
}

std::string gf_startEmulatedSimulatorFrom(const fs::path& settingsFile, const fs::path& inputFolder) {
    std::error_code ec;
    if (!fs::exists(settingsFile, ec))
        return fmt::format("No simulator: the emulated simulator has no settings file {}", gf_path2utf8(settingsFile));
    try {
        const EmulatedSimulatorSettings settings = gf_readEmulatedSimulatorSettings(settingsFile);
        const SimStartPosition position = gf_resolveStartPosition(settings.start, inputFolder);
        const fs::path packages = gf_emulatedPackagesFolder(settingsFile.parent_path(), settings.simulator);
        // An empty packages path must not reach the search: joined with the folder names it would
        // give relative paths, and the working folder would be searched instead.
        const std::vector<std::string> titles = packages.empty() ? std::vector<std::string>{}
                                                                 : gf_installedAircraftTitles(packages);
        gf_startEmulatedSimulator(settings, position, titles);
        std::string text = fmt::format("Emulated {} runs with the user aircraft parked at {} ({:.6f}, {:.6f}, {:.0f} ft)",
                                       settings.simulator, position.label, position.latitude, position.longitude,
                                       position.elevationFt);
        // It creates only the models it has installed.
        if (packages.empty())
            text += "; no installation (UserCfg.opt): it creates no aircraft";
        else
            text += fmt::format("; {} aircraft titles installed in {}", titles.size(), gf_path2utf8(packages));
        if (!settings.trackFile.empty()) text += fmt::format("; track file {}", gf_path2utf8(settings.trackFile));
        if (settings.oneMessagePerDispatch) text += "; one message per dispatch";
        return text;
    } catch (const std::exception& e) {
        return fmt::format("No simulator: {}", e.what());
    }
}

}  // namespace qdr
