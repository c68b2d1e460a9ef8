#include "liveries/scan_lists.h"
#include "core/encoding.h"

#include <fmt/format.h>

#include <algorithm>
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
std::vector<std::string> dontUseTitles;

void ReportList::add(std::string line) {
    std::lock_guard lock(mutex_);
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

std::vector<std::string> ReportList::snapshot() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool TitleRegister::take(const std::string& title) {
    std::lock_guard lock(mutex_);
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

bool gf_isDontUseTitle(std::string_view title) {
    return std::find(dontUseTitles.begin(), dontUseTitles.end(), title) != dontUseTitles.end();
}

void gf_addInvalidCfgFile(std::string line) { invalidAircraftCfgFiles.add(std::move(line)); }
void gf_addIncompleteSection(std::string line) { incompleteFltsimSections.add(std::move(line)); }
void gf_addCodeFix(std::string line) { codeFixes.add(std::move(line)); }
void gf_addEmptyAircraftCfg(const std::filesystem::path& path) { emptyAircraftCfgFiles.add(gf_pathText(path)); }

void gf_addInvalidAirline(std::string_view code, const std::filesystem::path& path, std::string_view headerLine) {
    invalidAirlineCodes.add(fmt::format("{:12} in {} {}", code, gf_pathText(path), headerLine));
}

void gf_addInvalidModel(std::string_view code, const std::filesystem::path& path) {
    invalidAircraftCodes.add(fmt::format("{:16} in {}", code, gf_pathText(path)));
}

void gf_clearScanReportLists() {
    for (ReportList* list : {&emptyAircraftCfgFiles, &invalidAircraftCfgFiles, &incompleteFltsimSections,
                             &invalidAirlineCodes, &invalidAircraftCodes, &codeFixes, &liveryConversions}) {
        list->clear();
    }
    scannedTitles.clear();
    dontUseTitles.clear();
}

}  // namespace qdr
