// The IVAO MTL packages name their model folders "IVAO_<type>" and start every title with the
// type and the airline code; type and airline lines of their aircraft.cfg files are not read.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/strings.h"
#include "liveries/aircraft_type.h"
#include "liveries/cfg_file.h"
#include "liveries/cfg_lines.h"
#include "liveries/cfg_parser.h"
#include "liveries/scan_lists.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

// Titles in these model folders carry a W between the type and the airline code.
constexpr std::array<std::string_view, 5> specialIvaoFolders = {"IVAO_B738WLfa", "IVAO_B739WLfa", "IVAO_A320wCFM",
                                                                 "IVAO_A320wIAE", "IVAO_A319fIAEw"};

// ASCII letters, digits and underscore. A byte of an accented UTF-8 character is no word
// character, so it ends neither in a type folder name nor in an airline code.
bool lf_isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The path's components, split at either separator, so a package layout written with
// backslashes and one written with slashes are read alike.
std::vector<std::string_view> lf_components(std::string_view text) {
    // The pieces are views into the given text, which must outlive them. A leading or doubled
    // separator gives an empty piece: "/a" becomes "" and "a".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto sep = text.find_first_of("/\\", start);
        parts.push_back(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return parts;
}

// The airline code at the start of a title: the type (any letter case), a W in the special
// folders, blanks, then three word characters.
std::optional<std::string> lf_airlineOfTitle(std::string_view title, std::string_view type, bool special) {
    std::string prefix(type);
    // In the folder IVAO_B738WLfa the type is "B738", so the title has to start with "B738W", as
    // in "B738W KLM".
    if (special) prefix += 'W';
    if (title.size() < prefix.size() || !gf_equalsIgnoringCase(title.substr(0, prefix.size()), prefix)) return std::nullopt;
    std::size_t pos = prefix.size();
    while (pos < title.size() && gf_isBlankChar(title[pos])) ++pos;
    // Guards the three reads below against running past the end of the title.
    if (title.size() - pos < 3) return std::nullopt;
    for (std::size_t i = pos; i < pos + 3; ++i) {
        if (!lf_isWordChar(title[i])) return std::nullopt;
    }
    if (title.find_first_of("\r\n", pos + 3) != std::string_view::npos) return std::nullopt;
    // Exactly three characters are taken and a fourth is not looked at: "A320 KLMX" gives "KLM".
    return std::string(title.substr(pos, 3));
}

// Holds no airline field, since the code comes from the title or the database after all lines have
// been read. Each field stays empty until its first usable line.
struct IvaoKeys {
    std::string title;
    std::string parkingTypes;
    std::string registration;
    std::string texture;
};

// False when the section gives no livery because of a repeated key.
bool lf_takeIvaoKeyLine(const std::string& line, IvaoKeys& keys, const std::string& folder, const std::string& header) {
    std::string value;
    if (gf_readTitle(line, value)) {
        if (keys.title.empty()) {
            keys.title = gf_trim(value);
            // Blanks around the title can remain inside its quotes, so title=" A320 KLM" loses one
            // here and leaves a trace in the log.
            if (keys.title.size() < value.size()) {
                gf_log(fmt::format("removed spaces around title '{}' --> '{}'", value, keys.title));
            }
            return true;
        }
        gf_addIncompleteSection(fmt::format("{} {} has more than one title key", folder, header));
        return false;
    }
    // Nothing lets the line go on to the atc_id and texture tests; a repeated parking types key
    // gives false and drops the section.
    if (const auto taken = gf_takeParkingTypes(line, keys.parkingTypes, folder, header)) return *taken;
    if (keys.registration.empty()) {
        if (gf_readAtcId(line, value)) {
            // The value is checked whole, without the cut at a semicolon that the ordinary reader
            // makes. An invalid one is reported and the section goes on without a registration.
            if (!gf_checkRegistration(value, keys.registration)) {
                gf_addIncompleteSection(fmt::format("invalid atc_id={} in {}", value, keys.title));
            }
            return true;
        }
    } else if (gf_hasAtcIdKey(line)) {
        // Reached once a single valid registration is stored, so a list of several or an invalid
        // value does not make the next atc_id line a repeat.
        gf_addIncompleteSection(fmt::format("{}, {}, has more than one atc_id key", folder, header));
        return false;
    }
    // The first texture with a value is kept; later texture lines are passed over without a
    // report.
    if (keys.texture.empty()) gf_readTexture(line, keys.texture);
    return true;
}

bool lf_isDirectory(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // An absent folder is an ordinary "no". Other failures, such as denied access, are thrown so
    // that they are not mistaken for an absent texture folder.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        throw fs::filesystem_error("status", path, ec);
    }
    return fs::is_directory(status);
}

}  // namespace

std::string gf_ivaoModel(const fs::path& path) {
    const auto text = gf_pathText(path);
    const auto parts = lf_components(text);
    // The components are counted from the end: file, model folder, Airplanes, SimObjects, package.
    // At least six are needed, one of them in front of the package, which also keeps the indexes
    // below valid.
    const std::size_t n = parts.size();
    const bool layout = n >= 6 &&
                        (gf_equalsIgnoringCase(parts[n - 5], "IVAO_MTL") || gf_equalsIgnoringCase(parts[n - 5], "ivao_x-csl")) &&
                        gf_equalsIgnoringCase(parts[n - 4], "SimObjects") && gf_equalsIgnoringCase(parts[n - 3], "Airplanes") &&
                        gf_equalsIgnoringCase(parts[n - 1], "aircraft.cfg");
    const auto model = layout ? parts[n - 2] : std::string_view();
    const bool modelFolder = model.size() > 5 && gf_equalsIgnoringCase(model.substr(0, 5), "IVAO_") &&
                             std::all_of(model.begin() + 5, model.end(), lf_isWordChar);
    // Something must stand in front of the package folder.
    const bool prefix = layout && parts[n - 5].data() - text.data() > 1;
    // The package name must start at offset 2 or later in the path.
    // "/IVAO_MTL/SimObjects/Airplanes/IVAO_A320/aircraft.cfg" has six components, the first one
    // empty, but offset 1, so it is refused.
    if (!modelFolder || !prefix) {
        // No code could be read from the path, so blanks stand in its place in the report.
        gf_addInvalidModel("  ", path);
        return {};
    }
    // The four characters after "IVAO_" are the type and the rest is ignored: "IVAO_A320wCFM"
    // gives "A320". Their letter case is passed on as written.
    return gf_checkTypeCode(std::string(model.substr(5, 4)), path);
}

