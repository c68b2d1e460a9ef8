// The track map: the emulated simulator's track file read back, the phase of each step, and the
// map drawn with the tracks in their phase colours over the sample airport.
#include "tools/track_map.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/emulation/sim_track_file.h"
#include "tests/support/test_env.h"
#include "tests/tools/sample_world_fixture.h"

namespace hmor::test {
namespace {

using tools::Phase;
using tools::TrackPoint;

TEST(TrackMap, FieldsWrittenByTheSimulatorAreReadBack) {
    for (const char* text : {"plain", "", "a, b", "say \"hi\"", "\"", "line\nbreak"}) {
        const std::string line = "1," + qdr::platform::gf_csvField(text) + ",x";
        const auto fields = tools::gf_csvFields(line);
        ASSERT_EQ(fields.size(), 3u) << line;
        EXPECT_EQ(fields[1], text);
    }
}

TEST(TrackMap, EachStepHasThePhaseOfItsMotion) {
    // One degree of latitude is about 111 km; 1e-5 degrees about 1.1 m.
    const struct {
        TrackPoint from, to;
        Phase phase;
    } cases[] = {
        {{0, 51.47, -0.45, 90, 270, true}, {1, 51.47, -0.45, 90, 270, true}, Phase::parked},
        {{0, 51.47, -0.45, 90, 0, true}, {1, 51.46999, -0.45, 90, 0, true}, Phase::pushback},  // south, nose north
        {{0, 51.47, -0.45, 90, 180, true}, {1, 51.46990, -0.45, 90, 180, true}, Phase::taxi},
        {{0, 51.47, -0.45, 90, 180, true}, {1, 51.46960, -0.45, 90, 180, true}, Phase::runway},
        {{0, 51.47, -0.45, 90, 270, true}, {1, 51.47, -0.451, 120, 270, false}, Phase::climb},
        {{0, 51.47, -0.45, 9000, 90, false}, {10, 51.47, -0.40, 9020, 90, false}, Phase::level},
        {{0, 51.47, -0.45, 3000, 270, false}, {10, 51.47, -0.46, 2800, 270, false}, Phase::descent},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::gf_phaseBetween(c.from, c.to), c.phase) << tools::gf_phaseName(c.phase);
}

TEST(TrackMap, TracksAreDrawnInTheirPhaseColoursOverTheAirport) {
    TempDir dir;
    const auto file = dir / "tracks.csv";
    // A static aircraft on stand 501, one taxiing east along taxiway B and one on final.
    std::string text = std::string(qdr::platform::simTrackHeader) + "\n";
    text += "101,G-AAAA,\"Livery, static\",100.0,51.467003,-0.483019,89.5,270.0,0.0,0.0,1\n";
    for (int i = 0; i <= 60; ++i) {
        text += fmt::format("102,G-BBBB,Taxi,{}.0,51.466373,{:.6f},89.5,90.0,0.0,0.0,1\n", 100 + i, -0.470 + i * 0.00012);
        text += fmt::format("103,G-CCCC,Final,{}.0,51.4646,{:.6f},{:.1f},270.0,0.0,0.0,0\n", 100 + i, -0.30 - i * 0.0012, 3000.0 - i * 12.0);
    }
    writeFile(file, text);
    const auto tracks = tools::gf_readTrackFile(file);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].title, "Livery, static");
    EXPECT_EQ(tracks[1].points.size(), 61u);

    const tools::TrackMapOptions options;
    const auto image = tools::gf_drawTrackMap(tracks, sampleWorld(), options);
    ASSERT_TRUE(qdr::win32::gf_writePng(image, dir / "map.png"));
    // The close-up panel: 800 px across 5000 m, centred on the airport's reference point.
    const auto& frame = sampleWorld().frame();
    const auto pixelOf = [&](double lat, double lon) {
        const auto p = frame.toLocal({lat, lon});
        const double scale = options.panelSize / (2.0 * options.airportRadiusM);
        return std::pair{static_cast<int>(std::lround(options.panelSize + 8 + options.panelSize / 2.0 + p.x * scale)),
                         static_cast<int>(std::lround(44 + options.panelSize / 2.0 - p.y * scale))};
    };
    const auto [sx, sy] = pixelOf(51.467003, -0.483019);
    EXPECT_EQ(image.at(sx, sy), qdr::win32::RGB(130, 30, 30));  // parked
    const auto [tx, ty] = pixelOf(51.466373, -0.466);
    EXPECT_EQ(image.at(tx, ty), qdr::win32::RGB(240, 140, 0));  // taxi

    writeFile(file, text + "104,G-DDDD,Bad,noon,51.0,0.0,0,0,0,0,1\n");
    EXPECT_THROW(tools::gf_readTrackFile(file), std::runtime_error);
}

}  // namespace
}  // namespace hmor::test
