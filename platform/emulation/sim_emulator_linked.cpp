// The emulated simulator linked into the program (elsewhere than on Windows).
#include "platform/emulation/sim_emulator.h"

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

SimEmulator* gf_findSimEmulator(std::string*) { return &gf_emulatedSimulator(); }

SimEmulator& gf_simEmulator() { return gf_emulatedSimulator(); }

}  // namespace qdr::platform
