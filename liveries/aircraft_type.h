#pragma once
// The aircraft type that all liveries of one aircraft.cfg share: from its icao_type_designator
// line, else from its base_container line through the table of the simulator's own aircraft;
// unknown codes are repaired with the aircraft database's type fixes or reported.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qdr {

// Container folder name -> ICAO type; exact, case-sensitive names.
extern const std::unordered_map<std::string, std::string> baseContainerTypes;

// The type of an icao_type_designator line (first 4 characters, in capitals), or empty.
std::string gf_icaoTypeDesignator(std::string_view line);
// The type of a base_container line (value without its 3-character relative prefix, looked up
// in baseContainerTypes), or empty.
std::string gf_baseContainerModel(std::string_view line);

// A found code checked against the aircraft database: a known type stays; a code with a type
// fix becomes the fixed type (and a "Model fix" report line); anything else is reported as an
// invalid model and gives the empty text.
std::string gf_checkTypeCode(const std::string& code, const std::filesystem::path& path);

// The type of a whole aircraft.cfg, or empty (the file then gives no liveries).
std::string gf_modelOfAircraftCfg(const std::filesystem::path& path, const std::vector<std::string>& lines);
std::string gf_modelFromBaseContainer(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace qdr
