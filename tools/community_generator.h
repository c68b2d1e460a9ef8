#pragma once
// Writes Community folders of AI packages in the layout of the real ones
// (<package>/SimObjects/Airplanes/<model>/aircraft.cfg): a synthetic one for benchmarks, with N
// packages of aircraft.cfg files holding a fixed number of [fltsim.N] sections with unique
// titles, known types and known airline codes; and one from a list of liveries (the sample world).
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hmor::tools {

// [fltsim.0] to [fltsim.10000]: the most sections one aircraft.cfg may hold.
inline constexpr int maxLiveriesPerFile = 10001;

struct CommunityShape {
    int packages = 4;
    int liveriesPerPackage = 5000;
    int liveriesPerFile = 10;
};

// The ICAO types the generated files use, one per model folder in turn.
inline const std::vector<std::string>& syntheticTypes() {
    static const std::vector<std::string> types = {"A320", "A20N", "A319", "A321", "B738", "B38M", "B77W", "B789",
                                                   "E190", "DH8D", "CRJ9", "AT76", "A359", "B744", "A333", "E75L"};
    return types;
}

// 3-letter airline codes "SAA", "SAB", ... (26 * 26 of them).
inline const std::vector<std::string>& syntheticAirlines() {
    static const std::vector<std::string> airlines = [] {
        std::vector<std::string> codes;
        for (char a = 'A'; a <= 'Z'; ++a) {
            for (char b = 'A'; b <= 'Z'; ++b) codes.push_back(std::string("S") + a + b);
        }
        return codes;
    }();
    return airlines;
}

inline std::string syntheticPackageName(int package) {
    static const char* const prefixes[] = {"aig-aitraffic-oci-synthetic", "fsltl-traffic-base-synthetic",
                                           "justflight-aircraft-traffic-fleet-synthetic", "user-aitraffic-synthetic"};
    return fmt::format("{}-{:02}", prefixes[package % 4], package);
}

// One [fltsim.N] section of an aircraft.cfg.
struct LiverySpec {
    std::string type;
    std::string airline;  // may be empty (private aircraft)
    std::string title;
    std::string atcId;
    std::string parkingTypes = "GATE";
    std::string texture;
    std::string variation;
};

inline std::string aircraftCfgText(const std::string& type, const std::vector<LiverySpec>& liveries) {
    std::string text = fmt::format(
        "[VERSION]\nmajor = 1\nminor = 0\n\n[General]\natc_type = \"SYNTHETIC\"\natc_model = \"{0}\"\n"
        "icao_type_designator = \"{0}\"\ncategory = airplane\n\n",
        type);
    for (std::size_t i = 0; i < liveries.size(); ++i) {
        const LiverySpec& livery = liveries[i];
        // A private aircraft's section has no airline and no ATC id key.
        const std::string airline =
            livery.airline.empty() ? std::string() : fmt::format("icao_airline = \"{}\"\n", livery.airline);
        const std::string atcId = livery.atcId.empty() ? std::string() : fmt::format("atc_id = \"{}\"\n", livery.atcId);
        text += fmt::format(
            "[fltsim.{0}]\ntitle = \"{1}\" // synthetic livery\nmodel = \"\"\ntexture = \"{2}\"\n"
            "atc_parking_types = \"{3}\"\natc_parking_codes = \"{4}\"\n{5}{6}"
            "ui_manufacturer = \"Synthetic\"\nui_type = \"{7}\"\nui_variation = \"{8}\"\n\n",
            i, livery.title, livery.texture, livery.parkingTypes, livery.airline, airline, atcId, livery.type,
            livery.variation);
    }
    return text;
}

inline std::string syntheticAircraftCfg(const std::string& type, int firstLivery, int count) {
    const auto& airlines = syntheticAirlines();
    std::vector<LiverySpec> liveries;
    for (int i = 0; i < count; ++i) {
        const int livery = firstLivery + i;
        const auto& airline = airlines[static_cast<std::size_t>(livery) % airlines.size()];
        const bool cargo = livery % 10 == 9;
        liveries.push_back({type, airline, fmt::format("SYN {} {} {:06}", type, airline, livery),
                            fmt::format("SY-{:06}", livery), cargo ? "CARGO" : "GATE", airline,
                            fmt::format("{} {}", airline, livery)});
    }
    return aircraftCfgText(type, liveries);
}

// Writes folder/aircraft.cfg (with the byte-order mark the simulator's files carry).
inline void writeAircraftCfg(const std::filesystem::path& folder, const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "aircraft.cfg", std::ios::binary | std::ios::trunc);
    out.write("\xEF\xBB\xBF", 3);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed here so that an error of the last, buffered write is seen too.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + (folder / "aircraft.cfg").string());
}

