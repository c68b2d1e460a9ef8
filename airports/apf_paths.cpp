#include "airports/apf_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "airports/airports_db.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/strings.h"
#include "platform/file_names.h"

namespace qdr {

namespace fs = std::filesystem;

const fs::path airportsFolder{airportsFolderName};
const fs::path myThirdpartyFolder = airportsFolder / "my_thirdparty";
const fs::path mySimaddonFolder = airportsFolder / "my_simaddon";
const fs::path learnedFolder = airportsFolder / "learned";

namespace {

constexpr std::string_view whiteSpace = " \t\r\n\f\v";
constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

std::vector<std::string> lf_pathParts(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

bool lf_endsWithXml(std::string_view text) {
    return text.size() >= 4 && gf_toUpper(text.substr(text.size() - 4)) == ".XML";
}

bool lf_startsWith(const std::vector<std::string>& parts, std::initializer_list<std::string_view> head) {
    return parts.size() > head.size() && std::equal(head.begin(), head.end(), parts.begin());
}

// The characters Windows refuses in a file or folder name, besides the control characters.
constexpr std::string_view forbiddenOnWindows = "<>:\"/\\|?*";

bool lf_forbiddenOnWindows(char c) {
    return static_cast<unsigned char>(c) < 0x20 || forbiddenOnWindows.find(c) != std::string_view::npos;
}

// The length of the name's part before its first dot, without the blanks at its end, when that
// part is one of the device names Windows reserves in every folder (any case); 0 otherwise.
std::size_t lf_reservedDeviceNameLength(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string upper = gf_toUpper(base);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return base.size();
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return 0;
    const std::string_view number = std::string_view(upper).substr(3);
    const bool digit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
    const bool superscript = number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
    return digit || superscript ? base.size() : 0;
}

// A publisher folder name is cut to this many bytes (at a character's start) and marked with a
// hash of the whole name: a name of hundreds of characters would make no file at all, and two
// long names alike in their first part stay apart.
constexpr std::size_t publisherFolderBytes = 100;

uint32_t lf_fnv1a(std::string_view text) {
    uint32_t hash = 2166136261U;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

bool lf_utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

std::string lf_shortenedFolderName(const std::string& name) {
    if (name.size() <= publisherFolderBytes) return name;
    std::size_t cut = publisherFolderBytes;
    while (cut > 0 && lf_utf8Continuation(name[cut])) --cut;
    return fmt::format("{}~{:08x}", std::string_view(name).substr(0, cut), lf_fnv1a(name));
}

fs::path lf_thirdpartyLearned(std::string_view publisher, const std::string& fileName, int32_t simNumber) {
    const std::string folder = gf_publisherFolderName(publisher);
    if (folder.empty()) return {};
    // The simulators' add-on stand lists come from different folders of the download site and
    // scans: each keeps what it learned at them in its own file.
    return learnedFolder / (simNumber == 2 ? "thirdparty2024" : "thirdparty") / gf_utf82path(folder) /
           gf_utf82path(fileName);
}

fs::path lf_learnedPath(const std::vector<std::string>& parts, std::string_view publisher, int32_t simNumber) {
    const std::string& fileName = parts.back();
    for (std::size_t i = 0; i + 3 < parts.size(); ++i) {
        if (parts[i] == "archive" && parts[i + 1] == "thirdparty")
            return lf_thirdpartyLearned(gf_replaceAll(parts[i + 2], "%20", " "), fileName, simNumber);
    }
    if (lf_startsWith(parts, {"archive", "stock"})) return learnedFolder / "stock" / gf_utf82path(fileName);
    if (lf_startsWith(parts, {"archive", "simaddon"})) return learnedFolder / "simaddon" / gf_utf82path(fileName);
    if (!lf_startsWith(parts, {"airports"})) return {};
    const std::string& first = parts[1];
    if (first == "my_simaddon" && parts.size() == 3) return learnedFolder / "simaddon" / gf_utf82path(fileName);
    if (first == "my_thirdparty" || first == "my_thirdparty2024")
        return lf_thirdpartyLearned(publisher, fileName, simNumber);
    fs::path learned = learnedFolder;
    for (std::size_t i = 1; i < parts.size(); ++i) learned /= gf_utf82path(parts[i]);
    return learned;
}

}  // namespace

fs::path gf_apfPath(std::string_view text) {
    fs::path path;
    for (const auto& part : lf_pathParts(text)) path /= gf_utf82path(part);
    return path;
}

bool gf_isLocalApfPath(std::string_view text) {
    constexpr std::string_view folder = "airports";
    const auto head = text.substr(0, folder.size());
    // Where names ignore letter case, "Airports\..." names the same folder.
    return platform::fileNamesIgnoreCase ? gf_toLower(head) == folder : head == folder;
}

fs::path gf_apfXmlName(const std::string& icao) { return icao + ".xml"; }
fs::path gf_apfTxtName(const std::string& icao) { return icao + ".txt"; }

std::optional<std::string> gf_readApfRedirect(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in.is_open() || !std::getline(in, line)) return std::nullopt;
    // A redirect saved by a Windows editor may open with the UTF-8 byte order mark.
    if (line.starts_with(utf8ByteOrderMark)) line.erase(0, utf8ByteOrderMark.size());
    const auto end = line.find_last_not_of(whiteSpace);
    line.erase(end == std::string::npos ? 0 : end + 1);
    if (!lf_endsWithXml(line)) return std::nullopt;
    return line;
}

std::string gf_findApf(const std::string& icao) {
    for (const auto& folder : {myThirdpartyFolder, mySimaddonFolder}) {
        if (auto redirect = gf_readApfRedirect(folder / gf_apfTxtName(icao))) return std::move(*redirect);
        const auto file = folder / gf_apfXmlName(icao);
        if (fs::exists(file)) return gf_path2utf8(file);
    }
    if (gf_hasAirportStands(icao)) return fmt::format("archive/stock/{}.xml", icao);
    return {};
}

bool gf_apfExists(const std::string& icao) {
    try {
        return !gf_findApf(icao).empty();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "gf_apfExists", e.what()));
        return false;
    }
}

