#pragma once
// What the workers of one livery scan share: the report lists that collect problems in the
// aircraft.cfg files (written to report files after the walk), the title register that lets
// one title give one livery per scan, and the titles the user's registration-code files refuse.
// A worker belongs to the scan that started it: once that scan has ended, what a worker left
// running at a close still adds or takes is refused, so it cannot reach into a later scan.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qdr {

// A list of report lines that any worker may append to.
class ReportList {
public:
    // Throws std::length_error("list too long") when the list cannot grow.
    void add(std::string line);
    void clear();
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // A copy taken under the lock.
    std::vector<std::string> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

extern ReportList emptyAircraftCfgFiles;     // paths of aircraft.cfg files without [fltsim.N]
extern ReportList invalidAircraftCfgFiles;   // rejected aircraft.cfg files
extern ReportList incompleteFltsimSections;  // sections that gave no livery
extern ReportList invalidAirlineCodes;       // airline codes the aircraft database does not know
extern ReportList invalidAircraftCodes;      // type codes it neither knows nor can fix
extern ReportList codeFixes;                 // "Model fix: ..." lines
extern ReportList liveryConversions;         // changes made from the aircraft database

// The titles that have given a livery in this scan.
class TitleRegister {
public:
    // True when the title was new (and is now taken).
    bool take(const std::string& title);
    bool contains(const std::string& title) const;
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> titles_;
};

extern TitleRegister scannedTitles;

// A list of titles, filled on the scanning thread and read by the workers; emptying or filling
// it never changes it under a worker's search (a worker left running may still ask).
class TitleList {
public:
    void add(std::string title);
    bool contains(std::string_view title) const;
    void clear();
    // A copy taken under the lock, in the order added.
    std::vector<std::string> snapshot() const;

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::string> titles_;
};

// Filled before the walk from the registration-code files.
extern TitleList dontUseTitles;
bool gf_isDontUseTitle(std::string_view title);

// The scan whose lists are in use now; a new number whenever the lists are cleared.
uint64_t gf_liveryScanNumber();
// The first step of a worker, on its thread, with the number of the scan that started it.
void gf_bindWorkerToScan(uint64_t scanNumber);

void gf_addInvalidCfgFile(std::string line);
void gf_addIncompleteSection(std::string line);
void gf_addCodeFix(std::string line);
void gf_addEmptyAircraftCfg(const std::filesystem::path& path);
// "{:12} in {} " with code and path, then the section's header line.
void gf_addInvalidAirline(std::string_view code, const std::filesystem::path& path, std::string_view headerLine);
// "{:16} in {}" with the type code and the path.
void gf_addInvalidModel(std::string_view code, const std::filesystem::path& path);

// Empties the report lists, the conversions, the title register and the don't-use titles, and
// begins a new scan number, so that workers of the scan before add nothing more.
void gf_clearScanReportLists();

// The lifetime of one scan: the shared scan state starts empty and is emptied again on every
// way out, so a later scan in the same process starts from nothing.
class LiveryScanSession {
public:
    LiveryScanSession() { gf_clearScanReportLists(); }
    ~LiveryScanSession() { gf_clearScanReportLists(); }
    LiveryScanSession(const LiveryScanSession&) = delete;
    LiveryScanSession& operator=(const LiveryScanSession&) = delete;
};

}  // namespace qdr
