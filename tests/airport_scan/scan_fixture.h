#pragma once
// The airport scan's test surroundings: an airports database and aircraft-database tables set
// up for each test, the chosen simulator, the worker limit, a recording window, and helpers that
// write scenery files with the fixture builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "airport_scan/airport_scan.h"
#include "airport_scan/scan_messages.h"
#include "airport_scan/tblo_zip.h"
#include "airports/airports_db.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/dbase.h"
#include "core/settings_keys.h"
#include "core/window_port.h"
#include "tests/support/test_env.h"
#include "tools/bgl_builder.h"

namespace hmor::test {

// An airport of `stands` gates (and `helipads` helipads) around 52.3 N, 4.76 E.
inline tools::BglAirportSpec sceneryAirport(const std::string& ident, int stands, int helipads = 0) {
    tools::BglAirportSpec airport;
    airport.ident = ident;
    airport.latitude = 52.3;
    airport.longitude = 4.76;
    for (int i = 0; i < stands; ++i) {
        tools::BglParking parking;
        parking.number = static_cast<uint32_t>(stands - i);  // written out of name order
        parking.latitude = 52.3 + 0.0003 * (i / 10);
        parking.longitude = 4.76 + 0.0004 * (i % 10);
        airport.parkings.push_back(parking);
    }
    for (int i = 0; i < helipads; ++i) airport.helipads.push_back({52.31 + 0.001 * i, 4.77, 20.0F});
    return airport;
}

inline void writeScenery(const std::filesystem::path& path, std::vector<tools::BglAirportSpec> airports) {
    tools::BglFileSpec spec;
    spec.airports = std::move(airports);
    tools::writeBgl(path, spec);
}

class AirportScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        restartLog();
        qdr::gf_takeScanMessages();
        qdr::gf_resetExitState();
        qdr::supportedAirportCodes = {"EHAM", "EGLL", "KJFK", "KMCI", "LFPG", "EDDF", "EDDM", "LOWI"};
        qdr::dbasePublishers = {{"Aerosoft", "aerosoft-"}, {"Some Maker", "somemaker"}, {"TropicalSim", "tropicalsim"}};
        qdr::simaddonAirports20 = {"EGLL", "KJFK"};
        qdr::thirdpartyAirports20 = {{"Some Maker", {"LFPG12", "EHAM40"}}, {"Aerosoft", {"EDDF", "EDDM25"}}};
        qdr::thirdpartyAirports24 = {{"Some Maker", {"EHAM40"}}};
        qdr::SIM_CHOICE.value.set("MSFS 2020");
        qdr::SCAN_AIRPORTS.value = true;
        savedMax = qdr::scanWorkersMax.load();
        qdr::scanWorkersMax.store(2);
        window = std::make_shared<RecordingWindow>();
        qdr::gf_installWindowPort(window);
        for (const char* folder : {"airports", "tblo", "output"}) std::filesystem::remove_all(folder);
    }
    void TearDown() override {
        qdr::gf_setAirportScanHooksForTests({});
        qdr::gf_installWindowPort(nullptr);
        qdr::gf_resetExitState();
        qdr::scanWorkersMax.store(savedMax);
        qdr::supportedAirportCodes.clear();
        qdr::gf_clearDbase();
        qdr::tbloZipMade.store(0);
        qdr::SIM_CHOICE.value.set("MSFS 2020");
        qdr::MSFS_INSTALL_PATH.value.set("");
        qdr::MSFS_2024_INSTALL_PATH.value.set("");
        for (const char* folder : {"airports", "tblo", "output"}) std::filesystem::remove_all(folder);
    }

    static std::string scanLog() { return readFile(qdr::scanLogPath); }

    TempDir dir;
    std::shared_ptr<RecordingWindow> window;
    int32_t savedMax = 2;
};

}  // namespace hmor::test
