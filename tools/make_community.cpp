// make_community FOLDER [PACKAGES [LIVERIES_PER_PACKAGE [LIVERIES_PER_FILE]]]
// Writes a synthetic Community folder of AI packages for the livery scan benchmark.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/community_generator.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s FOLDER [PACKAGES [LIVERIES_PER_PACKAGE [LIVERIES_PER_FILE]]]\n", argv[0]);
        return 2;
    }
    hmor::tools::CommunityShape shape;
    try {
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
