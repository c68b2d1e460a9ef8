/*
 * Turns one aircraft.cfg into livery records. gf_searchLiveriesinFile reads the lines, checks the
 * section numbers, settles the type and then has each section parsed by lf_processSection. There,
 * lf_takeKeyLine gathers the keys line by line, and the title is claimed in the shared
 * scannedTitles register as the last step. The reading, number, parking type and record helpers
 * also serve the IVAO reader.
 */
#include "liveries/cfg_parser.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/strings.h"
#include "liveries/aircraft_type.h"
#include "liveries/cfg_lines.h"
#include "liveries/cfg_file.h"
#include "liveries/scan_lists.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

// Must not fall below the "10000" that gf_fltsimNumber gives for a damaged header, or one such
// header would reject the whole file.
constexpr int32_t highestFltsimNumber = 10000;

// The keys a section may hold once; a second line of one of them spoils the section.
struct SectionKeys {
    std::string title;
    // Empty while no known airline has been read; lf_airlineFromDbase steps in for that case.
    std::string airline;
    std::string parkingTypes;
    std::string registration;
    // Turns false for a repeated key and for a section that is dropped on purpose. It is kept
    // apart from the stop signal so that lf_processSection can still report a missing airline
    // first.
    bool usable = true;
};

bool lf_isHeavy(const std::string& type) { return gf_getSizeCategory(type) == acHeavy; }

// Returns false when the loop over the section's lines has to stop.
bool lf_takeKeyLine(const std::string& line, SectionKeys& keys, const std::string& folder,
                    const std::string& header, const fs::path& path) {
    std::string value;
    if (gf_readTitle(line, value)) {
        if (keys.title.empty()) {
            keys.title = gf_trim(value);
            // Titles with these texts are left out without a report line.
            if (keys.title.find("FenixA320") != std::string::npos || keys.title.find("PMDG 737") != std::string::npos) {
                keys.usable = false;
                return false;
            }
            return true;
        }
        gf_addIncompleteSection(fmt::format("{} {} has more than one title key", folder, header));
        keys.usable = false;
        return false;
    }
    if (keys.airline.empty()) {
        if (gf_readIcaoAirline(line, keys.airline)) {
            gf_trimInPlace(keys.airline);
            // A fourth letter X or C is dropped before the lookup, so "KLMX" and "KLMC" both
            // become "KLM". The "ZZZZ" value has already been turned into "ZZZ" by the reader.
            if (keys.airline.size() == 4 && (keys.airline[3] == 'X' || keys.airline[3] == 'C')) keys.airline.resize(3);
            if (gf_isKnownAirline(keys.airline)) return true;
            // This code drops the section without a report when the airline lookup does not know
            // it.
            if (keys.airline == "RFO") {
                keys.usable = false;
                return false;
            }
            gf_addInvalidAirline(keys.airline, path, header);
            // Clearing the unknown code lets a later icao_airline line count as the first one, and
            // otherwise leaves the choice to the database step.
            keys.airline.clear();
            return true;
        }
    } else if (line.find("icao_airline") != std::string::npos) {
        gf_addIncompleteSection(fmt::format("{} {} has more than one icao_airline key", folder, header));
        keys.usable = false;
        return false;
    }
    // Nothing means the line is about something else and the atc_id test goes on; true or false
    // means the line has been dealt with.
    if (const auto taken = gf_takeParkingTypes(line, keys.parkingTypes, folder, header)) {
        keys.usable = keys.usable && *taken;
        return *taken;
    }
    if (keys.registration.empty()) {
        if (gf_readAtcId(line, value)) {
            // Cuts a trailing remark: "PH-BXA ;old" becomes "PH-BXA " and gf_checkRegistration
            // trims the blank. Without a semicolon the whole value stays, as find then gives npos.
            value = value.substr(0, value.find(';'));
            if (!gf_checkRegistration(value, keys.registration)) {
                // An invalid registration is reported but does not spoil the section. The field
                // stays empty, as it also does for a list of several registrations, so a later
                // atc_id line is not seen as a repeat.
                gf_addIncompleteSection(fmt::format("invalid atc_id={} in: {}", value, keys.title));
            }
        }
    } else if (gf_hasAtcIdKey(line)) {
        gf_addIncompleteSection(fmt::format("{}, {}, has more than one atc_id key", folder, header));
        keys.usable = false;
        return false;
    }
    return true;
}

