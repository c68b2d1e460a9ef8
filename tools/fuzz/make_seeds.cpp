// Writes a few valid scenery files from the fixture builder into a folder, as the fuzzer's seeds.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/bgl_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using namespace hmor::tools;
    const std::filesystem::path folder = argv[1];
    BglAirportSpec airport;
    airport.name = "Seed";
    airport.helipads = {{51.47, -0.45, 20.0F}, {51.471, -0.45, 20.0F}};
    airport.fillerSubrecords = 2;
    // Six stands with types 1 to 6 and 1, 2, 0, 1, 2, 0 airline codes, so entries of different
    // lengths follow one another.
    for (uint32_t i = 1; i <= 6; ++i) {
        BglParking parking;
        parking.number = i;
        parking.type = i;
        parking.airlineCodes = i % 3;
        parking.longitude = -0.45 + 0.001 * i;
        airport.parkings.push_back(parking);
    }
    airport.secondParkingList = {BglParking{}};
    BglFileSpec one;
    one.airports = {airport};
    writeBgl(folder / "one.bgl", one);
    // Starts from a copy of the first seed, then puts other sections and foreign records ahead of
    // two airports, which moves every airport offset.
    BglFileSpec two = one;
    two.sectionsBefore = 2;
    two.recordsBeforeAirports = 3;
    two.airports.push_back(airport);
    two.airports.back().ident = "EHAM";
    writeBgl(folder / "two.bgl", two);
    BglFileSpec bare;
    // A default airport has no name, helipads, fillers or parking, so its record is the fixed head
    // alone.
    bare.airports = {BglAirportSpec{}};
    writeBgl(folder / "bare.bgl", bare);
    return 0;
}
