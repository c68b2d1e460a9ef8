/*
 * Gathers the airport files nobody recognised into one folder and packs them into a zip the user
 * can mail. gf_collectUnrecognisedAirports filters and copies the files, then calls gf_zipFolder,
 * which packs the whole folder and reports whether a usable archive came out. Originals that have
 * a redirect beside them are removed only after that report is good, so the order of copying,
 * zipping and removing matters. The outcome is left in tbloZipMade.
 */
#include "airport_scan/tblo_zip.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <fstream>
#include <iterator>
#include <optional>

#include "airport_scan/scan_text.h"
#include "airports/park_airport.h"
#include "core/encoding.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/window_port.h"
#include "core/zip_archive.h"

namespace fs = std::filesystem;

namespace qdr {

const fs::path tbloFolder = "tblo";
// The number of files counted in the folder before the last successful zip, or 0 after a run that
// had nothing to pack or failed. A call with no idents leaves it as it was.
std::atomic<uint64_t> tbloZipMade{0};

namespace {

constexpr std::string_view makerContact = "the HMOR maker (see the manual for the address)";

// Nothing means the file could not be opened or read; an empty file gives an empty vector instead.
std::optional<std::vector<char>> lf_readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Flushed line by line, so the log shows the last step reached if the program ends while zipping.
void lf_zipLog(const std::string& text) {
    gf_log(text);
    gf_flushLog();
}

// A KMCI file of that publisher is not sent: the maker keeps it apart.
bool lf_isWithheld(const std::string& ident, const fs::path& file) {
    // Tested first, so that no other airport's file is parsed here. A file that does not load
    // counts as not withheld.
    if (ident != "KMCI") return false;
    pugi::xml_document document;
    if (!document.load_file(file.c_str())) return false;
    return gf_readStringParameter(document, "publisher").value_or(std::string()) == "TropicalSim";
}

// A failed query counts as no redirect, so the airport's original file is then left in place.
bool lf_redirectExists(const fs::path& redirect) {
    std::error_code ec;
    const bool exists = fs::exists(redirect, ec);
    if (ec) gf_logWarning(fmt::format("exists({}) failed: {}", gf_pathText(redirect), ec.message()));
    return exists;
}

// Removing a file that is already gone is no error and gives no warning.
void lf_remove(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) gf_logWarning(fmt::format("remove({}) failed: {}", gf_pathText(path), ec.message()));
}

// Adds the folder's files up to the first that the archive refuses; the target itself (an old
// zip in the same folder) is not packed.
void lf_addFolderFiles(ZipWriter& zip, const fs::path& source, const fs::path& target) {
    for (const auto& entry : fs::directory_iterator(source)) {
        // The target must come in as an absolute path, or this comparison would miss it and the
        // archive would be packed into itself. Sub-folders are not entered.
        if (!entry.is_regular_file() || fs::absolute(entry.path()) == target) continue;
        auto bytes = lf_readFileBytes(entry.path());
        if (!bytes) {
            lf_zipLog(fmt::format("[zip] READ FAIL: {}", gf_pathText(entry.path())));
            continue;
        }
        const auto name = entry.path().filename().string();
        lf_zipLog(fmt::format("[zip] Adding (data) {} -> {} ({} bytes)", gf_pathText(entry.path()), name,
                              bytes->size()));
        try {
            zip.addData(name, std::move(*bytes));
        } catch (const ZipError& e) {
            lf_zipLog(fmt::format("[zip] ERROR addData({})", name));
            lf_zipLog(fmt::format("[zip] {}", e.what()));
            return;
        }
    }
}

}  // namespace

