// The emulated simulator of the SimConnect.dll loaded (platform/simconnect_library.h): its
// export "HmorEmulatedSimulator" hands it over, so that the program and the tests drive the
// very simulator the SimConnect calls reach, across the library's boundary.
#include <stdexcept>

#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect_library.h"

namespace qdr::platform {

SimEmulator* gf_findSimEmulator(std::string* why) {
    const SimConnectLibrary library = gf_loadSimConnect();
    if (!library.loaded) {
        if (why != nullptr) *why = library.text;
        return nullptr;
    }
    using Hand = SimEmulator* (*)();
    const auto hand = reinterpret_cast<Hand>(gf_simConnectExport("HmorEmulatedSimulator"));
    if (hand == nullptr) {
        if (why != nullptr) *why = library.text + ", which is not the emulated simulator";
        return nullptr;
    }
    return hand();
}

SimEmulator& gf_simEmulator() {
    std::string why;
    SimEmulator* emulator = gf_findSimEmulator(&why);
    if (emulator == nullptr) throw std::runtime_error("no emulated simulator: " + why);
    return *emulator;
}

}  // namespace qdr::platform
