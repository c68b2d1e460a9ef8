// make_community FOLDER [PACKAGES [LIVERIES_PER_PACKAGE [LIVERIES_PER_FILE]]]
// make_community FOLDER --liveries LIST
// Writes a synthetic Community folder of AI packages for the livery scan benchmark, or the AI
// packages of a list of liveries (TYPE;AIRLINE;TITLE;ATC_ID[;cargo] a line) for the sample world.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/community_generator.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s FOLDER [PACKAGES [LIVERIES_PER_PACKAGE [LIVERIES_PER_FILE]]]\n", argv[0]);
        std::fprintf(stderr, "       %s FOLDER --liveries LIST\n", argv[0]);
        return 2;
    }
    hmor::tools::CommunityShape shape;
    try {
        if (argc > 2 && std::string(argv[2]) == "--liveries") {
            if (argc != 4) throw std::invalid_argument("--liveries needs the list file");
            const auto liveries = hmor::tools::readLiveryList(argv[3]);
            const auto packages = hmor::tools::writeCommunityFromList(argv[1], liveries);
            std::printf("%zu liveries in %zu packages written to %s\n", liveries.size(), packages.size(), argv[1]);
            return 0;
        }
        if (argc > 2) shape.packages = std::stoi(argv[2]);
        if (argc > 3) shape.liveriesPerPackage = std::stoi(argv[3]);
        if (argc > 4) shape.liveriesPerFile = std::stoi(argv[4]);
        const auto packages = hmor::tools::writeSyntheticCommunity(argv[1], shape);
        std::printf("%zu packages with %d liveries each written to %s\n", packages.size(), shape.liveriesPerPackage,
                    argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_community: %s\n", e.what());
        return 1;
    }
    return 0;
}