// A section without an airline of its own: the registration's airline from the aircraft
// database, or "PVT" for anything but a heavy type. False when the section gives no livery.
bool lf_airlineFromDbase(SectionKeys& keys, const std::string& type, const std::string& folder,
                         const std::string& header) {
    // A registration found in the database settles the matter either way. One that is not found
    // gives "PVT" for the lighter types and a report for heavy ones.
    if (!keys.registration.empty()) {
        if (const auto record = gf_findDbaseRecord(keys.registration)) {
            if (record->airl.empty()) {
                gf_addIncompleteSection(fmt::format("'{}' '{}' has no airline and dbase has no airline for regcode {}",
                                                    folder, header, keys.registration));
                return false;
            }
            keys.airline = record->airl;
            return true;
        }
        if (lf_isHeavy(type)) {
            gf_addIncompleteSection(fmt::format("'{}' '{}' has no airline and regcode not in dbase", folder, header));
            return false;
        }
        keys.airline = "PVT";
        return true;
    }
    if (lf_isHeavy(type)) {
        gf_addIncompleteSection(fmt::format("'{}' '{}' has no airline and no regcode info", folder, header));
        return false;
    }
    keys.airline = "PVT";
    // A private livery without a registration gets one from its title if the text holds one, else
    // it stays empty.
    keys.registration = gf_findRegInText(keys.title).value_or(std::string());
    return true;
}

LiveryList lf_processSection(int32_t rank, const std::vector<std::string>& section, const std::string& type,
                             const fs::path& path, const fs::path& folder) {
    LiveryList result;
    // Without a type no livery can be made, so the section is left before its keys are read and
    // reported.
    if (section.empty() || type.empty()) return result;
    std::size_t end = section.size();
    while (end > 1 && (section[end - 1].empty() || section[end - 1].starts_with("//"))) --end;

    const std::string& header = section.front();
    const std::string folderText = gf_pathText(folder);
    SectionKeys keys;
    for (std::size_t i = 0; i < end; ++i) {
        // A commented-out key is no key: it neither sets a value nor counts as a second one.
        if (gf_isCommentLine(section[i])) continue;
        // Leaves the loop, not the function, so the airline report below also appears for a
        // section that stopped before its airline line.
        if (!lf_takeKeyLine(section[i], keys, folderText, header, path)) break;
    }
    if (keys.airline.empty()) {
        gf_addIncompleteSection(fmt::format("{} {} icao_airline is missing, or it has invalid info ", gf_pathText(path), header));
    }
    if (!keys.usable) return result;
    if (keys.title.empty()) {
        gf_addIncompleteSection(fmt::format("{} {} misses title", folderText, header));
        return result;
    }
    // Overrides the airline that was read and also fills a missing one, so a "-STUB" title never
    // reaches the database step.
    if (keys.title.ends_with("-STUB")) keys.airline = "ZZZ";
    if (gf_isDontUseTitle(keys.title)) return result;
    // Liveries of the generic "ZZZ" airline carry no registration. This comes before the database
    // step, whose "PVT" liveries keep theirs.
    if (keys.airline == "ZZZ") keys.registration.clear();
    if (keys.airline.empty() && !lf_airlineFromDbase(keys, type, folderText, header)) return result;

    // "CARGO" alone makes a freighter; "CARGO,GATE" does not. The search relies on
    // gf_takeParkingTypes having put the text in capitals.
    const bool cargo = keys.parkingTypes.find("CARGO") != std::string::npos &&
                       keys.parkingTypes.find("GATE") == std::string::npos;
    // Claimed after the other checks, so a section rejected earlier does not block its title for a
    // later one. Among equal titles the first to get here wins.
    if (!scannedTitles.take(keys.title)) {
        gf_addIncompleteSection(fmt::format("{} {} title '{}' already exists", folderText, header, keys.title));
        return result;
    }
    result.push_back(LiveryData{std::move(keys.airline), type, std::move(keys.title), std::move(keys.registration),
                                rank, cargo});
    return result;
}

}  // namespace