std::string gf_trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string gf_publisherFolderName(std::string_view publisher) {
    std::string name(publisher);
    // "C:Maker" would name the current folder of drive C on Windows, "Ma*ker" no folder at all.
    std::replace_if(name.begin(), name.end(), lf_forbiddenOnWindows, ' ');
    name = gf_replaceAll(std::move(name), "..", "");
    // Windows drops dots and blanks at the end of a name: the folder made would not be the one named.
    const auto last = name.find_last_not_of(". ");
    name.erase(last == std::string::npos ? 0 : last + 1);
    name = gf_trimBlanks(name);
    if (const std::size_t reserved = lf_reservedDeviceNameLength(name); reserved > 0) name.insert(reserved, 1, '_');
    return lf_shortenedFolderName(name);
}

fs::path gf_learnedApfPath(std::string_view apfPath, std::string_view publisher, int32_t simNumber) {
    if (apfPath.empty()) return {};
    gf_log(gf_replaceAll(std::string(apfPath), "/", "\\"));
    const auto parts = lf_pathParts(apfPath);
    if (parts.empty() || !lf_endsWithXml(parts.back())) return {};
    // A path that climbs out of its folder never names where a learned file is written, nor does
    // a file name that Windows would take for something else.
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "." || p == ".."; })) return {};
    if (gf_publisherFolderName(parts.back()) != parts.back()) return {};
    return lf_learnedPath(parts, publisher, simNumber);
}

namespace {

// The file of the same publisher and airport below `to`, for a file below `from`.
fs::path lf_sameFileBelow(const fs::path& learned, const char* from, const char* to) {
    const fs::path publisherFolder = learned.parent_path();
    if (publisherFolder.parent_path() != learnedFolder / from) return {};
    return learnedFolder / to / publisherFolder.filename() / learned.filename();
}

}  // namespace

fs::path gf_sharedLearnedApfPath(const fs::path& learned) {
    return lf_sameFileBelow(learned, "thirdparty2024", "thirdparty");
}

fs::path gf_msfs2024LearnedApfPath(const fs::path& shared) {
    return lf_sameFileBelow(shared, "thirdparty", "thirdparty2024");
}

}  // namespace qdr
