#pragma once
// The shell's known folders: SHGetKnownFolderPath on Windows; elsewhere the roaming and local
// application-data folders map to the XDG folders ($XDG_CONFIG_HOME or ~/.config,
// $XDG_DATA_HOME or ~/.local/share). Tests put folders of their own in place of the user's.
#include <filesystem>
#include <optional>

namespace qdr::platform {

enum class KnownFolder { RoamingAppData, LocalAppData, ProgramFiles, ProgramFilesX86 };

// Empty when the folder cannot be found; the program-files folders exist only on Windows.
std::optional<std::filesystem::path> SHGetKnownFolderPath(KnownFolder folder);

// The system's answer, without a test's folder.
std::optional<std::filesystem::path> gf_systemKnownFolder(KnownFolder folder);

// From now on `folder` is `path` (empty: cannot be found) instead of the system's answer.
void gf_setKnownFolderForTests(KnownFolder folder, std::optional<std::filesystem::path> path);
// The system's answer again.
void gf_clearKnownFolderForTests(KnownFolder folder);

// The folder of the running executable; empty when it cannot be found.
std::optional<std::filesystem::path> gf_executableFolder();

}  // namespace qdr::platform
