#pragma once
// What the scan keeps of each airport it reads: a redirect file that names the maker's archived
// airport file, an airport file generated from the scenery, or both when the installed airport
// has more parking spots than the archived one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "airport_scan/bgl_reader.h"
#include "airport_scan/scan_sources.h"

namespace qdr {

// One lock per airport ident: two scenery files of the same airport are processed one after
// the other, so their redirect and airport files never mix.
class IdentLocks {
public:
    std::unique_lock<std::mutex> lock(const std::string& ident);

private:
    std::mutex mapMutex_;
    std::map<std::string, std::mutex> locks_;
};

// Where one scan writes and what it knows; its workers share it read-only.
struct AirportScanContext {
    std::filesystem::path scanRoot;          // the Community or Official folder being walked
    std::filesystem::path thirdpartyFolder;  // redirect and airport files of publishers' airports
    std::filesystem::path simaddonFolder;    // the same for the simulator maker's add-on airports
    bool msfs2020 = true;
    AirportCodeTest isSupported;
    IdentLocks* identLocks = nullptr;
    ScanSources* sources = nullptr;  // where each written file came from; may be null
};

// Links, compares and generates one accepted airport of a scenery file.
void gf_processAirportRecord(const BglWords& words, const BglAirportRecord& record,
                             const std::filesystem::path& bglPath, const AirportScanContext& context);

// The archive path of a publisher's airport ("archive/thirdparty/Some%20Maker/EHAM.xml") and
// its archived stand count from the aircraft database; nothing (with a scan message) when the
// database lists no archived file.
struct ThirdpartyArchive {
    std::string path;
    uint32_t standCount = 0;
};
std::optional<ThirdpartyArchive> gf_findThirdpartyArchive(const std::string& publisher, const std::string& ident,
                                                          bool msfs2020);

}  // namespace qdr
