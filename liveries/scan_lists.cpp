/*
 * Keeps the shared lists of a livery scan, each behind its own mutex, and drops what workers of an
 * ended scan still report. A worker first stores its scan's number in a thread-local; adding a
 * report line or taking a title compares that with the current number under the list's lock.
 * Clearing raises the number and then empties the lists one by one. Threads that never bind keep 0
 * and are accepted in any scan.
 */
#include "liveries/scan_lists.h"
#include "core/encoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace qdr {

ReportList emptyAircraftCfgFiles;
ReportList invalidAircraftCfgFiles;
ReportList incompleteFltsimSections;
ReportList invalidAirlineCodes;
ReportList invalidAircraftCodes;
ReportList codeFixes;
ReportList liveryConversions;
TitleRegister scannedTitles;
TitleList dontUseTitles;

namespace {

// Starts at 1 and only grows, because 0 marks a thread that is no worker. Example: a session's
// start moves 1 to 2, its workers bind 2, its end moves on to 3, and from then on 2 != 3 refuses
// them.
std::atomic<uint64_t> scanNumber{1};
// The scan a livery worker belongs to; 0 on every other thread.
thread_local uint64_t workerScan = 0;

// A worker whose scan has ended. Asked under the lock of the list it would change, and the
// number moves on before the lists are cleared: what such a worker adds after the clear is
// refused, what it added before is cleared.
bool lf_workerOfEndedScan() { return workerScan != 0 && workerScan != scanNumber.load(); }

}  // namespace

uint64_t gf_liveryScanNumber() { return scanNumber.load(); }

void gf_bindWorkerToScan(uint64_t number) { workerScan = number; }

void ReportList::add(std::string line) {
    std::lock_guard lock(mutex_);
    if (lf_workerOfEndedScan()) return;
    // Gives the length_error the text the header promises; running out of memory still surfaces as
    // bad_alloc from push_back.
    if (lines_.size() >= lines_.max_size()) throw std::length_error("list too long");
    lines_.push_back(std::move(line));
}

void ReportList::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::size_t ReportList::size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

// The copy lets the caller sort or write the lines without holding up workers that add.
std::vector<std::string> ReportList::snapshot() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool TitleRegister::take(const std::string& title) {
    std::lock_guard lock(mutex_);
    if (lf_workerOfEndedScan()) return false;
    // Lookup and insertion are one step under one lock, so of two workers with the same title
    // exactly one gets true. Asking contains first and inserting later would lose that.
    return titles_.insert(title).second;
}

bool TitleRegister::contains(const std::string& title) const {
    std::lock_guard lock(mutex_);
    return titles_.contains(title);
}

std::size_t TitleRegister::size() const {
    std::lock_guard lock(mutex_);
    return titles_.size();
}

void TitleRegister::clear() {
    std::lock_guard lock(mutex_);
    titles_.clear();
}

void TitleList::add(std::string title) {
    std::unique_lock lock(mutex_);
    titles_.push_back(std::move(title));
}

bool TitleList::contains(std::string_view title) const {
    std::shared_lock lock(mutex_);
    // Exact, case-sensitive comparison, linear in the number of titles.
    return std::find(titles_.begin(), titles_.end(), title) != titles_.end();
}

void TitleList::clear() {
    std::unique_lock lock(mutex_);
    titles_.clear();
}

std::vector<std::string> TitleList::snapshot() const {
    std::shared_lock lock(mutex_);
    return titles_;
}

bool gf_isDontUseTitle(std::string_view title) { return dontUseTitles.contains(title); }

void gf_addInvalidCfgFile(std::string line) { invalidAircraftCfgFiles.add(std::move(line)); }
void gf_addIncompleteSection(std::string line) { incompleteFltsimSections.add(std::move(line)); }
void gf_addCodeFix(std::string line) { codeFixes.add(std::move(line)); }
void gf_addEmptyAircraftCfg(const std::filesystem::path& path) { emptyAircraftCfgFiles.add(gf_pathText(path)); }

void gf_addInvalidAirline(std::string_view code, const std::filesystem::path& path, std::string_view headerLine) {
    // The width pads but never cuts: a three-letter code gets nine spaces, a longer one than 12
    // shifts the rest.
    invalidAirlineCodes.add(fmt::format("{:12} in {} {}", code, gf_pathText(path), headerLine));
}

void gf_addInvalidModel(std::string_view code, const std::filesystem::path& path) {
    invalidAircraftCodes.add(fmt::format("{:16} in {}", code, gf_pathText(path)));
}

void gf_clearScanReportLists() {
    scanNumber.fetch_add(1);
    // Pointers, since a list holding a mutex cannot be copied. A new report list has to be named
    // here too, or its lines would carry over into the next scan.
    for (ReportList* list : {&emptyAircraftCfgFiles, &invalidAircraftCfgFiles, &incompleteFltsimSections,
                             &invalidAirlineCodes, &invalidAircraftCodes, &codeFixes, &liveryConversions}) {
        list->clear();
    }
    scannedTitles.clear();
    dontUseTitles.clear();
}

}  // namespace qdr
