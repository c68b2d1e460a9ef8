/*
 * Compares a version list from the download site with the versions the program and its settings
 * hold, and brings whatever is older up to date. gf_checkForUpdates fetches the list once and
 * handles its keys one after another; the program itself comes first, because an unpacked new
 * program ends the check. Files are downloaded or unpacked beside their final place, tested there
 * and only then moved in, so a failed attempt leaves the files in use alone. A data file's or
 * add-on folder's version is stored as the last step, which makes the next start repeat an attempt
 * that failed. RemoveOnExit guards clear the temporary files on success and on early returns
 * alike.
 */
#include "app/self_update.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "airports/airports_db.h"
#include "core/app_shell.h"
#include "core/dbase.h"
#include "core/decrypt.h"
#include "core/download.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_port.h"
#include "core/zip_archive.h"
#include "liveries/livery_cache.h"
#include "liveries/regcode_files.h"
#include "simlink/sim_client.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

// Size in bytes (512 * 1024) of the blocks in which ZipReader hands an entry to the output stream,
// so a large entry need not be held in memory whole.
constexpr std::size_t unzipBlockBytes = 524288;
// Used both for the unpacked file in the working folder and for its final name in
// newVersionFolder, so the move between them changes the folder only.
constexpr std::string_view installerName = "install_new_version.exe";
constexpr std::string_view simAddonZipName = "my_simaddon2024.zip";

fs::path lf_simAddonFolder() { return fs::path("airports") / "my_simaddon"; }

std::string lf_siteUrl(std::string_view pathBelowHost) {
    return fmt::format("{}/{}", gf_downloadSite(), pathBelowHost);
}

// Each call uses a curl handle of its own. A relative destination is resolved against the working
// folder.
bool lf_fetch(std::string_view pathBelowHost, const fs::path& destination) {
    return gf_download(gf_newCurlEasy(), lf_siteUrl(pathBelowHost), destination, true);
}

// Appends to the whole path instead of adding a component: "airports/my_simaddon" with ".new"
// gives "airports/my_simaddon.new", a sibling. Staying in the same parent folder lets the later
// rename work without copying between volumes.
fs::path lf_withSuffix(const fs::path& path, std::string_view suffix) {
    auto result = path;
    result += suffix;
    return result;
}

// A download that must not outlive its use is removed on every way out; a failed removal is
// logged with `warning` (one placeholder, the error) when one is given.
class RemoveOnExit {
public:
    // The warning is kept as a view, so its text must outlive the guard; the callers in this file
    // pass string literals.
    explicit RemoveOnExit(fs::path path, std::string_view warning = {}) : path_(std::move(path)), warning_(warning) {}
    ~RemoveOnExit() {
        // The error_code overload keeps the destructor from throwing on a failed removal. A path
        // that no longer exists is no error for remove_all, so a guard whose file was renamed away
        // ends silently.
        std::error_code ec;
        fs::remove_all(path_, ec);
        if (ec && !warning_.empty()) gf_logWarning(fmt::format(fmt::runtime(warning_), ec.message()));
    }
    // A copy would remove the path when the first of the two ends, while the other may still need
    // it.
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
    std::string_view warning_;
};

bool lf_isSeparator(char c) { return c == '/' || c == '\\'; }

// The file name a zip entry is written under: its last path component. Folder entries, names
// that climb out with "..", and absolute names are not written; nothing for them.
std::optional<std::string> lf_entryFileName(const ZipEntryInfo& entry) {
    // A view into the entry's own string; the parts below point into it too, which is why the
    // result is copied into a std::string.
    const std::string_view name = entry.name;
    if (entry.isDirectory || name.empty() || lf_isSeparator(name.back())) return std::nullopt;
    // Catches a leading separator as well as a drive prefix such as "C:".
    const bool absolute = lf_isSeparator(name.front()) || (name.size() > 1 && name[1] == ':');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final component is pushed as
    // well: "a/b.xml" gives "a" at i = 1 and "b.xml" at i = 7. As the name is not empty, parts
    // holds at least one element and back() is valid.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || lf_isSeparator(name[i])) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    // Only a whole component counts: "x/../y.xml" is skipped, while "a..b.xml" is an ordinary
    // name.
    const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
    // A last component "." would name the target folder itself instead of a file in it.
    if (absolute || climbs || parts.back() == ".") {
        gf_logWarning(fmt::format("Zip entry '{}' skipped: not a plain file name", name));
        return std::nullopt;
    }
    return std::string(parts.back());
}