// Writes the folder below `community` (created when missing) and returns the package folders.
inline std::vector<std::filesystem::path> writeSyntheticCommunity(const std::filesystem::path& community,
                                                                 const CommunityShape& shape) {
    if (shape.packages < 1 || shape.liveriesPerPackage < 1 || shape.liveriesPerFile < 1) {
        throw std::invalid_argument("packages, liveries and liveries per file must be positive");
    }
    // Sections are numbered from 0; the scan rejects a whole file with a number above 10000.
    if (shape.liveriesPerFile > maxLiveriesPerFile) {
        throw std::invalid_argument(fmt::format("at most {} liveries per file", maxLiveriesPerFile));
    }
    std::vector<std::filesystem::path> packages;
    int livery = 0;
    for (int p = 0; p < shape.packages; ++p) {
        const auto package = community / syntheticPackageName(p);
        packages.push_back(package);
        int file = 0;
        for (int written = 0; written < shape.liveriesPerPackage; written += shape.liveriesPerFile, ++file) {
            const int count = std::min(shape.liveriesPerFile, shape.liveriesPerPackage - written);
            const auto& type = syntheticTypes()[static_cast<std::size_t>(file) % syntheticTypes().size()];
            const auto folder = package / "SimObjects" / "Airplanes" / fmt::format("SYN_{}_{:04}", type, file);
            writeAircraftCfg(folder, syntheticAircraftCfg(type, livery, count));
            livery += count;
        }
    }
    return packages;
}

// A list of liveries, one a line: TYPE;AIRLINE;TITLE;ATC_ID[;cargo]. Blank lines and lines that
// start with '#' are skipped; any other line without type and title is an error.
inline std::vector<LiverySpec> readLiveryList(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<LiverySpec> liveries;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const auto semicolon = line.find(';', start);
            fields.push_back(line.substr(start, semicolon - start));
            if (semicolon == std::string::npos) break;
            start = semicolon + 1;
        }
        if (fields.size() < 3 || fields.size() > 5 || fields[0].empty() || fields[2].empty() ||
            (fields.size() == 5 && fields[4] != "cargo")) {
            throw std::runtime_error(fmt::format("{} line {}: expected TYPE;AIRLINE;TITLE;ATC_ID[;cargo]", path.string(), number));
        }
        LiverySpec livery;
        livery.type = fields[0];
        livery.airline = fields[1];
        livery.title = fields[2];
        if (fields.size() > 3) livery.atcId = fields[3];
        livery.parkingTypes = fields.size() == 5 ? "CARGO" : livery.airline.empty() ? "RAMP" : "GATE";
        livery.texture = livery.airline.empty() ? "PRIVATE" : livery.airline;
        livery.variation = livery.title;
        liveries.push_back(std::move(livery));
    }
    return liveries;
}

// Writes the liveries below `community`: airline liveries into an AIG package, private ones into
// a user package, one model folder (one aircraft.cfg) per type. Returns the package folders.
inline std::vector<std::filesystem::path> writeCommunityFromList(const std::filesystem::path& community,
                                                                 const std::vector<LiverySpec>& liveries) {
    std::map<std::filesystem::path, std::map<std::string, std::vector<LiverySpec>>> packages;
    for (const auto& livery : liveries) {
        const auto package = community / (livery.airline.empty() ? "user-aitraffic-sample" : "aig-aitraffic-oci-sample");
        auto& models = packages[package][livery.type];
        if (models.size() == maxLiveriesPerFile) throw std::invalid_argument("too many liveries of type " + livery.type);
        models.push_back(livery);
    }
    std::vector<std::filesystem::path> written;
    for (const auto& [package, models] : packages) {
        for (const auto& [type, list] : models) {
            writeAircraftCfg(package / "SimObjects" / "Airplanes" / ("Sample_" + type), aircraftCfgText(type, list));
        }
        written.push_back(package);
    }
    return written;
}

}  // namespace hmor::tools
