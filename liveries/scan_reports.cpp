/*
 * Corrects the scanned liveries from the aircraft database and turns the collected lists into text
 * files with a log summary. gf_convertLiveriesByDbase has to run before gf_writeScanReports,
 * because it fills the conversion list that the latter writes last. Both need the lists of the
 * running scan, so they belong before the lists are cleared. Each report goes through
 * gf_writeReportFile, which creates the folder when needed.
 */
#include "liveries/scan_reports.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/strings.h"
#include "liveries/livery_data.h"
#include "liveries/scan_lists.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

fs::path lf_errorFile(std::string_view name) { return gf_errorReportFolder() / name; }
fs::path lf_infoFile(std::string_view name) { return gf_infoReportFolder() / name; }


// Sorts a copy and leaves the shared list as it was. Workers append in whatever order they run, so
// sorting keeps the files comparable from scan to scan.
std::vector<std::string> lf_sorted(const ReportList& list) {
    auto lines = list.snapshot();
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Sorts the list, writes it into the error folder and returns the file's path text.
std::string lf_writeSortedError(const ReportList& list, std::string_view name) {
    const auto lines = lf_sorted(list);
    const auto path = lf_errorFile(name);
    gf_writeReportFile(lines, path);
    return gf_path2utf8(path);
}

const char* lf_boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

fs::path gf_infoReportFolder() { return fs::path("output") / "info"; }
fs::path gf_errorReportFolder() { return fs::path("output") / "errors"; }

void gf_removeOldReports() {
    // The folder stands last because fs::remove deletes a directory only when it is empty. A file
    // that does not exist is no error, so a first run passes through without a log line.
    const std::vector<fs::path> previous = {
        lf_infoFile("AircraftCfgWithNoFltsimSection.txt"), lf_errorFile("InlineRegcodes.txt"),
        lf_errorFile("InvalidAirlineCodes.txt"),           lf_errorFile("InvalidAircraftCodes.txt"),
        lf_errorFile("Fixes.txt"),                         lf_errorFile("InvalidAircraftCfgFiles.txt"),
        lf_errorFile("IncompleFltsimSections.txt"),        gf_errorReportFolder()};
    try {
        for (const auto& path : previous) fs::remove(path);
    } catch (const fs::filesystem_error& e) {
        gf_log(fmt::format("problems with removing previous files: {}", e.what()));
    }
}

// Changes scannedLiveries in place, with up to three report lines per livery: cargo, airline,
// type. A livery without a registration or without a database record is left as it is.
void gf_convertLiveriesByDbase() {
    for (auto& livery : scannedLiveries) {
        if (livery.atcid.empty()) continue;
        const auto record = gf_findDbaseRecord(livery.atcid);
        if (!record) continue;
        if (record->cargo != livery.cargo) {
            // The line is built before the assignment, as it needs the old value: a livery with
            // cargo false and a record with true gives "cargo false => true". The title is padded
            // to 80 columns, not cut.
            liveryConversions.add(fmt::format("{:80} {} cargo {} => {}", livery.title, livery.atcid,
                                              lf_boolText(livery.cargo), lf_boolText(record->cargo)));
            livery.cargo = record->cargo;
        }
        // A record without an airline or a type keeps the livery's own: a livery never loses them.
        const std::string& airline = record->opr.empty() ? record->airl : record->opr;
        // opr goes before airl: a record with opr "AAA" and airl "BBB" gives the livery AAA, one
        // with an empty opr gives BBB, and one with both empty changes nothing here.
        if (!airline.empty() && airline != livery.airl) {
            liveryConversions.add(fmt::format("{:80} {} airl {} => {}", livery.title, livery.atcid, livery.airl, airline));
            livery.airl = airline;
        }
        if (!record->type.empty() && record->type != livery.type) {
            liveryConversions.add(
                fmt::format("{:80} {} model {} => {}", livery.title, livery.atcid, livery.type, record->type));
            livery.type = record->type;
        }
    }
}

// Keeps the fixes in the order they were added. It catches its own exceptions, so a folder that
// cannot be created is logged here and does not end the remaining reports.
void gf_writeFixesReport() {
    const auto path = lf_errorFile("Fixes.txt");
    try {
        gf_writeReportFile(codeFixes.snapshot(), path);
    } catch (const std::exception& e) {
        gf_log(fmt::format("Error writing file {}: {}", gf_path2utf8(path), e.what()));
    }
}

void gf_writeReportFile(const std::vector<std::string>& lines, const fs::path& path) {
    const auto folder = path.parent_path();
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    // A missing folder may be reported through ec as well, and that is the normal case before the
    // first report; any other error, such as denied access, is thrown.
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("exists", folder, ec);
    // create_directories also returns false without an error when the folder already exists, for
    // instance because it appeared after the status call. Only false together with a set ec is a
    // failure.
    if (!fs::exists(status) && !fs::create_directories(folder, ec) && ec) {
        throw fs::filesystem_error("create_directory", folder, ec);
    }
    // A file that cannot be written gives a warning rather than an exception, so the other reports
    // still follow.
    if (!gf_writeLines2File(lines, path)) gf_logWarning(fmt::format("Could not write {}", gf_path2utf8(path)));
}

void gf_writeScanReports() {
    // Five lists count as errors. Files without sections and database conversions are left out, as
    // they appear under "Information" below, so "No errors" can be followed by entries there.
    const bool anyError = !invalidAirlineCodes.empty() || !invalidAircraftCodes.empty() || !codeFixes.empty() ||
                          !invalidAircraftCfgFiles.empty() || !incompleteFltsimSections.empty();
    gf_log(anyError ? "\nErrors:" : "\nNo errors");

    if (!invalidAirlineCodes.empty()) {
        const auto path = lf_writeSortedError(invalidAirlineCodes, "InvalidAirlineCodes.txt");
        const auto count = invalidAirlineCodes.size();
        gf_log(fmt::format("{} invalid airline code{}, see {}", count, gf_plural(static_cast<int>(count)), path));
    }
    if (!invalidAircraftCodes.empty()) {
        const auto path = lf_writeSortedError(invalidAircraftCodes, "InvalidAircraftCodes.txt");
        const auto count = invalidAircraftCodes.size();
        gf_log(fmt::format("{} invalid model code{}, see {}", count, gf_plural(static_cast<int>(count)), path));
    }
    if (!codeFixes.empty()) {
        gf_writeFixesReport();
        gf_log(fmt::format("{} code fixes, see {}", codeFixes.size(), gf_path2utf8(lf_errorFile("Fixes.txt"))));
    }
    if (!invalidAircraftCfgFiles.empty()) {
        const auto path = lf_writeSortedError(invalidAircraftCfgFiles, "InvalidAircraftCfgFiles.txt");
        gf_log(fmt::format("{} invalid aircraft.cfg files, see {}", invalidAircraftCfgFiles.size(), path));
    }
    if (!incompleteFltsimSections.empty()) {
        auto lines = lf_sorted(incompleteFltsimSections);
        // Counted before the duplicates go, so the log gives the sections reported and the file
        // the distinct lines: A, A, B logs 3 and writes two lines. std::unique only drops equal
        // neighbours and therefore relies on the sorting.
        const auto count = lines.size();
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        const auto path = lf_errorFile("IncompleFltsimSections.txt");
        gf_writeReportFile(lines, path);
        gf_log(fmt::format("{} incomplete [fltsim.x] sections, see {}", count, gf_path2utf8(path)));
    }

    gf_log("\nInformation:");
    if (!emptyAircraftCfgFiles.empty()) {
        const auto lines = lf_sorted(emptyAircraftCfgFiles);
        const auto path = lf_infoFile("AircraftCfgWithNoFltsimSection.txt");
        gf_writeReportFile(lines, path);
        gf_log(fmt::format("{} empty aircraft.cfg files, see {}", lines.size(), gf_path2utf8(path)));
    }
    if (!liveryConversions.empty()) {
        // Left unsorted, so the changes of one livery stay next to each other in the order they
        // were made.
        const auto lines = liveryConversions.snapshot();
        const auto path = lf_infoFile("AirlineModelConversions.txt");
        gf_writeReportFile(lines, path);
        gf_log(fmt::format("{} liveries updated with real live data from dbase, see {}", lines.size(), gf_path2utf8(path)));
    }
}

}  // namespace qdr