// Writes one entry to `output` in blocks. A failed read or write (a damaged entry, a short one,
// a full disk) removes what was written and returns false after a warning.
bool lf_extractEntry(const ZipReader& zip, std::size_t index, const fs::path& output, std::size_t blockBytes) {
    // An existing file of the same name is emptied first, so no tail of a longer old file can
    // remain.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) {
        gf_logWarning(fmt::format("Could not create output file {}", gf_path2utf8(output)));
        return false;
    }
    std::string failure;
    try {
        zip.readEntry(
            index,
            [&out](std::span<const char> block) {
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
                return out.good();
            },
            blockBytes);
        // Closing flushes what the stream still buffers, so a full disk may show only here. The
        // state is therefore tested after the close, not before it.
        out.close();
        if (!out) failure = fmt::format("could not write {}", gf_path2utf8(output));
    } catch (const ZipError& e) {
        failure = e.what();
    }
    if (failure.empty()) return true;
    // After a ZipError the stream is still open, and Windows does not remove an open file. Closing
    // it a second time after a write failure does no harm.
    out.close();
    std::error_code ec;
    fs::remove(output, ec);
    gf_logWarning(fmt::format("Unzipping error code: {}", failure));
    return false;
}

// Turns the exception of the ZipReader constructor into an empty result, so callers can treat an
// unreadable zip as an ordinary failure.
std::optional<ZipReader> lf_openZip(const fs::path& path) {
    try {
        return ZipReader(path);
    } catch (const ZipError& e) {
        gf_logWarning(fmt::format("Could not open {}", gf_path2utf8(path)));
        gf_logContinuation(e.what());
        return std::nullopt;
    }
}

// ---- the program installer ----

bool lf_unpackInstaller(const fs::path& zipPath, std::string_view programEntry, const fs::path& output) {
    // The reader lives only inside this function, so the zip is no longer held open when the
    // caller's guard removes it.
    const auto zip = lf_openZip(zipPath);
    if (!zip) return false;
    try {
        for (std::size_t index = 0; index < zip->entryCount(); ++index) {
            // Matches on the last path component, so the program is found in a subfolder of the
            // zip too. A skipped entry yields nullopt, which compares unequal to any name and
            // moves the loop on.
            if (lf_entryFileName(zip->entry(index)) != programEntry) continue;
            // The first match decides: when it is damaged, no later entry is tried.
            if (!lf_extractEntry(*zip, index, output, unzipBlockBytes)) return false;
            gf_log(fmt::format("{} unzipped to {}", programEntry, gf_path2utf8(output)));
            return true;
        }
    } catch (const ZipError& e) {
        gf_logWarning(fmt::format("Unzipping error code: {}", e.what()));
        return false;
    }
    gf_logWarning(fmt::format("{} holds no {}", gf_path2utf8(zipPath), programEntry));
    return false;
}

// An existing folder is emptied of its files; a missing one is created (errors are thrown).
void lf_prepareNewVersionFolder() {
    const fs::path folder(newVersionFolder);
    if (fs::is_directory(folder)) {
        gf_removeFilesFromDirectory(folder);
    } else {
        fs::create_directory(folder);
    }
}

bool lf_moveInto(const fs::path& source, const fs::path& destination) {
    // rename overwrites the error code left by remove, so a destination that was not there, or
    // could not be removed, does not count by itself; only the outcome of the rename does.
    std::error_code ec;
    fs::remove(destination, ec);
    fs::rename(source, destination, ec);
    if (ec) {
        gf_logWarning(fmt::format("could not rename {} => {}: {}", gf_path2utf8(source), gf_path2utf8(destination), ec.message()));
        return false;
    }
    return true;
}

// The installer is unpacked, the user is shown the folder and the run ends with NEW VERSION.
void lf_presentNewVersion() {
    const auto folder = fs::absolute(newVersionFolder);
    const auto notes = folder / "ReleaseNotes.pdf";
    const auto notesUrl = lf_siteUrl("downloads/docs/ReleaseNotes.pdf");
    // Missing release notes are only logged. The installer is already in the folder, so the user
    // is still led to it.
    if (!gf_download(gf_newCurlEasy(), notesUrl, notes, true)) {
        gf_logWarning(fmt::format("could not download {} to {}", notesUrl, gf_path2utf8(notes)));
    }
    const auto message = gf_checkInstallFolderWritable(folder);
    // The same text goes into the log and into README.txt beside the installer.
    gf_log(message);
    gf_flushLog();
    if (!gf_writeString2File(message, folder / "README.txt", true)) {
        gf_logWarning(fmt::format("could not write {}", gf_path2utf8(folder / "README.txt")));
    }
    if (!gf_shellOpen(folder)) {
        gf_messageBox("Could not open File Explorer at new version", MessageBoxIcon::Warning);
        gf_setStatusMessage("Opening file explorer at the new version failed? Try manually via the Morrowfen website.",
                            true);
    }
    // Comes last because it asks the run to stop; lf_checkProgram then returns false and the
    // remaining keys are not handled.
    gf_requestExit(ExitReason::newVersion, 0);
}

