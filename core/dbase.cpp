/*
 * Decrypts dbase.enc into a short-lived plain dbase.xml, parses it with pugixml and spreads its
 * sections over the global tables that the queries in core/dbase_lookup.cpp read. Both public
 * readers take the same path: decrypt, parse, then lf_readDocument, which runs the section readers
 * in a fixed order because later ones check types against sets filled earlier. The readers add to
 * what the tables hold, so a second read needs gf_clearDbase first. An exception halfway leaves
 * the tables filled up to that point.
 */
#include "core/dbase.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "core/app_shell.h"
#include "core/dbase_lookup.h"
#include "core/decrypt.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/log.h"

namespace qdr {

DbaseTypeSets dbaseTypeSets;
std::vector<std::vector<std::string>> similarTypeGroups;
std::vector<std::vector<std::string>> dbasePublishers;
std::map<std::string, double, std::less<>> wingspanMap;
double maxHalfSpan = 0.0;
std::array<double, acCategoryCount> categoryHalfSpans{};
std::unordered_map<std::string, std::string> typeFixes;
TextSet simaddonAirports20;
std::vector<AddonAirports> thirdpartyAirports20;
std::vector<AddonAirports> thirdpartyAirports24;
std::vector<DbaseRec> dbaseRecords;

namespace {

constexpr int dbaseErrorNumber = 61;
constexpr double nmPerMetre = 0.0005399568034557236;  // 1 / 1852

// Splits at ',' keeping the pieces as they are; an empty text has no pieces.
std::vector<std::string> lf_splitList(std::string_view text) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // With no comma left, npos - start exceeds the rest and substr cuts it to the end of the
        // text. "A,,B" gives "A", "" and "B", and "A," gives "A" and "".
        pieces.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

pugi::xml_node lf_rootOf(const pugi::xml_document& document) {
    auto root = document.child("root");
    if (!root) throw UserErrorException(dbaseErrorNumber, "XML root missing: root");
    return root;
}

// Codes are gathered in a local set first, so a missing or empty section throws before the target
// is changed. Several elements, each with its own list, add up to one set; an absent attribute
// reads as an empty text and adds nothing.
void lf_readCodeSection(const pugi::xml_document& document, const char* section, TextSet& target, const char* element,
                        const char* attribute) {
    const auto node = lf_rootOf(document).child(section);
    if (!node) throw UserErrorException(dbaseErrorNumber, fmt::format("Missing section: {}", section));
    TextSet fresh;
    for (const auto item : node.children(element)) {
        for (auto& piece : lf_splitList(item.attribute(attribute).as_string())) {
            if (!piece.empty()) fresh.insert(std::move(piece));
        }
    }
    if (fresh.empty()) {
        throw UserErrorException(dbaseErrorNumber,
                                 fmt::format("In XML file section [{}], element [{}], attribute [{}] is empty.", section,
                                             element, attribute));
    }
    target.merge(fresh);
}

void lf_readSimilarTypes(pugi::xml_node root) {
    similarTypeGroups.reserve(64);
    for (const auto item : root.child("similar_types").children("similar")) {
        auto group = lf_splitList(item.attribute("types").as_string());
        std::sort(group.begin(), group.end());
        similarTypeGroups.push_back(std::move(group));
    }
}

// An empty name would match every path in the publisher search, so a stray comma is dropped.
void lf_readPublishers(pugi::xml_node root) {
    dbasePublishers.reserve(640);
    for (const auto item : root.child("publishers").children("pub")) {
        auto names = lf_splitList(item.attribute("names").as_string());
        std::erase(names, std::string());
        names.shrink_to_fit();
        // A list left without names is stored too; gf_findPublisherInPath calls front() only after
        // a name has matched, so it passes over such a list.
        dbasePublishers.push_back(std::move(names));
    }
    gf_log(fmt::format("{} publishers read", dbasePublishers.size()));
}

// Each type in wingspanMap counts once: two types of one category at 0.010 and 0.020 nm give it
// 0.015. The size sets must be filled by now, or gf_getSizeCategory would put their types under
// acLight.
void lf_computeCategoryHalfSpans() {
    std::array<double, acCategoryCount> sums{};
    std::array<int, acCategoryCount> counts{};
    double allSum = 0.0;
    for (const auto& [type, halfSpan] : wingspanMap) {
        // The category is 0 to 5 and used directly as an index; a new category needs a larger
        // acCategoryCount, or this runs past the arrays.
        const auto category = static_cast<std::size_t>(gf_getSizeCategory(type));
        sums[category] += halfSpan;
        ++counts[category];
        allSum += halfSpan;
    }
    // A category without any known wingspan takes the overall mean rather than 0 / 0.
    const double allMean = wingspanMap.empty() ? 0.0 : allSum / static_cast<double>(wingspanMap.size());
    for (std::size_t i = 0; i < categoryHalfSpans.size(); ++i) {
        categoryHalfSpans[i] = counts[i] > 0 ? sums[i] / counts[i] : allMean;
    }
}

void lf_readWingspans(pugi::xml_node root) {
    bool anyValid = false;
    for (const auto item : root.child("wingspans").children("wingspan")) {
        const std::string type = item.attribute("type").as_string();
        if (!gf_isKnownAcType(type)) {
            gf_logWarning(fmt::format("wingspan model {} is not valid, skipped", type));
            continue;
        }
        // Full span in metres to half span in nautical miles: 60 m gives 60 * 0.5 / 1852, about
        // 0.0162. A missing attribute gives 0, which then counts as the type's own value.
        const double halfSpan = item.attribute("meters").as_double(0.0) * 0.5 * nmPerMetre;
        // The first entry of a type wins and a repeat leaves the map alone; maxHalfSpan is an
        // upper bound for the map's values.
        wingspanMap.try_emplace(type, halfSpan);
        maxHalfSpan = std::max(maxHalfSpan, halfSpan);
        anyValid = true;
    }
    if (anyValid) lf_computeCategoryHalfSpans();
}

void lf_readFixes(pugi::xml_node root) {
    for (const auto item : root.child("fixes").children("fx")) {
        const std::string wrong = item.attribute("wro").as_string();
        const std::string correct = item.attribute("cor").as_string();
        // Only the replacement has to be a known type; the wrong code is not checked. Of several
        // fixes for one wrong code the first stays.
        if (!gf_isKnownAcType(correct)) {
            gf_logWarning(fmt::format("wrong fix {} -> {}, the latter is not valid", wrong, correct));
        } else if (!typeFixes.try_emplace(wrong, correct).second) {
            gf_logWarning(fmt::format("wrong part of fix: '{}', already exists, skipped", wrong));
        }
    }
}

void lf_readAddonAirports(const pugi::xml_document& document, const char* section, std::vector<AddonAirports>& target,
                          const char* element) {
    const auto node = lf_rootOf(document).child(section);
    // Unlike the sections read by lf_readCodeSection, add-on airports are optional: without the
    // section the target stays as it is.
    if (!node) return;
    for (const auto item : node.children(element)) {
        target.push_back({item.attribute("pub").as_string(), lf_splitList(item.attribute("arpts").as_string())});
    }
}

void lf_readRecords(pugi::xml_node root) {
    const auto section = root.child("dbase");
    // Counting walks the siblings once, so that the vector need not grow and move its records
    // repeatedly; shrink_to_fit below asks for any surplus back.
    const auto count = static_cast<std::size_t>(std::distance(section.children("db").begin(), section.children("db").end()));
    dbaseRecords.reserve(dbaseRecords.size() + std::max<std::size_t>(count, 57000));
    for (const auto item : section.children("db")) {
        dbaseRecords.push_back({item.attribute("reg").as_string(), item.attribute("airl").as_string(),
                                item.attribute("type").as_string(), item.attribute("opr").as_string(),
                                item.attribute("cargo").as_bool(false)});
    }
    // Stable, so that of duplicate registrations the first in the file is the one kept.
    std::stable_sort(dbaseRecords.begin(), dbaseRecords.end(),
                     [](const DbaseRec& a, const DbaseRec& b) { return a.reg < b.reg; });
    // unique compares neighbours, so it depends on the sort above. The result, ascending with each
    // reg once, is what the binary search in gf_lookupDbaseReg relies on. Records left from an
    // earlier read stand first and win over new ones with the same reg.
    const auto duplicates = std::unique(dbaseRecords.begin(), dbaseRecords.end(),
                                        [](const DbaseRec& a, const DbaseRec& b) { return a.reg == b.reg; });
    dbaseRecords.erase(duplicates, dbaseRecords.end());
    dbaseRecords.shrink_to_fit();
}

void lf_readDocument(const pugi::xml_document& document) {
    auto& sets = dbaseTypeSets;
    lf_readCodeSection(document, "aircrafts", sets.aircrafts, "aircraft", "types");
    lf_readCodeSection(document, "high_performance", sets.highPerformance, "hpf", "types");
    lf_readCodeSection(document, "heavy", sets.heavy, "hvy", "types");
    lf_readCodeSection(document, "large", sets.large, "lar", "types");
    lf_readCodeSection(document, "buzjet", sets.buzjet, "bzj", "types");
    lf_readCodeSection(document, "rotorcraft", sets.rotorcraft, "rot", "types");
    lf_readCodeSection(document, "cargo_types", sets.cargoTypes, "cargo_type", "types");
    const auto root = lf_rootOf(document);
    lf_readSimilarTypes(root);
    lf_readCodeSection(document, "ICAO_airlines", sets.icaoAirlines, "ICAO", "codes");
    lf_readCodeSection(document, "cargo_operators", sets.cargoOperators, "ICAO", "codes");
    lf_readPublishers(root);
    // Needs aircrafts for the validity check and the size sets for the category means, so it
    // cannot move above them.
    lf_readWingspans(root);
    lf_readFixes(root);
    lf_readCodeSection(document, "simaddons20", simaddonAirports20, "simaddon20", "arpts");
    thirdpartyAirports20.reserve(600);
    lf_readAddonAirports(document, "thirdparties20", thirdpartyAirports20, "thirdpartie20");
    thirdpartyAirports24.reserve(300);
    lf_readAddonAirports(document, "thirdparties24", thirdpartyAirports24, "thirdpartie24");
    lf_readRecords(root);
    gf_log(fmt::format("{} dbase records read", dbaseRecords.size()));
    gf_flushLog();
}

}  // namespace

bool gf_readDbaseIn(const std::filesystem::path& folder) {
    const auto encrypted = folder / "dbase.enc";
    std::error_code ec;
    if (!std::filesystem::exists(encrypted, ec)) throw std::runtime_error(fmt::format("{} not available", gf_path2utf8(encrypted)));
    // The guard exists before decryption starts, so the plain file is deleted after a failed
    // decryption, a parse error, a throw from lf_readDocument and a success alike. load_file reads
    // the content into memory, so the file is not needed afterwards.
    const DecryptedFileGuard plain(folder / "dbase.xml");
    if (!gf_streamDecrypt(encrypted, plain.path())) {
        throw std::runtime_error(fmt::format("{} stream decrypt failed", gf_path2utf8(encrypted)));
    }
    pugi::xml_document document;
    const auto parsed = document.load_file(plain.path().c_str());
    if (!parsed) {
        gf_logWarning(fmt::format("'{}' not read because of {}", gf_path2utf8(plain.path()), parsed.description()));
        return false;
    }
    lf_readDocument(document);
    return true;
}

std::filesystem::path gf_dbaseEncPath() { return gf_dataFolder() / "dbase.enc"; }

bool gf_readDbase() { return gf_readDbaseIn(gf_dbaseEncPath().parent_path()); }

// Without this a second read would mix old and new data: lists would grow, first entries would win
// over newer ones and maxHalfSpan could not shrink.
void gf_clearDbase() {
    dbaseTypeSets = {};
    similarTypeGroups.clear();
    dbasePublishers.clear();
    wingspanMap.clear();
    maxHalfSpan = 0.0;
    categoryHalfSpans = {};
    typeFixes.clear();
    simaddonAirports20.clear();
    thirdpartyAirports20.clear();
    thirdpartyAirports24.clear();
    dbaseRecords = {};
}

}  // namespace qdr
