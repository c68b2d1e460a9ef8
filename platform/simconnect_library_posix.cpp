// Elsewhere than on Windows the emulated simulator is linked into the program: nothing to load.
#include "platform/simconnect_library.h"

namespace qdr::platform {

SimConnectLibrary gf_loadSimConnect() { return {true, {}}; }

std::vector<std::filesystem::path> gf_simConnectFolders() { return {}; }

void* gf_simConnectExport(const char*) { return nullptr; }

void gf_setSimConnectFoldersForTests(std::vector<std::filesystem::path>) {}

}  // namespace qdr::platform