// ---- data files, scans and add-on airports ----

void lf_logUpToDate(std::string_view key) { gf_log(fmt::format("{} version up-to-date", key)); }

void lf_logUpdated(std::string_view key, const VersionData& version) {
    gf_log(fmt::format("{} updated to {}", key, version.str()));
}

// An error while asking counts as "not there", which leads lf_updateDataFile to fetch the file
// again.
bool lf_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A trial run: the plain text goes to a file named with ".check" added, held by DecryptedFileGuard
// for this call only, and just the success of the decryption is reported.
bool lf_decrypts(const fs::path& encrypted) {
    const DecryptedFileGuard plain(lf_withSuffix(encrypted, ".check"));
    return gf_streamDecrypt(encrypted, plain.path());
}

// Fetches a data file beside its place and moves it there only when it decrypts; the version
// is stored after that, so a failed attempt is repeated at the next start.
void lf_updateDataFile(std::string_view key, const VersionData& web, StringParameter& stored,
                       const fs::path& destination) {
    // Both conditions must hold to skip the download: with equal versions but a missing file, the
    // file is fetched again.
    if (!(web > VersionData(stored.value.get())) && lf_exists(destination)) {
        lf_logUpToDate(key);
        return;
    }
    std::error_code ec;
    // A bare file name has no parent to create. The error is not looked at here, since a missing
    // folder makes the download into it fail.
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
    // In the same folder as the destination, so the rename below replaces the old file in one step
    // and a reader never meets a half-written one.
    const auto staging = lf_withSuffix(destination, ".download");
    const RemoveOnExit stagingGuard(staging);
    if (!gf_downloadFromSite(destination.filename(), staging)) return;
    // A transfer can succeed and still deliver something else than the data file; the old file is
    // given up only after this test.
    if (!lf_decrypts(staging)) {
        gf_logWarning(fmt::format("The downloaded {} is not a valid data file; {} stays as it was",
                                  gf_path2utf8(destination.filename()), gf_path2utf8(destination)));
        return;
    }
    fs::rename(staging, destination, ec);
    if (ec) {
        gf_logWarning(fmt::format("could not rename {} => {}: {}", gf_path2utf8(staging), gf_path2utf8(destination), ec.message()));
        return;
    }
    stored.setStringParameter(web.str());
    lf_logUpdated(key, web);
}

// Fetches nothing: a newer version on the site, or a missing local result, only asks for a new
// scan. The switch is saved as well as set, so the request survives the end of the process, and
// the version is stored at once because the saved switch now carries the pending work.
void lf_switchScanOn(std::string_view key, const VersionData& web, StringParameter& stored, CheckBoxParameter& scan,
                     bool localMissing) {
    if (!(web > VersionData(stored.value.get())) && !localMissing) {
        lf_logUpToDate(key);
        return;
    }
    scan.value = true;
    scan.saveBoolParameter();
    gf_setCheckBox(scan.controlId, true);
    stored.setStringParameter(web.str());
    lf_logUpdated(key, web);
}

// Writes every plain file of the zip into `folder` under its last name; false after a warning
// when an entry cannot be read or written. `written` counts the files.
bool lf_unpackFlat(const ZipReader& zip, const fs::path& folder, std::size_t& written) {
    for (std::size_t index = 0; index < zip.entryCount(); ++index) {
        // Subfolders are flattened: "a/x.xml" and "b/x.xml" both become x.xml, the later one
        // replaces the earlier, and both are counted in `written`.
        const auto name = lf_entryFileName(zip.entry(index));
        if (!name) continue;
        if (!lf_extractEntry(zip, index, folder / *name, unzipBlockBytes)) {
            gf_logWarning(fmt::format("Failed to write file: {}", gf_path2utf8(folder / *name)));
            return false;
        }
        ++written;
    }
    return true;
}

