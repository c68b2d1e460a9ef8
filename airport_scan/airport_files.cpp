/*
 * Turns one airport record of a scenery file into files in the scan's working folders.
 * gf_processAirportRecord holds the airport's lock throughout, looks up the publisher and first
 * tries to write a redirect to an archived file. It reads the stands from the scenery only if that
 * failed or the simulator is the 2020 one, and generates an airport file when there is no redirect
 * or the scenery has more stands. Both writers leave the sync to disk for later and record the
 * source of a file only after it was written.
 */
#include "airport_scan/airport_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "airport_scan/publisher.h"
#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_text.h"
#include "airports/apf_file.h"
#include "airports/apf_paths.h"
#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/strings.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

constexpr std::string_view simaddonPublisher = "simaddon";

// The scan's folder is named by the folder it replaces, "my_thirdparty.scan" by "my_thirdparty".
void lf_recordSource(const AirportScanContext& context, const fs::path& path, const std::string& source) {
    if (context.sources == nullptr) return;
    // A path whose parent is not the simaddon folder counts as a third-party file.
    const bool simaddon = path.parent_path() == context.simaddonFolder;
    context.sources->add({gf_pathText((simaddon ? mySimaddonFolder : myThirdpartyFolder).filename()),
                          gf_pathText(path.filename()), source});
}

// Writes ICAO.txt naming the archived file; false (with a scan message) when it failed.
bool lf_writeRedirect(const fs::path& folder, const std::string& ident, const std::string& archivePath,
                      const AirportScanContext& context, const std::string& source) {
    fs::create_directories(folder);
    const auto path = folder / gf_apfTxtName(ident);
    std::string error;
    // The scan's folder is synced to disk as a whole before it is put in place.
    if (gf_replaceFileAtomically(path, archivePath + "\n", &error, DiskSync::later)) {
        lf_recordSource(context, path, source);
        return true;
    }
    // On false the airport stays unlinked, so gf_processAirportRecord goes on to the scenery's
    // stands, for the 2024 simulator too.
    gf_addScanMessage(fmt::format("{}Writing {} did not succeed ({}), the airport is generated instead", scanMark,
                                  gf_pathText(path), error));
    return false;
}

// The two fields are independent: when an archive exists but its redirect could not be written,
// linked is false while archivedCount still holds the archive's stand count for the later
// comparison.
struct LinkResult {
    bool linked = false;
    uint32_t archivedCount = 0;
};

// Also fills the airport's publisher, manufacturer and creator, which must happen before the file
// is generated: lf_generateAirportFile picks its folder by the publisher. An airport without a
// publisher is left unlinked and ends up in the third-party folder.
LinkResult lf_linkArchivedFile(BglAirport& airport, const fs::path& bglPath, const AirportScanContext& context,
                               const std::string& source) {
    auto found = gf_findPublisher(bglPath, context.scanRoot);
    airport.publisher = std::move(found.publisher);
    airport.manufacturer = std::move(found.manufacturer);
    airport.creator = std::move(found.creator);
    if (airport.publisher.empty()) return {};

    if (airport.publisher == simaddonPublisher) {
        if (simaddonAirports20.count(airport.ident) == 0) {
            gf_addScanMessage(fmt::format("{} does not exist as simaddon", airport.ident));
            return {};
        }
        const auto archive = fmt::format("archive/{}/{}.xml", simaddonPublisher, airport.ident);
        if (!lf_writeRedirect(context.simaddonFolder, airport.ident, archive, context, source)) return {};
        gf_addScanMessage(fmt::format("{} airport {} linked to {}", simaddonPublisher, airport.ident, archive));
        // No stand count is known here, so 0 is returned; the caller leaves this publisher out of
        // the stand comparison, or every such airport with stands would be generated as well.
        return {true, 0};
    }
    const auto archive = gf_findThirdpartyArchive(airport.publisher, airport.ident, context.msfs2020);
    if (!archive) return {};
    if (!lf_writeRedirect(context.thirdpartyFolder, airport.ident, archive->path, context, source)) {
        return {false, archive->standCount};
    }
    gf_addScanMessage(fmt::format("thirdparty airport {} linked to {}", airport.ident, archive->path));
    return {true, archive->standCount};
}