LiveryData gf_procesIVAOFltSimSection(int32_t rank, const std::vector<std::string>& section, const std::string& type,
                                      const fs::path& path, const fs::path& folder) {
    if (section.empty() || type.empty()) return {};
    const std::string folderText = gf_pathText(folder);
    // A case-sensitive search through the whole folder path, so it does not depend on the
    // separators used.
    const bool special = std::any_of(specialIvaoFolders.begin(), specialIvaoFolders.end(), [&](std::string_view name) {
        return folderText.find(name) != std::string::npos;
    });
    std::size_t end = section.size();
    while (end > 1 && (section[end - 1].empty() || section[end - 1].starts_with("//"))) --end;

    const std::string& header = section.front();
    IvaoKeys keys;
    for (std::size_t i = 0; i < end; ++i) {
        if (gf_isCommentLine(section[i])) continue;
        // A repeated key ends the section here at once, with no further reports about it.
        if (!lf_takeIvaoKeyLine(section[i], keys, folderText, header)) return {};
    }
    // With texture=KLM the folder is "texture.KLM" beside the aircraft.cfg. Without a texture line
    // just "texture." is tested.
    const auto textureFolder = folder / ("texture." + keys.texture);
    // This comes before the title checks, so a section lacking both the folder and the title is
    // reported for the folder.
    if (!lf_isDirectory(textureFolder)) {
        gf_addIncompleteSection(fmt::format("{} {} does not exist", gf_pathText(textureFolder), header));
        return {};
    }
    if (keys.title.empty()) {
        gf_addIncompleteSection(fmt::format("{} {} misses title", folderText, header));
        return {};
    }
    if (gf_isDontUseTitle(keys.title)) return {};

    std::string airline;
    if (auto code = lf_airlineOfTitle(keys.title, type, special)) {
        airline = std::move(*code);
        // A code in the title that is not a known airline rejects the section; the registration is
        // not tried as a second source.
        if (!gf_isKnownAirline(airline)) {
            gf_addInvalidAirline(airline, path, header);
            return {};
        }
        if (airline == "ZZZ") keys.registration.clear();
    } else if (keys.registration.empty()) {
        gf_addIncompleteSection(
            fmt::format("{} {} misses airlinecode in title: {}, and no regcode", folderText, header, keys.title));
        return {};
    } else {
        // The title gave no code, so the database has to supply the airline for the registration.
        // Its code is used without the known-airline check made for title codes.
        const auto record = gf_findDbaseRecord(keys.registration);
        if (!record || record->airl.empty()) {
            gf_addIncompleteSection(fmt::format("{} {} misses airlinecode in title: {}, and regcode unknown {}",
                                                folderText, header, keys.title, keys.registration));
            return {};
        }
        airline = record->airl;
    }
    // Each livery is made as a passenger one, whatever the parking types say. The title is claimed
    // at this point, after the other checks have passed.
    auto livery = gf_makeLiveryData(rank, airline, type, true, keys.title, keys.registration);
    // An empty record here means that the title was taken before, by this file or another one.
    if (livery.empty()) {
        gf_addIncompleteSection(fmt::format("{} {} title already exists: {}", folderText, header, keys.title));
    }
    return livery;
}

LiveryList gf_splitIVAOSections(int32_t rank, const std::vector<std::string>& lines, const std::string& type,
                                const fs::path& path, const fs::path& folder) {
    LiveryList result;
    // A bracket at any position ends the section, not just one near the start as in the ordinary
    // reader. Header lines are tested before this and open a new section.
    const auto endsSection = [](const std::string& line) { return line.find('[') != std::string::npos; };
    gf_forEachFltsimSection(lines, endsSection, [&](const std::vector<std::string>& section) {
        auto livery = gf_procesIVAOFltSimSection(rank, section, type, path, folder);
        // Sections that gave no livery come back as a record without an airline and are left out
        // of the list.
        if (!livery.airl.empty()) result.push_back(std::move(livery));
    });
    return result;
}

LiveryList gf_searchLiveriesinIVAOFile(int32_t rank, const fs::path& path) {
    try {
        // The type comes from the path alone, so a file in an unsuitable folder is turned down
        // before it is opened.
        const auto type = gf_ivaoModel(path);
        if (type.empty()) return {};
        const auto lines = gf_readCfgLines(path, true);
        if (!lines || !gf_checkFltsimNumbers(*lines, path)) return {};
        return gf_splitIVAOSections(rank, *lines, type, path, path.parent_path());
    } catch (const std::exception& e) {
        gf_log(fmt::format("! Exception in lf_searchLiveriesinIVAOFile {}: {}", gf_pathText(path), e.what()));
        // The exception goes on to the caller after it has been logged with its path.
        throw;
    } catch (...) {
        // Catches what does not derive from std::exception, which offers no message to log.
        gf_log(fmt::format("! Unknown exception in lf_searchLiveriesinIVAOFile {}", gf_pathText(path)));
        throw;
    }
}

}  // namespace qdr