// Puts `staging` in the place of `folder`; the old folder comes back when the move fails.
void lf_swapFolder(const fs::path& staging, const fs::path& folder) {
    const auto old = lf_withSuffix(folder, ".old");
    // A leftover from an earlier swap would make the rename onto this name fail. This overload
    // throws, and at this point `folder` has not been touched yet.
    fs::remove_all(old);
    // On a first installation there is no folder to set aside.
    if (fs::exists(folder)) fs::rename(folder, old);
    std::error_code ec;
    fs::rename(staging, folder, ec);
    if (ec) {
        // Puts the previous files back before the error is passed on to gf_updateSimAddonAirports,
        // which logs it.
        if (fs::exists(old)) fs::rename(old, folder);
        throw fs::filesystem_error("rename", staging, folder, ec);
    }
    // The new folder is already in place, so a failure here is ignored; the next swap clears the
    // leftover first.
    fs::remove_all(old, ec);
}

// ---- versions.json ----

// The parsed version list; nothing (after a warning) when it cannot be fetched or read.
std::optional<nlohmann::json> lf_fetchVersionList() {
    const fs::path path = "versions.json";
    // Covers the early returns and a download that broke off partway.
    const RemoveOnExit listGuard(path);
    if (!lf_fetch("downloads/versions.json", path)) {
        gf_logWarning("Downloading version info from my web site failed!");
        return std::nullopt;
    }
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            gf_logWarning("Cannot open versions.json");
            return std::nullopt;
        }
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    // The block above has closed the stream, which Windows requires before a file can be removed.
    // Unlike the guard, this call throws on failure; after it succeeds, the guard finds nothing to
    // do.
    fs::remove(path);
    // With exceptions turned off, a syntax error gives a discarded value instead of a throw. An
    // array or a plain value is refused too, since the versions are looked up by key.
    auto list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_object()) {
        gf_logWarning("versions.json is not a version list; the versions held by the settings stay in use");
        return std::nullopt;
    }
    return list;
}

std::optional<VersionData> lf_webVersion(const nlohmann::json& list, std::string_view key) {
    const auto member = list.find(key);
    if (member != list.end() && member->is_object()) {
        // VersionData is built from the JSON text of the member. A zero version is treated like a
        // missing key, so only this one key is skipped.
        const VersionData version(member->dump());
        if (!version.isZero()) return version;
    }
    gf_logWarning(fmt::format("{} version not found", key));
    return std::nullopt;
}

// "msfs": false when the new program is ready in newVersionFolder.
bool lf_checkProgram(const nlohmann::json& list) {
    constexpr std::string_view key = "msfs";
    const auto web = lf_webVersion(list, key);
    // True means "carry on": a missing program version must not keep the data files from being
    // updated.
    if (!web) return true;
    gf_log(fmt::format("{} program version at web = {}", key, web->str()));
    if (!(*web > programVersion)) {
        lf_logUpToDate(key);
        return true;
    }
    // On failure the present program keeps running and the other keys are still handled.
    if (!gf_downloadNewVersion(*web)) {
        gf_setStatusMessage("The downloading/unzipping of the new version failed? Try manually via the Morrowfen website.",
                            true);
        return true;
    }
    lf_presentNewVersion();
    return false;
}

}  // namespace

// A missing folder counts as empty. If the folder exists but cannot be listed, is_empty returns
// false and it counts as filled.
bool gf_simAddonFolderEmpty() {
    std::error_code ec;
    const auto folder = lf_simAddonFolder();
    return !fs::is_directory(folder, ec) || fs::is_empty(folder, ec);
}

bool gf_downloadNewVersion(const VersionData& version) {
    const auto versionText = version.str();
    // The zip and the program inside it share one name and differ only in the extension, so the
    // version text determines both.
    const fs::path zipName = fmt::format("setup_{}_d_v{}.zip", programShortName, versionText);
    const auto programEntry = fmt::format("setup_{}_d_v{}.exe", programShortName, versionText);
    // Set up before the download, so a partly written zip is removed as well.
    const RemoveOnExit zipGuard(zipName, "Warning: could not remove downloaded zip: {}");
    if (!lf_fetch(fmt::format("downloads/release/{}", gf_path2utf8(zipName)), zipName)) {
        gf_setStatusMessage(fmt::format("Downloading program installer file version {} failed", versionText), true);
        return false;
    }
    gf_log(fmt::format("Downloaded {}", gf_path2utf8(zipName)));

    const fs::path extracted(installerName);
    std::error_code ec;
    // An installer left from an earlier run is cleared first; a failure is only logged, because
    // lf_extractEntry opens the file with truncation and reports it if that is impossible.
    fs::remove(extracted, ec);
    if (ec) gf_logWarning(fmt::format("Warning: could not remove old installer: {}", ec.message()));
    // After the move below nothing is left under this name and the guard has no work; it matters
    // when unpacking or moving fails.
    const RemoveOnExit extractedGuard(extracted, "Warning: could not remove extracted: {}");
    if (!lf_unpackInstaller(zipName, programEntry, extracted)) return false;

    // Only now is the folder emptied, so a failed download or a bad zip leaves an earlier unpacked
    // version in it.
    lf_prepareNewVersionFolder();
    const auto destination = fs::path(newVersionFolder) / installerName;
    if (!lf_moveInto(extracted, destination)) return false;
    if (!lf_exists(destination)) {
        gf_logWarning(fmt::format("{} does not exists?", gf_path2utf8(destination)));
        return false;
    }
    return true;
}