void lf_generateAirportFile(BglAirport& airport, int32_t helipadCounter, const AirportScanContext& context,
                            const std::string& source) {
    // An airport without stands gets no file, even when it has no redirect either.
    if (airport.stands.empty()) return;
    const auto& folder = airport.publisher == simaddonPublisher ? context.simaddonFolder : context.thirdpartyFolder;
    const auto count = static_cast<int32_t>(airport.stands.size());
    // The counter is one ahead of the number reported: 3 is shown as 2 helipads, and 1 leaves the
    // phrase out.
    const int32_t helipads = helipadCounter - 1;
    gf_addScanMessage(fmt::format("Generated {}: {} position{}{}", gf_apfXmlName(airport.ident).string(), count,
                                  gf_plural(count),
                                  helipads > 0 ? fmt::format(", of which {} helipad{}", helipads, gf_plural(helipads))
                                               : std::string()));
    // Stands with equal names may end up in either order, since std::sort is not stable.
    std::sort(airport.stands.begin(), airport.stands.end(),
              [](const Stand& a, const Stand& b) { return a.name < b.name; });
    fs::create_directories(folder);
    const auto path = folder / gf_apfXmlName(airport.ident);
    // A failed write is only reported: the scan goes on and no source is recorded for the file.
    if (!gf_writeLearned(airport, path, ApfWriteMode::generated, context.msfs2020 ? 1 : 2, DiskSync::later)) {
        gf_addScanMessage(fmt::format("{}Generating {} did not succeed", scanMark, gf_pathText(path)));
        return;
    }
    lf_recordSource(context, path, source);
}

}  // namespace

// The map's mutex is released before waiting for the airport's own, so a worker waiting for one
// airport does not hold up workers on others. The caller must keep the returned lock for as long
// as it works on the airport, and this object must outlive that lock.
std::unique_lock<std::mutex> IdentLocks::lock(const std::string& ident) {
    std::mutex* identMutex = nullptr;
    {
        std::lock_guard guard(mapMutex_);
        identMutex = &locks_[ident];  // map nodes never move
    }
    return std::unique_lock(*identMutex);
}

// The first entry that matches the publisher and ident wins, and a publisher listed more than once
// has each of its entries searched. The chosen list depends on the simulator, so the same airport
// can have an archive for one and none for the other.
std::optional<ThirdpartyArchive> gf_findThirdpartyArchive(const std::string& publisher, const std::string& ident,
                                                          bool msfs2020) {
    const auto& lists = msfs2020 ? thirdpartyAirports20 : thirdpartyAirports24;
    for (const auto& entry : lists) {
        if (entry.publisher != publisher) continue;
        for (const auto& text : entry.airports) {
            int number = 0;
            PrefixNumberContext prefix{publisher, ident, number};
            if (!gf_hasPrefixAndNumber(prefix, text)) continue;
            const auto folder = gf_replaceAll(publisher, " ", "%20");
            return ThirdpartyArchive{fmt::format("archive/thirdparty/{}/{}.xml", folder, ident),
                                     static_cast<uint32_t>(std::max(number, 0))};
        }
    }
    gf_addScanMessage(fmt::format("thirdparty {} {} does not exist", publisher, ident));
    return std::nullopt;
}

void gf_processAirportRecord(const BglWords& words, const BglAirportRecord& record, const fs::path& bglPath,
                             const AirportScanContext& context) {
    // Declared outside the condition so that the lock lasts until the function returns, covering
    // both the redirect and the generated file. Without identLocks the record is processed
    // unlocked.
    std::unique_lock<std::mutex> identLock;
    if (context.identLocks != nullptr) identLock = context.identLocks->lock(record.ident);
    BglAirport airport;
    airport.ident = record.ident;
    // The files are sent to the maker: the path goes from the scanned folder down, without the
    // user's folders above it.
    const auto fromScanFolder = gf_pathFromScanFolder(bglPath, context.scanRoot);
    airport.bglPath = gf_pathText(fromScanFolder);
    const auto source = gf_walkKey(fromScanFolder);
    const auto link = lf_linkArchivedFile(airport, bglPath, context, source);
    // The 2024 simulator's archived files are taken as they are.
    if (!context.msfs2020 && link.linked) return;

    airport.altitude = gf_readAirportAltitude(words, record);
    auto found = gf_walkAirportSubrecords(words, record, bglPath);
    airport.stands = std::move(found.stands);

    // With 40 archived stands and 52 in the scenery, a linked airport gets a generated file beside
    // its redirect; with 40 or fewer the redirect stands alone. Without an archive the count is 0,
    // so a single stand is enough.
    const bool morePositions = airport.stands.size() > link.archivedCount && airport.publisher != simaddonPublisher;
    if (morePositions) {
        gf_addScanMessage(fmt::format("{}{} has {} parkpos while archived one has {}", scanMark, airport.ident,
                                      airport.stands.size(), link.archivedCount));
    }
    if (!link.linked || morePositions) lf_generateAirportFile(airport, found.helipadCounter, context, source);
}

}  // namespace qdr
