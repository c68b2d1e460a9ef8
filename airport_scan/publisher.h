#pragma once
// The publisher of the add-on package that holds a scenery file: from the file's path, from the
// aircraft database's publisher list and from the package's manifest.json. Only the path below
// the scanned folder (Community or Official) counts, and the search for a manifest goes no
// higher than that folder.
#include <filesystem>
#include <string>

namespace qdr {

struct PublisherResult {
    std::string publisher;  // "simaddon", a publisher of the database, or empty
    std::string manufacturer;
    std::string creator;
};

struct ManifestInfo {
    std::string manufacturer;
    std::string creator;
    std::string title;
    bool found = false;
};

PublisherResult gf_findPublisher(const std::filesystem::path& bglPath, const std::filesystem::path& scanRoot);
// Never throws: an error is a scan message and a manifest not found.
ManifestInfo gf_searchManifest(const std::filesystem::path& bglPath, const std::filesystem::path& scanRoot);
// The folder's own manifest.json (not one of its sub-folders'), or an empty path.
std::filesystem::path gf_findManifestFile(const std::filesystem::path& folder);
// Not found when the file is no JSON object; throws when it does not parse or one of the three
// keys holds something else than a text (missing, null, {} and [] give an empty text).
ManifestInfo gf_readManifest(const std::filesystem::path& manifestPath);

}  // namespace qdr
