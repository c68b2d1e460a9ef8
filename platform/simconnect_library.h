#pragma once
// The library behind the SimConnect calls of platform/simconnect.h. On Windows that is a
// SimConnect.dll loaded at run time by its full path: beside the program first, then in the
// SDKs' default folders (C:\MSFS SDK\SimConnect SDK\lib, C:\MSFS 2024 SDK\SimConnect SDK\lib),
// with its own dependencies searched only in its folder and System32 (never by bare name, so no
// other folder can plant one). Each call is looked up by name once; until a library with every
// call is loaded, the calls fail as with a simulator that is not running, and the reason says
// what mends it (a library that is missing, one that lacks a runtime it needs, one that is not a
// 64-bit DLL). Elsewhere the emulated simulator is linked in.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qdr::platform {

struct SimConnectLibrary {
    bool loaded = false;
    // Loaded: a line naming the library (empty when it is linked in). Not loaded: why, for the
    // log and the status line.
    std::string text;
};

// Loads the library once; once loaded it stays for the process. Until then every call tries
// again (a SimConnect.dll copied in meanwhile is found). Thread-safe.
SimConnectLibrary gf_loadSimConnect();

// An export of the loaded library by name; null when none is loaded or it has no such export.
void* gf_simConnectExport(const char* name);

// The folders searched for SimConnect.dll, in order (Windows; empty elsewhere).
std::vector<std::filesystem::path> gf_simConnectFolders();

// What mends a library that is missing or lacks a call.
inline constexpr std::string_view simConnectCopyHint =
    "copy it from the simulator's SDK, SimConnect SDK\\lib\\SimConnect.dll";

// What the log and the status line say when none of the folders `searched` holds a
// SimConnect.dll: each folder (`programFolder` as the one beside hmor.exe) and what mends it.
std::string gf_simConnectNotFoundText(const std::vector<std::filesystem::path>& searched,
                                      const std::filesystem::path& programFolder);

// Tests: the folders searched for SimConnect.dll instead of the program's and the SDKs'
// (Windows only; without effect once a library is loaded).
void gf_setSimConnectFoldersForTests(std::vector<std::filesystem::path> folders);

}  // namespace qdr::platform
