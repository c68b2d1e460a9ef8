#pragma once
// Which AI package folders a livery scan walks, in which order: found in the Community folder
// by the package families that the AI_PACKAGE_SELECTOR setting names (user package last), or
// the user's own folders lfolder0..lfolder9.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qdr {

enum class PackageFamily { aig, fsltl, jf, mtl };

// The families of an allowed selector value ("AIG, FSLTL, JF, MTL", "JF, AIG", ...: one to four
// names, each once, separated by ", "); nothing for any other text.
std::optional<std::vector<PackageFamily>> gf_packageFamiliesOf(std::string_view selectorValue);

// Each finder appends the first folder of the Community folder that belongs to its family, in
// directory order; a link whose target cannot be reached only when the family has no folder.
// Throws std::filesystem::filesystem_error when the Community folder cannot be listed.
void gf_findPackageFolder(PackageFamily family, const std::filesystem::path& community,
                          std::vector<std::filesystem::path>& folders);
void gf_findUserAiTrafficFolder(const std::filesystem::path& community, std::vector<std::filesystem::path>& folders);

// The families of the selector value in its order, then the user package. Throws
// std::runtime_error "AI_PACKAGE_SELECTOR not set" for a value that is not allowed.
void gf_findAutomaticFolders(const std::filesystem::path& community, std::string_view selectorValue,
                             std::vector<std::filesystem::path>& folders);

// The same with the current value of the AI_PACKAGE_SELECTOR setting.
void gf_findAutomaticFolders(const std::filesystem::path& community, std::vector<std::filesystem::path>& folders);

// The settings lfolder0..lfolder9 in this order, empty ones skipped. A set folder that does not
// exist is logged and ends the collection with UserErrorException 243.
void gf_collectManualFolders(std::vector<std::filesystem::path>& folders);

}  // namespace qdr