std::optional<std::vector<std::string>> gf_readCfgLines(const fs::path& path, bool warnWhenUnreadable) {
    const auto encoding = gf_detectEncoding(path);
    if (encoding == encodingNoneFound) {
        const auto text = fmt::format("! No text encoding detected for {}", gf_pathText(path));
        // The level is the caller's choice: the ordinary reader asks for a plain log line, the
        // IVAO reader for a warning.
        warnWhenUnreadable ? gf_logWarning(text) : gf_log(text);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    lines.reserve(4096);
    if (!gf_readFileAsUtf8(encoding, path, lines)) {
        gf_log(fmt::format("! Failed reading {}", gf_pathText(path)));
        return std::nullopt;
    }
    return lines;
}

bool gf_checkFltsimNumbers(const std::vector<std::string>& lines, const fs::path& path) {
    bool anyHeader = false;
    bool tooHigh = false;
    for (const auto& line : lines) {
        const auto text = gf_fltsimNumber(line);
        if (text.empty()) continue;
        int32_t number = 0;
        // The text holds nothing but digits, so a failure here means a number too large for 32
        // bits, such as 99999999999.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) {
            gf_logWarning(fmt::format("fltsim num {} incorrect", line));
            return false;
        }
        anyHeader = true;
        // The flag is remembered and judged after the loop, so a later number that cannot be
        // converted is logged instead. 10000 passes and 10001 rejects the file.
        tooHigh = tooHigh || number > highestFltsimNumber;
    }
    if (!anyHeader) {
        gf_addEmptyAircraftCfg(path);
        // The caller goes on with a file that has no sections and simply ends up with an empty
        // list.
        return true;
    }
    if (tooHigh) {
        gf_addInvalidCfgFile(fmt::format("{} contains a [fltsim.x] section with a number < 0 or > {}", gf_pathText(path),
                                         highestFltsimNumber));
        return false;
    }
    return true;
}

LiveryList gf_procesFltSimSection(int32_t rank, const std::vector<std::string>& section, const std::string& type,
                                  const fs::path& path, const fs::path& folder) {
    try {
        return lf_processSection(rank, section, type, path, folder);
    } catch (const std::exception& e) {
        gf_log(fmt::format("Exception in lf_procesFltSimSection: {}, file: {}", e.what(), gf_pathText(path)));
        // Logged with the file name and passed on; gf_searchLiveriesinFile then logs it again and
        // rethrows too.
        throw;
    }
}

LiveryList gf_splitFltSimSections(int32_t rank, const std::vector<std::string>& lines, const std::string& type,
                                  const fs::path& path, const fs::path& folder) {
    LiveryList result;
    const auto endsSection = [](const std::string& line) {
        // A bracket among the first six characters ends the section: "[GENERAL]" does, while
        // "title=[X]" has it at index 6 and stays. For a line without a bracket find gives npos,
        // which is far above 6. New [fltsim.N] headers do not get here, as the section loop tests
        // them first.
        return !line.empty() && line.find('[') < 6;
    };
    gf_forEachFltsimSection(lines, endsSection, [&](const std::vector<std::string>& section) {
        for (auto& livery : gf_procesFltSimSection(rank, section, type, path, folder)) result.push_back(std::move(livery));
    });
    return result;
}

std::optional<bool> gf_takeParkingTypes(const std::string& line, std::string& parkingTypes, const std::string& folder,
                                        const std::string& header) {
    if (parkingTypes.empty()) {
        if (!gf_readParkingTypes(line, parkingTypes)) return std::nullopt;
        // Blanks can still stand at the ends of a quoted value, because the key reader trims
        // outside the quotes.
        gf_trimInPlace(parkingTypes);
        gf_toUpperInPlace(parkingTypes);
        return true;
    }
    // A substring test, so a second line counts as a repeat even when it has no readable value.
    if (!gf_hasParkingTypesKey(line)) return std::nullopt;
    gf_addIncompleteSection(fmt::format("{} {} has more than one atc_parking_types key", folder, header));
    return false;
}

LiveryList gf_searchLiveriesinFile(int32_t rank, const fs::path& path) {
    try {
        std::error_code ec;
        // The error code overload keeps a failed lookup from throwing; a file that is not there
        // gives no liveries and no report.
        if (!fs::exists(path, ec)) return {};
        const auto lines = gf_readCfgLines(path, false);
        // The numbers are checked over the whole file before any section is parsed, so a rejected
        // file yields no partial list and claims no titles.
        if (!lines || !gf_checkFltsimNumbers(*lines, path)) return {};
        const auto type = gf_modelOfAircraftCfg(path, *lines);
        if (type.empty()) return {};
        return gf_splitFltSimSections(rank, *lines, type, path, path.parent_path());
    } catch (const std::exception& e) {
        gf_log(fmt::format("! Exception in lf_searchLiveriesinFile {}: {}", gf_pathText(path), e.what()));
        throw;
    }
}

LiveryData gf_makeLiveryData(int32_t rank, const std::string& airline, const std::string& type, bool passenger,
                             const std::string& title, const std::string& registration) {
    if (!scannedTitles.take(title)) return {};
    // The last field is the cargo flag, hence the reversed passenger argument.
    return LiveryData{airline, type, title, registration, rank, !passenger};
}

}  // namespace qdr