bool gf_zipFolder(const fs::path& target) {
    if (!fs::is_directory(fs::status(tbloFolder))) {
        lf_zipLog(fmt::format("[zip] Not a directory: {}", gf_pathText(tbloFolder)));
        return false;
    }
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    const auto absoluteTarget = fs::absolute(target);
    lf_zipLog(fmt::format("[zip] Target file: {}", gf_pathText(absoluteTarget)));
    lf_zipLog(fmt::format("[zip] Source dir : {}", gf_pathText(fs::absolute(tbloFolder))));
    if (fs::exists(absoluteTarget)) lf_zipLog(fmt::format("[zip] Replacing old zip {}", gf_pathText(absoluteTarget)));
    // Optional, so that the writer can be destroyed before the finished file is looked at.
    std::optional<ZipWriter> zip;
    try {
        zip.emplace(absoluteTarget);
    } catch (const ZipError& e) {
        lf_zipLog("[zip] Could not open archive for writing");
        lf_zipLog(fmt::format("[zip] {}", e.what()));
        return false;
    }
    std::size_t added = 0;
    bool closed = false;
    try {
        lf_addFolderFiles(*zip, tbloFolder, absoluteTarget);
        added = zip->entriesAdded();
        // Without entries the archive stays unclosed, and so no empty zip is written.
        if (added > 0) {
            zip->close();
            closed = true;
        }
    } catch (const ZipError& e) {
        lf_zipLog(fmt::format("[zip] {}", e.what()));
    }
    zip.reset();  // an archive that was not closed writes nothing
    std::error_code ec;
    const bool exists = fs::exists(absoluteTarget, ec);
    // A failed size query sets `ec`; the log then shows UINTMAX_MAX and the result is false.
    const auto size = exists ? fs::file_size(absoluteTarget, ec) : 0;
    lf_zipLog(fmt::format("[zip] Added {} files, ok_close={}, exists={}, size={} bytes", added, closed, exists,
                          ec ? UINTMAX_MAX : size));
    // Existence and size alone prove nothing, since an old zip may still lie there: with 0 files
    // added, an earlier tblo.zip would pass both tests. `closed` and `added` tie the answer to
    // this call.
    return closed && added > 0 && exists && !ec && size > 0;
}

void gf_collectUnrecognisedAirports(const std::vector<std::string>& idents, const fs::path& thirdpartyFolder,
                                    const AirportCodeTest& isSupported) {
    if (idents.empty()) return;
    std::vector<fs::path> linkedCopies;
    for (const auto& ident : idents) {
        const auto file = thirdpartyFolder / (ident + ".xml");
        // Comes before the copying, so a withheld file is deleted from the third-party folder and
        // never reaches the zip by this call.
        if (lf_isWithheld(ident, file)) {
            lf_remove(file);
            continue;
        }
        if (!isSupported(ident) || !gf_apfHasPublisher(file)) continue;
        const auto copy = tbloFolder / (ident + ".xml");
        std::error_code ec;
        // Replaces a copy left by an earlier run. When copying fails the loop moves on before the
        // file can enter linkedCopies, so the original is not removed.
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            gf_logWarning(fmt::format("'{}' failed to copy '{}': {}", gf_pathText(file), gf_pathText(copy),
                                      ec.message()));
            continue;
        }
        gf_log(fmt::format("{} copied to {}", ident, gf_pathText(copy)));
        // The redirect to the archived file stays the airport's file once the zip holds this one.
        if (lf_redirectExists(thirdpartyFolder / (ident + ".txt"))) linkedCopies.push_back(file);
    }
    // Counts the folder and not this run's copies, because gf_zipFolder also packs what an earlier
    // run left there.
    const auto count = gf_countFilesInFolder(tbloFolder);
    if (count == 0) {
        tbloZipMade.store(0);
        gf_log("All your third party airports are recognised, no off line learning needed.");
        return;
    }
    const auto zipPath = tbloFolder / "tblo.zip";
    // On failure the function returns before any redirected original is removed, so the airport
    // files are still there for another attempt.
    if (!gf_zipFolder(zipPath)) {
        tbloZipMade.store(0);
        gf_logWarning("Zippen TBLO folder failed");
        gf_log(fmt::format("the {} copied airport file{} stay in {}", count, count == 1 ? "" : "s",
                           gf_pathText(fs::absolute(tbloFolder))));
        return;
    }
    // Only files with a redirect beside them were collected here; the other originals stay in the
    // third-party folder.
    for (const auto& file : linkedCopies) lf_remove(file);
    gf_removeXMLFilesFromDirectory();
    tbloZipMade.store(count);
    gf_enableControl(tbloButton.controlId, true);
    gf_log(fmt::format("\nPlease mail {} to {}: it holds add-on airports that are not known yet.\n",
                       gf_pathText(fs::absolute(zipPath)), makerContact));
    gf_invalidateWindow(false);
}

}  // namespace qdr
