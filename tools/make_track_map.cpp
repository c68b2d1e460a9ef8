// make_track_map TRACKS.csv MAP.png --world WORLD --airport ICAO [--radius NM] [--size PIXELS]
// Draws the emulated simulator's track file of a run as a PNG map: every AI aircraft's track
// coloured by its phase, around the sample airport and on it, with runways, taxiways and stands.
// WORLD is the sample world's folder (ICAO_layout.xml, ICAO.xml, dbase.xml, routes.txt, airports.xml).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "tools/track_map.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace hmor::tools;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TRACKS.csv MAP.png --world WORLD --airport ICAO [--radius NM] [--size PIXELS]\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::string> values;
    for (int i = 3; i + 1 < argc; i += 2) values[std::string(argv[i]).substr(2)] = argv[i + 1];
    try {
        const fs::path world = values["world"];
        const std::string airport = values["airport"];
        if (world.empty() || airport.empty()) throw std::invalid_argument("--world and --airport are needed");
        TrackMapOptions options;
        if (!values["radius"].empty()) options.areaRadiusNm = std::stod(values["radius"]);
        if (!values["size"].empty()) options.panelSize = std::stoi(values["size"]);
        const ScenarioWorld sample({world / (airport + "_layout.xml"), world / (airport + ".xml"), world / "dbase.xml",
                                    world / "routes.txt", world / "airports.xml"});
        const auto tracks = gf_readTrackFile(argv[1]);
        if (!qdr::win32::gf_writePng(gf_drawTrackMap(tracks, sample, options), argv[2]))
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        std::printf("%zu tracks drawn into %s\n", tracks.size(), argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_track_map: %s\n", e.what());
        return 1;
    }
    return 0;
}
