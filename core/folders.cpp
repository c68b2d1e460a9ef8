/*
 * Deletes, counts or lists the regular files directly in a folder, tests whether an install folder
 * accepts a new file, and hands two documents to the shell. Both removal functions share one walk
 * that logs its errors, while counting and the listing overload that takes a path let file-system
 * exceptions reach the caller. The install test gets its protected folders and elevation query
 * from a probe struct; the one-argument overload fills that struct from the system.
 */
#include "core/folders.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/strings.h"
#include "platform/elevation.h"
#include "platform/file_names.h"
#include "platform/known_folders.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view adminText = "A new version is available. Run the installer as Administrator";
constexpr std::string_view normalText =
    "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";

// Upper-casing makes "a.xml" and "a.Xml" equal; "a.xml.bak" fails because only the last extension
// counts.
bool lf_hasXmlExtension(const fs::path& path) { return gf_toUpper(gf_path2utf8(path.extension())) == ".XML"; }

// Removes the regular files directly in `folder` (only .XML ones when `xmlOnly`); a file that
// cannot be removed is logged and skipped, any other error ends the walk with a log line.
void lf_removeFiles(const fs::path& folder, bool xmlOnly, std::string_view caller) {
    try {
        // A missing folder ends here silently: status() reports it as not found instead of
        // throwing.
        if (!fs::is_directory(fs::status(folder))) return;
        for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
            // status() follows links, so a link to a file passes too; remove() then deletes the
            // link, not its target.
            if (!fs::is_regular_file(entry.status())) continue;
            if (xmlOnly && !lf_hasXmlExtension(entry.path())) continue;
            // The error code keeps a locked file from throwing, which would end the walk before
            // the remaining files.
            std::error_code ec;
            fs::remove(entry.path(), ec);
            if (ec) gf_logWarning(fmt::format("Failed to remove {} ({})", gf_path2utf8(entry.path()), ec.message()));
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception: {}", caller, e.what()));
    }
}

// Creates a temporary file in the folder and writes one byte to it.
bool lf_canWriteIn(const fs::path& folder) {
    const auto probe = folder / ".write_test.tmp";
    bool written = false;
    {
        std::ofstream out(probe, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out.is_open()) return false;
        out.put('x');
        // put() may only fill the buffer; the flush forces the write, so that good() also reflects
        // a full disk.
        out.flush();
        written = out.good();
    }
    // The inner scope has closed the stream by now, since Windows normally refuses to delete an
    // open file. A failed removal does not change the result.
    std::error_code ec;
    fs::remove(probe, ec);
    return written;
}

}  // namespace

void gf_removeFilesFromDirectory(const fs::path& folder) {
    lf_removeFiles(folder, false, "gf_removeFilesFromDirectory");
}

void gf_removeXMLFilesFromDirectory() { lf_removeFiles("tblo", true, "gf_removeXMLFilesFromDirectory"); }

std::size_t gf_countFilesInFolder(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (fs::is_regular_file(entry.status())) ++count;
    }
    return count;
}

fs::path gf_myThirdpartyFolder() {
    auto data = gf_dataFolder();
    // An empty data folder is passed on as empty; appending to it would give a relative path below
    // the working folder.
    return data.empty() ? data : data / "my_thirdparty";
}

// Gives an empty list for an unknown or missing folder and for a failed walk, which also drops the
// stems gathered so far.
std::vector<std::string> gf_listXmlFiles() {
    const auto folder = gf_myThirdpartyFolder();
    try {
        if (folder.empty() || !fs::is_directory(fs::status(folder))) return {};
        return gf_listXmlFiles(folder);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("gf_listXmlFiles exception: {}", e.what()));
    }
    return {};
}

// The stems come in directory order, which is unspecified; "a.b.xml" gives "a.b".
std::vector<std::string> gf_listXmlFiles(const fs::path& folder) {
    std::vector<std::string> stems;
    stems.reserve(512);
    for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        if (fs::is_regular_file(entry.status()) && lf_hasXmlExtension(entry.path())) {
            stems.push_back(gf_path2utf8(entry.path().stem()));
        }
    }
    return stems;
}

InstallFolderProbe gf_systemInstallFolderProbe() {
    InstallFolderProbe probe;
    for (const auto known : {platform::KnownFolder::ProgramFiles, platform::KnownFolder::ProgramFilesX86}) {
        // A folder the system does not report is left out, so the list may hold fewer than two
        // entries.
        if (auto folder = platform::SHGetKnownFolderPath(known)) probe.protectedFolders.push_back(*folder);
    }
    probe.isElevated = [] { return platform::IsProcessElevated(); };
    return probe;
}

std::string gf_checkInstallFolderWritable(const fs::path& installPath) {
    return gf_checkInstallFolderWritable(installPath, gf_systemInstallFolderProbe());
}

// The administrator text needs three things: a path within a protected folder, a failed test write
// and a process that is not elevated. If the write fails but the process is elevated, the normal
// text is returned.
std::string gf_checkInstallFolderWritable(const fs::path& installPath, const InstallFolderProbe& probe) {
    const bool isProtected = std::any_of(probe.protectedFolders.begin(), probe.protectedFolders.end(),
                                         [&](const fs::path& folder) {
                                             return platform::gf_isWithinFolder(installPath, folder);
                                         });
    // The order matters: outside the protected folders no test file is created.
    if (isProtected && !lf_canWriteIn(installPath)) {
        // An empty isElevated function counts as not elevated.
        const bool elevated = probe.isElevated && probe.isElevated();
        if (!elevated) return std::string(adminText);
    }
    return std::string(normalText);
}

bool gf_openParametersFolder() {
    const auto data = gf_dataFolder();
    if (!data.empty() && gf_shellOpen(data / "parameters.xml")) return true;
    gf_messageBox("Could not open folder with parameters.xml", MessageBoxIcon::Warning);
    return false;
}

bool gf_openManual() {
    std::error_code ec;
    // With the error code, an unavailable working folder leads to the message box instead of an
    // exception.
    const auto workingFolder = fs::current_path(ec);
    if (!ec && gf_shellOpen(workingFolder / "docs" / "Manual.pdf")) return true;
    gf_messageBox("Could not open local folder with Manual", MessageBoxIcon::Warning);
    return false;
}

}  // namespace qdr
