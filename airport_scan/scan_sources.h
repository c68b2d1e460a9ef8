#pragma once
// Which scenery file each file of the scan's folders came from. A scan saves the list beside the
// folders; a later scan that cannot reach a linked package (a drive not mounted, a folder moved
// away) keeps that package's files of the last scan with its help.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qdr {

struct ScanSource {
    std::string folder;  // the scan's folder: "my_thirdparty" or "my_simaddon"
    std::string file;    // "EHAM.xml"
    std::string source;  // gf_scanSourceKey of the scenery file; empty when not known
};

// The list of one scan; its workers add to it in parallel.
class ScanSources {
public:
    void add(ScanSource source);
    std::vector<ScanSource> take();

private:
    std::mutex mutex_;
    std::vector<ScanSource> sources_;
};

extern const std::filesystem::path scanSourcesPath;  // airports/scan_sources.xml

// The last scan's list; nothing when there is none or it cannot be read. `unseen`, when given,
// receives the entries that scan could not see behind (as source keys).
std::optional<std::vector<ScanSource>> gf_loadScanSources(std::vector<std::string>* unseen = nullptr);
// Replaces the list atomically, with the entries the scan could not see behind and kept the last
// scan's files for; false (logged) when it could not be written.
bool gf_saveScanSources(const std::vector<ScanSource>& sources, const std::vector<std::string>& unseen = {});

// Copies the files of the last scan's folder that the present scan has not written into the
// present scan's folder when they came from below one of the unreachable entries (given as
// source keys), and every such file whose source the last list does not know. Returns the list
// entries of the copied files.
std::vector<ScanSource> gf_keepUnreachableFiles(const std::filesystem::path& lastFolder,
                                                const std::filesystem::path& newFolder,
                                                const std::optional<std::vector<ScanSource>>& lastSources,
                                                const std::vector<std::string>& unreachable);

}  // namespace qdr
