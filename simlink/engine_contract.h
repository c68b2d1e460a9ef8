#pragma once
// What the simulator link and the livery matcher need of the park airport's stands, until the
// airport data provides them: the stand record the parked matcher reads, the stand name at a
// position and the occupied flag. A stand-in with the least of each, so that the link builds,
// runs and is tested on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace qdr {

// The fields of a stand that the parked livery matcher reads.
struct Stand {
    std::string name;
    uint8_t cargo = 0;  // cargo stand: the aircraft parked there is a cargo aircraft
};

// The name of the park airport's nearest stand within 55 m; empty when there is none or the
// user aircraft is not known to be on the ground.
std::string gf_standNameAt(double latitude, double longitude);
void gf_setStandOccupied(uint32_t standId, bool occupied);

// --- controls of this stand-in (tests and the emulated runs)

struct StandInStand {
    uint32_t id = 0;
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    bool occupied = false;
};
void gf_setStandInStands(std::vector<StandInStand> stands);
std::vector<StandInStand> gf_standInStands();

}  // namespace qdr
