#pragma once
// The liveries of one aircraft.cfg: every [fltsim.N] section becomes at most one LiveryData;
// what cannot be used goes to the scan's report lists. The ordinary reader serves every
// package but IVAO MTL, whose own reader follows the package's naming rules.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "liveries/livery_data.h"

namespace qdr {

// The worker tasks: the liveries of one aircraft.cfg, in file order.
LiveryList gf_searchLiveriesinFile(int32_t rank, const std::filesystem::path& path);
LiveryList gf_searchLiveriesinIVAOFile(int32_t rank, const std::filesystem::path& path);

// True when the section numbers allow parsing the file. A file without any section is listed
// as empty (and still true); a number above 10000 rejects the file.
bool gf_checkFltsimNumbers(const std::vector<std::string>& lines, const std::filesystem::path& path);

LiveryList gf_splitFltSimSections(int32_t rank, const std::vector<std::string>& lines, const std::string& type,
                                  const std::filesystem::path& path, const std::filesystem::path& folder);
// At most one livery; the section's header line comes first.
LiveryList gf_procesFltSimSection(int32_t rank, const std::vector<std::string>& section, const std::string& type,
                                  const std::filesystem::path& path, const std::filesystem::path& folder);

// IVAO MTL: the type from the model folder's name "IVAO_<type>", the airline from the title.
std::string gf_ivaoModel(const std::filesystem::path& path);
LiveryList gf_splitIVAOSections(int32_t rank, const std::vector<std::string>& lines, const std::string& type,
                                const std::filesystem::path& path, const std::filesystem::path& folder);
// One livery, empty when the section gives none.
LiveryData gf_procesIVAOFltSimSection(int32_t rank, const std::vector<std::string>& section, const std::string& type,
                                      const std::filesystem::path& path, const std::filesystem::path& folder);

// The first atc_parking_types line of a section (trimmed, upper case) goes into
// `parkingTypes`: true. A second one is reported as a repeated key: false. Any other line:
// nothing.
std::optional<bool> gf_takeParkingTypes(const std::string& line, std::string& parkingTypes, const std::string& folder,
                                        const std::string& header);

// Takes the title in the title register; an empty record when it was taken before.
LiveryData gf_makeLiveryData(int32_t rank, const std::string& airline, const std::string& type, bool passenger,
                             const std::string& title, const std::string& registration);

}  // namespace qdr
