#include "airports/apf_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "airports/airports_db.h"
#include "core/log.h"
#include "core/strings.h"

namespace qdr {

namespace fs = std::filesystem;

const fs::path airportsFolder{"airports"};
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

fs::path lf_thirdpartyLearned(std::string_view publisher, const std::string& fileName) {
    const std::string folder = gf_publisherFolderName(publisher);
    if (folder.empty()) return {};
    return learnedFolder / "thirdparty" / folder / fileName;
}

fs::path lf_learnedPath(const std::vector<std::string>& parts, std::string_view publisher) {
    const std::string& fileName = parts.back();
    for (std::size_t i = 0; i + 3 < parts.size(); ++i) {
        if (parts[i] == "archive" && parts[i + 1] == "thirdparty")
            return lf_thirdpartyLearned(gf_replaceAll(parts[i + 2], "%20", " "), fileName);
    }
    if (lf_startsWith(parts, {"archive", "stock"})) return learnedFolder / "stock" / fileName;
    if (lf_startsWith(parts, {"archive", "simaddon"})) return learnedFolder / "simaddon" / fileName;
    if (!lf_startsWith(parts, {"airports"})) return {};
    const std::string& first = parts[1];
    if (first == "my_simaddon" && parts.size() == 3) return learnedFolder / "simaddon" / fileName;
    if (first == "my_thirdparty" || first == "my_thirdparty2024") return lf_thirdpartyLearned(publisher, fileName);
    fs::path learned = learnedFolder;
    for (std::size_t i = 1; i < parts.size(); ++i) learned /= parts[i];
    return learned;
}

}  // namespace

fs::path gf_apfPath(std::string_view text) {
    fs::path path;
    for (const auto& part : lf_pathParts(text)) path /= part;
    return path;
}

bool gf_isLocalApfPath(std::string_view text) { return text.starts_with("airports"); }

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
        if (fs::exists(file)) return file.generic_string();
    }
    if (gf_hasAirportStands(icao)) return fmt::format("archive/stock/{}", gf_apfXmlName(icao).string());
    return {};
}

bool gf_apfExists(const std::string& icao) { return !gf_findApf(icao).empty(); }

std::string gf_trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string gf_publisherFolderName(std::string_view publisher) {
    std::string name(publisher);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, ' ');
    name = gf_trimBlanks(gf_replaceAll(std::move(name), "..", ""));
    return name == "." ? std::string() : name;
}

fs::path gf_learnedApfPath(std::string_view apfPath, std::string_view publisher) {
    if (apfPath.empty()) return {};
    gf_log(gf_replaceAll(std::string(apfPath), "/", "\\"));
    const auto parts = lf_pathParts(apfPath);
    if (parts.empty() || !lf_endsWithXml(parts.back())) return {};
    // A path that climbs out of its folder never names where a learned file is written.
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "." || p == ".."; })) return {};
    return lf_learnedPath(parts, publisher);
}

}  // namespace qdr
