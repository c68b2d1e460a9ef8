#pragma once
// Shared by the aircraft.cfg readers: reading a file of any text encoding into lines, and
// cutting the lines into [fltsim.N] sections.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "liveries/cfg_lines.h"

namespace qdr {

// The file's lines in UTF-8, or nothing (logged) when it cannot be opened or read.
std::optional<std::vector<std::string>> gf_readCfgLines(const std::filesystem::path& path, bool warnWhenUnreadable);

// Hands every [fltsim.N] section (header line first) to `parse`. A line for which
// `endsSection` is true ends the current section and is dropped.
template <typename EndsSection, typename Parse>
void gf_forEachFltsimSection(const std::vector<std::string>& lines, EndsSection endsSection, Parse parse) {
    std::vector<std::string> section;
    section.reserve(48);
    bool inSection = false;
    for (const auto& line : lines) {
        if (!gf_fltsimNumber(line).empty()) {
            if (!section.empty()) parse(section);
            section.clear();
            inSection = true;
            section.push_back(line);
        } else if (endsSection(line)) {
            if (inSection && !section.empty()) parse(section);
            section.clear();
            inSection = false;
        } else if (inSection) {
            section.push_back(line);
        }
    }
    if (inSection && !section.empty()) parse(section);
}

}  // namespace qdr