bool gf_updateSimAddonAirports(const VersionData& version) {
    // An empty folder forces the download even when the stored version is up to date.
    if (!(version > VersionData(MYSIMADDON24_VERSION.value.get())) && !gf_simAddonFolderEmpty()) return false;
    const fs::path zipName(simAddonZipName);
    const RemoveOnExit zipGuard(zipName, "Warning: could not remove downloaded zip: {}");
    if (!lf_fetch(fmt::format("downloads/mysimaddon24/{}", simAddonZipName), zipName)) return false;
    // Declared after zipGuard and therefore destroyed before it: the reader lets go of the zip
    // before the guard removes the file.
    const auto zip = lf_openZip(zipName);
    if (!zip) return false;

    // Unpacked beside the folder and swapped in only when every entry was good.
    const auto folder = lf_simAddonFolder();
    const auto staging = lf_withSuffix(folder, ".new");
    const RemoveOnExit stagingGuard(staging);
    std::size_t written = 0;
    try {
        // Files left by a run that was killed while unpacking would otherwise be swapped in with
        // the new ones.
        fs::remove_all(staging);
        fs::create_directories(staging);
        if (!lf_unpackFlat(*zip, staging, written)) return false;
        // A zip holding just folders or skipped names unpacks without an error; without this test
        // it would replace the airports by an empty folder.
        if (written == 0) {
            gf_logWarning(fmt::format("{} holds no airport files; {} stays as it was", gf_path2utf8(zipName), gf_path2utf8(folder)));
            return false;
        }
        lf_swapFolder(staging, folder);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("Could not update {}: {}", gf_path2utf8(folder), e.what()));
        return false;
    }
    gf_setStatusMessage(fmt::format("{} unzipped {} files", gf_path2utf8(zipName), written), true);
    // Reached only after the swap, so a failure above leaves the old version stored and the next
    // check tries again.
    MYSIMADDON24_VERSION.setStringParameter(version.str());
    return true;
}

bool gf_checkForUpdates() {
    // Without a list there is nothing to compare, and the start goes on with what is installed.
    const auto list = lf_fetchVersionList();
    if (!list) return true;
    if (!lf_checkProgram(*list)) return false;

    if (!gf_isMsfs2020()) {
        if (const auto web = lf_webVersion(*list, "simaddon")) {
            if (gf_updateSimAddonAirports(*web)) {
                lf_logUpdated("simaddon", *web);
            } else {
                lf_logUpToDate("simaddon");
            }
        }
    }
    if (const auto web = lf_webVersion(*list, "airports")) {
        lf_updateDataFile("airports", *web, AIRPORTS_VERSION, gf_airportsEncPath());
    }
    if (const auto web = lf_webVersion(*list, "aig")) {
        lf_updateDataFile("aig", *web, AIG_VERSION, gf_aigRegcodesEncPath());
    }
    if (const auto web = lf_webVersion(*list, "liveries")) {
        // A missing scan result switches the scan on even when the version has not changed. The
        // add-on scan below has no such local test and follows the version alone.
        lf_switchScanOn("liveries", *web, LIV_SCAN_VERSION, SCAN_LIVERIES, !lf_exists(liveriesScannedPath));
    }
    if (const auto web = lf_webVersion(*list, "addons")) {
        lf_switchScanOn("addons", *web, ADDONS_SCAN_VERSION, SCAN_AIRPORTS, false);
    }
    if (const auto web = lf_webVersion(*list, "dbase")) {
        lf_updateDataFile("dbase", *web, DBASE_VERSION, gf_dbaseEncPath());
    }
    return true;
}

}  // namespace qdr
