#pragma once
// The shell's known folders on this platform: the roaming and local application-data folders
// map to the XDG folders ($XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or ~/.local/share).
#include <filesystem>
#include <optional>

namespace qdr::platform {

enum class KnownFolder { RoamingAppData, LocalAppData, ProgramFiles, ProgramFilesX86 };

// Empty when the folder cannot be found (no HOME and no XDG variable); the program-files
// folders do not exist here.
std::optional<std::filesystem::path> SHGetKnownFolderPath(KnownFolder folder);

// The folder of the running executable; empty when it cannot be found.
std::optional<std::filesystem::path> gf_executableFolder();

}  // namespace qdr::platform
