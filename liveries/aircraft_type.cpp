/*
 * Works out the ICAO type shared by the liveries of one aircraft.cfg. gf_modelOfAircraftCfg
 * searches the lines for a designator and falls back to gf_modelFromBaseContainer when none has a
 * value. Either way the first code found goes through gf_checkTypeCode, which accepts, repairs or
 * reports it. An empty text means no usable type at each stage.
 */
#include "liveries/aircraft_type.h"

#include <fmt/format.h>

#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/strings.h"
#include "liveries/cfg_lines.h"
#include "liveries/scan_lists.h"

namespace qdr {

const std::unordered_map<std::string, std::string> baseContainerTypes = {
    {"Asobo_FlightDesignCT", "FDCT"},
    {"Asobo_Longitude", "C700"},
    {"Asobo_VL3", "VL3"},
    {"Asobo_Savage_Cub", "SAVG"},
    {"Asobo_Savage_ShockUltra", "SAVG"},
    {"Asobo_XCub", "CC19"},
    {"Asobo_Pitts", "PTS2"},
    {"Asobo_SR22", "SR22"},
    {"Asobo_Icon", "A5"},
    {"Asobo_TBM930", "TBM9"},
    {"Asobo_KingAir350", "B350"},
    {"Asobo_E330", "E300"},
    {"Asobo_DV20", "DV20"},
    {"Asobo_DR400", "DR40"},
    {"Asobo_DA62", "DA62"},
    {"Asobo_DA40_TDI", "DA40"},
    {"Asobo_DA40_NG", "DA40"},
    {"Asobo_Cap10C", "CP10"},
    {"Asobo_CJ4", "C25C"},
    {"Asobo_C152", "C152"},
    {"Asobo_C152_Aerobat", "C152"},
    {"Asobo_C172sp_AS1000", "C172"},
    {"Asobo_C172sp_classic", "C172"},
    {"Asobo_Bonanza_G36", "BE36"},
    {"Asobo_Baron_G58", "B58T"},
    {"Asobo_B747_8i", "B748"},
    {"Asobo_B787_10", "B78X"},
    {"Asobo_208B_GRAND_CARAVAN_EX", "C208"},
    {"Asobo_A320_NEO", "A20N"},
    {"FlyByWire_A320_NEO", "A20N"},
};

std::string gf_icaoTypeDesignator(std::string_view line) {
    auto value = gf_keyValue(line, "icao_type_designator");
    if (!value || value->empty()) return {};
    // A longer value is cut, not refused: "C25C-X" becomes "C25C".
    if (value->size() > 4) value->resize(4);
    return gf_toUpper(*value);
}

std::string gf_baseContainerModel(std::string_view line) {
    const auto value = gf_keyValue(line, "base_container");
    // At most three characters leave no folder name, so substr(3) below has something to look up:
    // "..\Asobo_CJ4" gives "Asobo_CJ4" and then "C25C".
    if (!value || value->size() <= 3) return {};
    const auto found = baseContainerTypes.find(value->substr(3));
    if (found == baseContainerTypes.end()) return {};
    return gf_toUpper(found->second);
}

std::string gf_checkTypeCode(const std::string& code, const std::filesystem::path& path) {
    if (gf_isKnownAcType(code)) return code;
    if (const auto fixed = typeFixes.find(code); fixed != typeFixes.end()) {
        gf_addCodeFix(fmt::format("Model fix: {} found in {} changed into {}", code, gf_pathText(path), fixed->second));
        // The replacement is returned as it stands in typeFixes, without a second check against
        // the known types.
        return fixed->second;
    }
    gf_addInvalidModel(code, path);
    return {};
}

std::string gf_modelOfAircraftCfg(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        const auto code = gf_icaoTypeDesignator(line);
        // The first non-empty designator decides, even when its code is rejected: base_container
        // is then not tried and the file has no type.
        if (!code.empty()) return gf_checkTypeCode(code, path);
    }
    return gf_modelFromBaseContainer(path, lines);
}

std::string gf_modelFromBaseContainer(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        const auto code = gf_baseContainerModel(line);
        if (!code.empty()) return gf_checkTypeCode(code, path);
    }
    const auto text = gf_pathText(path);
    // Paths with these package names also end with an empty type, but without a report about the
    // absent designator line.
    if (text.find("pmdg-aircraft-7") == std::string::npos && text.find("fnx-aircraft-3") == std::string::npos) {
        gf_addInvalidCfgFile("Line icao_type_designator= is missing in [General] section of " + text);
    }
    return {};
}

}  // namespace qdr
