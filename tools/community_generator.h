#pragma once
// Writes a synthetic Community folder for benchmarks: N AI packages in the layout of the real
// ones (<package>/SimObjects/Airplanes/<model>/aircraft.cfg), each aircraft.cfg holding a fixed
// number of [fltsim.N] sections with unique titles, known types and known airline codes.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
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

inline std::string syntheticAircraftCfg(const std::string& type, int firstLivery, int count) {
    std::string text = fmt::format(
        "[VERSION]\nmajor = 1\nminor = 0\n\n[General]\natc_type = \"SYNTHETIC\"\natc_model = \"{0}\"\n"
        "icao_type_designator = \"{0}\"\ncategory = airplane\n\n",
        type);
    const auto& airlines = syntheticAirlines();
    for (int i = 0; i < count; ++i) {
        const int livery = firstLivery + i;
        const auto& airline = airlines[static_cast<std::size_t>(livery) % airlines.size()];
        const bool cargo = livery % 10 == 9;
        text += fmt::format(
            "[fltsim.{0}]\ntitle = \"SYN {1} {2} {3:06}\" // synthetic livery\nmodel = \"\"\ntexture = \"{2}\"\n"
            "atc_parking_types = \"{4}\"\natc_parking_codes = \"{2}\"\nicao_airline = \"{2}\"\natc_id = \"SY-{3:06}\"\n"
            "ui_manufacturer = \"Synthetic\"\nui_type = \"{1}\"\nui_variation = \"{2} {3}\"\n\n",
            i, type, airline, livery, cargo ? "CARGO" : "GATE");
    }
    return text;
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
            std::filesystem::create_directories(folder);
            std::ofstream out(folder / "aircraft.cfg", std::ios::binary | std::ios::trunc);
            const auto text = syntheticAircraftCfg(type, livery, count);
            out.write("\xEF\xBB\xBF", 3);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Closed here so that an error of the last, buffered write is seen too.
            out.close();
            if (!out) throw std::runtime_error("cannot write " + (folder / "aircraft.cfg").string());
            livery += count;
        }
    }
    return packages;
}

}  // namespace hmor::tools
