/*
 * Decodes airports and their stands from scenery files held in memory as 32-bit little-endian
 * words. gf_hasAirportSection looks at a file's section table without loading the rest; after a
 * load, gf_walkBglAirports steps through the records and hands over airports with a supported
 * ident, and gf_walkAirportSubrecords turns such a record into parking stands and helipads.
 * Positions in memory count in words while offsets and sizes stored in the file count in bytes,
 * hence the divisions by 4. An unusable stand is skipped, but a read past the data or an airport
 * record that does not fit throws BglFormatError.
 */
#include "airport_scan/bgl_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <set>

#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_text.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/strings.h"

namespace qdr {

namespace {

// The same length as headerSizeBytes, in words (14 * 4 = 56); the two must change together.
constexpr std::size_t headerWords = 14;
constexpr std::size_t sectionEntryWords = 5;
constexpr uint32_t headerSizeBytes = 56;
constexpr uint32_t airportSectionType = 3;
// A section entry with this bit set in its second word is passed over by gf_walkBglAirports.
constexpr uint32_t twentyByteSubsections = 0x10000;
constexpr uint16_t airportId = 0x0056;
constexpr uint16_t helipadId = 0x0026;
constexpr uint16_t parkingListId = 0x00E7;
constexpr std::size_t airportHeadWords = 17;  // the sub-records start at byte 68
constexpr std::size_t airportIdentWord = 10;
constexpr std::size_t airportAltitudeWord = 5;
constexpr std::size_t helipadWords = 8;       // read up to word 7
constexpr std::size_t parkingEntryWords = 14;
// Caps the records walked per section and, counted separately, the sub-records walked per airport,
// so that corrupt sizes cannot lead to an endless crawl through a large file.
constexpr int maxRecords = 9000;
constexpr int32_t lowestAirportFeet = -1500;
constexpr int32_t highestAirportFeet = 15000;
// Equals 120 / 2^28 degrees, and latPerUnit equals 90 / 2^28: a raw longitude of 402653184 gives 0
// and a raw latitude of 268435456 gives the equator.
constexpr double lonPerUnit = 4.470348358154297e-7;
constexpr double latPerUnit = 3.3527612686157227e-7;

// Prefixes of the parking name codes 0 to 11; 12 to 37 are the letters A to Z.
constexpr std::array<std::string_view, 12> namePrefixes = {"",   "r",  "p",   "np", "ep", "sep",
                                                           "sp", "swp", "wp", "nwp", "g", ""};

// State of the walk through one airport record. Names and helipad positions are collected here, so
// duplicates are judged within one airport. The words and the record are held by reference and
// must outlive the walk.
struct SubrecordWalk {
    const BglWords& words;
    const BglAirportRecord& record;
    std::string pathText;
    BglStands result;
    std::set<std::string, std::less<>> names;
    std::vector<LatLon> helipads;
};

// Raw latitude counts southwards from the north pole and raw longitude eastwards from 180 degrees
// west, both unsigned, so two zero words give 90,-180 and not 0,0.
LatLon lf_position(const BglWords& words, std::size_t latWord, std::size_t lonWord) {
    return {90.0 - words.word(latWord) * latPerUnit, words.word(lonWord) * lonPerUnit - 180.0};
}

// The range test is written as a negated conjunction so that NaN fails it too. A point within
// 0.0001 degrees of 0,0 on both axes counts as an unset position.
bool lf_validPosition(const LatLon& p) {
    if (!(p.lat >= -90.0 && p.lat <= 90.0 && p.lon >= -180.0 && p.lon <= 180.0)) return false;
    return !(std::fabs(p.lat) < 0.0001 && std::fabs(p.lon) < 0.0001);
}

std::string lf_positionText(const LatLon& p) { return fmt::format("{:.6f},{:.6f}", p.lat, p.lon); }

// Code 10 with number 12 gives "g12", code 12 with number 3 gives "A3". Codes 38 to 63 also fit in
// the six bits the caller passes; they give the bare number, as codes 0 and 11 do.
std::string lf_parkingName(uint32_t nameCode, uint32_t number) {
    if (nameCode < namePrefixes.size()) return fmt::format("{}{}", namePrefixes[nameCode], number);
    if (nameCode <= 37) return fmt::format("{}{}", static_cast<char>('A' + (nameCode - 12)), number);
    return fmt::format("{}", number);
}

// Types 0, 12 and 13 are no stands for aircraft.
bool lf_takenType(uint32_t type) { return type != 0 && type != 12 && type != 13; }
// Type 5 lies in this range, so such a stand gets both this flag and the separate type 5 flag in
// lf_decodeParking.
bool lf_rampType(uint32_t type) { return (type >= 1 && type <= 7) || type == 14; }

// The first stand keeps the plain name and the next ten get a to j: "A3", "A3a" up to "A3j". A
// twelfth "A3" gets no name, and the caller drops it.
std::optional<std::string> lf_uniqueStandName(SubrecordWalk& walk, const std::string& name) {
    if (walk.names.insert(name).second) return name;
    for (char suffix = 'a'; suffix <= 'j'; ++suffix) {
        std::string candidate = name + suffix;
        if (walk.names.insert(candidate).second) return candidate;
    }
    gf_addScanMessage(fmt::format("{}Warning: more than 10 duplicate IDs {} in {}", scanMark, name, walk.pathText));
    return std::nullopt;
}

// The end is that of the sub-record, already clipped to the airport record, so a pad whose claimed
// size is too small is refused even if more data follows.
void lf_decodeHelipad(SubrecordWalk& walk, std::size_t o3, std::size_t end) {
    if (!walk.words.holds(o3, helipadWords) || o3 + helipadWords > end) {
        gf_addScanMessage(fmt::format("{}Warning: helipad record at byte {} too short (skipped) in {}", scanMark,
                                      o3 * 4, walk.pathText));
        return;
    }
    const LatLon position = lf_position(walk.words, o3 + 4, o3 + 3);
    if (!lf_validPosition(position)) {
        gf_addScanMessage("lat/lon helipad incorrect (skipped): " + lf_positionText(position));
        return;
    }
    const bool twice = std::any_of(walk.helipads.begin(), walk.helipads.end(),
                                   [&](const LatLon& p) { return gf_samePlace(p, position); });
    if (twice) {
        // The scanner reads no airport names, so the ident names the airport.
        gf_addScanMessage(fmt::format("double helipad {} (skipped) {}", walk.record.ident, lf_positionText(position)));
        return;
    }
    // The bits come straight from the file and may be NaN or infinite. Zero is accepted and gives
    // a pad of radius 0.
    const float width = walk.words.f32(o3 + 7);
    if (!std::isfinite(width) || width < 0.0F) {
        gf_addScanMessage(fmt::format("Skipped helipad with width {} m in {}", width, walk.pathText));
        return;
    }
    // The position is remembered only after the width has passed, so a pad refused for its width
    // does not make a later one at the same place a duplicate.
    walk.helipads.push_back(position);
    walk.result.stands.emplace_back(fmt::format("helipad{}", walk.result.helipadCounter), std::vector<StandOption>{},
                                    position, 0.0, width / 2.0, false, false, true);
    ++walk.result.helipadCounter;
}

// One parking entry at word p (the caller has checked that it fits its record).
void lf_decodeParking(SubrecordWalk& walk, std::size_t p) {
    const BglWords& words = walk.words;
    // The head packs several fields: bits 0-5 name code, 8-11 type, 12-23 number, 24-31 the count
    // of extra words after the entry. For example 0x0000C50A is code 10, type 5, number 12, no
    // extra words: stand "g12".
    const uint32_t head = words.word(p);
    const float radius = words.f32(p + 1);
    // Negated so that a NaN radius is refused as well; exactly 1 and 200 are out.
    if (!(radius > 1.0F && radius < 200.0F)) {
        gf_addScanMessage(fmt::format("Skipped position with radius {:.1F} m in {}", radius, walk.pathText));
        return;
    }
    const std::string name = lf_parkingName(head & 0x3F, (head >> 12) & 0xFFF);
    const uint32_t type = (head >> 8) & 0xF;
    if (!lf_takenType(type)) return;
    const LatLon position = lf_position(words, p + 8, p + 7);
    if (!lf_validPosition(position)) {
        gf_addScanMessage(fmt::format("LatLon {} invalid (skipped)", lf_positionText(position)));
        return;
    }
    const float heading = words.f32(p + 2);
    if (!std::isfinite(heading)) {
        gf_addScanMessage(fmt::format("Skipped position {} with heading {} in {}", name, heading, walk.pathText));
        return;
    }
    // The name is claimed last, after the other checks, so that a skipped entry does not use up a
    // name or suffix.
    const auto unique = lf_uniqueStandName(walk, name);
    if (!unique) return;
    // Degrees become radians, 90 giving about 1.5708. A heading of exactly 0 is stored as a full
    // turn, so a parking stand facing north differs from the 0.0 that helipads carry.
    const double headingRad = heading == 0.0F ? 2.0 * std::numbers::pi : heading * 0.017453292519943295;
    walk.result.stands.emplace_back(*unique, std::vector<StandOption>{}, position, headingRad,
                                    static_cast<double>(radius), type == 5, lf_rampType(type), false);
}

// The entries of a parking list end with the list's own record and with the airport record.
void lf_decodeTaxiwayParking(SubrecordWalk& walk, std::size_t o3, std::size_t end) {
    const BglWords& words = walk.words;
    // The count sits in bytes 6 and 7 and the entries follow from byte 8. It is only a claim, so
    // each entry is measured against the end before it is decoded.
    const unsigned count = words.u16(o3, 6);
    std::size_t p = o3 + 2;
    for (unsigned k = 0; k < count; ++k) {
        const bool headFits = p + parkingEntryWords <= end;
        // The top byte of the head tells how many words trail the 14 fixed ones: with 2 the next
        // entry starts 16 words on. The head is read only once the fixed part is known to fit.
        const std::size_t codes = headFits ? words.word(p) >> 24 : 0;
        if (!headFits || p + parkingEntryWords + codes > end) {
            gf_addScanMessage(fmt::format("{}Warning: the parking list of {} claims {} positions, {} fit in its record, in {}",
                                          scanMark, walk.record.ident, count, k, walk.pathText));
            // Stands decoded before the misfit stay in the result.
            return;
        }
        lf_decodeParking(walk, p);
        p += parkingEntryWords + codes;
    }
}

// The size follows the two-byte id directly, so it starts at byte 2 and straddles two words.
// Division rounds down: 70 bytes give 17 words, and fewer than 4 bytes give 0, on which the walks
// must stop because they could not advance.
std::size_t lf_recordSizeWords(const BglWords& words, std::size_t index) { return words.u32(index, 2) / 4; }

}  // namespace

// Pads with zero bytes to a whole number of words, 5 bytes becoming 8, so that the last word can
// be read in full.
BglWords::BglWords(std::vector<char> bytes) : bytes_(bytes.begin(), bytes.end()) {
    bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
}

std::optional<BglWords> BglWords::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // Opening at the end makes this the file size, which lets the buffer be allocated in one step.
    const auto end = in.tellg();
    if (end < 0 || !in.seekg(0)) return std::nullopt;
    // Read once into the words' own buffer: a scenery file can be large, and several are read at once.
    BglWords words;
    words.bytes_.resize((static_cast<std::size_t>(end) + 3) / 4 * 4, 0);
    in.read(reinterpret_cast<char*>(words.bytes_.data()), static_cast<std::streamsize>(end));
    // Only a real read error counts as failure; a short read sets the end-of-file and fail bits,
    // which are tolerated here.
    if (in.bad()) return std::nullopt;
    // A file that shrank meanwhile is read as far as it goes.
    words.bytes_.resize((static_cast<std::size_t>(in.gcount()) + 3) / 4 * 4, 0);
    return words;
}

// The index is compared first, so the subtraction cannot wrap below zero and index * 4 cannot
// overflow, even for a wild index taken from a corrupt file.
void BglWords::check(std::size_t index, std::size_t byteOffset, std::size_t width) const {
    if (index > bytes_.size() / 4 || byteOffset + width > bytes_.size() - index * 4) {
        throw BglFormatError(fmt::format("read of {} bytes at byte {} beyond the end of the data ({} bytes)", width,
                                         index * 4 + byteOffset, bytes_.size()));
    }
}

uint16_t BglWords::u16(std::size_t index, std::size_t byteOffset) const {
    check(index, byteOffset, 2);
    const std::size_t at = index * 4 + byteOffset;
    return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment;
// record sizes start in the middle of a word.
uint32_t BglWords::u32(std::size_t index, std::size_t byteOffset) const {
    check(index, byteOffset, 4);
    const std::size_t at = index * 4 + byteOffset;
    return static_cast<uint32_t>(bytes_[at]) | (static_cast<uint32_t>(bytes_[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes_[at + 2]) << 16) | (static_cast<uint32_t>(bytes_[at + 3]) << 24);
}

// Copies the bit pattern, since a pointer cast would break the aliasing rules. Callers must expect
// NaN and infinity.
float BglWords::f32(std::size_t index) const {
    const uint32_t raw = word(index);
    float value = 0.0F;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// Reads just the header and the section table. It tests neither the header size field nor the
// section flags, so a file that passes may still yield no airport in gf_walkBglAirports.
bool gf_hasAirportSection(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::array<char, headerSizeBytes> header{};
    if (!in.read(header.data(), header.size())) return false;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::size_t>(in.tellg());
    if (fileSize <= headerSizeBytes) return false;
    const uint32_t count = BglWords(std::vector<char>(header.begin(), header.end())).word(5);
    // Bounds the count by what the file can hold before memory is allocated for it: a file of 156
    // bytes has room for (156 - 56) / 20 = 5 entries.
    if (count == 0 || count > (fileSize - headerSizeBytes) / 20) return false;
    std::vector<char> table(std::size_t{count} * 20);
    in.seekg(headerSizeBytes);
    if (!in.read(table.data(), static_cast<std::streamsize>(table.size()))) return false;
    const BglWords entries(std::move(table));
    for (std::size_t i = 0; i < count; ++i) {
        if (entries.word(i * sectionEntryWords) == airportSectionType) return true;
    }
    return false;
}

// Idents of three or four characters are put in upper case, but only those of four are looked up;
// the others come back unsupported, without a message and with the reason left at its default.
IdentCheck gf_checkSupportedIdent(std::string ident, const AirportCodeTest& isSupported) {
    IdentCheck check;
    if (ident.size() == 3 || ident.size() == 4) gf_toUpperInPlace(ident);
    check.ident = std::move(ident);
    if (check.ident.size() != 4) return check;
    if (isSupported(check.ident)) {
        check.supported = true;
        check.reason = IdentReason::supported;
    } else {
        gf_addScanMessage(fmt::format("{} is not an airport supported by RealTraffic ", check.ident));
        check.reason = IdentReason::notInDatabase;
    }
    return check;
}

// The ident is a base-38 number above the low five bits, last character in the lowest digit. Digit
// 0 is a blank, 1 is '?', 2 to 11 are '0' to '9', 12 to 37 are 'A' to 'Z'. Word 28806368 gives n =
// 900199, whose remainders 17, 15, 15, 16 spell "FDDE", reversed "EDDF".
DecodedIdent gf_decodeIdent(uint32_t word, const AirportCodeTest& isSupported) {
    uint32_t n = word >> 5;
    std::string reversed;
    bool rejected = false;
    // Runs at least once, so n = 0 yields a single blank and is rejected instead of giving an
    // empty ident.
    do {
        const uint32_t d = n % 38;
        n /= 38;
        if (d == 0) {
            reversed += ' ';
            rejected = true;
        } else if (d == 1) {
            reversed += '?';
            rejected = true;
        } else if (d <= 11) {
            reversed += static_cast<char>('0' + (d - 2));
        } else {
            reversed += static_cast<char>('A' + (d - 12));
        }
    } while (n != 0);
    DecodedIdent decoded{std::string(reversed.rbegin(), reversed.rend()), false};
    // A blank or '?' ends the matter before the lookup, so no message about an unsupported airport
    // is written for it.
    if (rejected) return decoded;
    auto check = gf_checkSupportedIdent(decoded.ident, isSupported);
    return {std::move(check.ident), check.supported};
}

int32_t gf_readAirportAltitude(const BglWords& words, const BglAirportRecord& record) {
    // The cast to signed keeps altitudes below sea level: -3400 mm becomes -11 ft, and 111000 mm
    // becomes 364 ft. Values outside the plausible range give 0.
    const auto millimetres = static_cast<int32_t>(words.word(record.index + airportAltitudeWord));
    const auto feet = static_cast<int32_t>(std::lround(millimetres * 3.2808399 / 1000.0));
    return feet < lowestAirportFeet || feet > highestAirportFeet ? 0 : feet;
}

// Visits the sub-records in file order, each size leading to the next, and ends at the record's
// end, a size of 0, the first parking list or the cap. What was decoded by then is returned.
BglStands gf_walkAirportSubrecords(const BglWords& words, const BglAirportRecord& record,
                                   const std::filesystem::path& bglPath) {
    SubrecordWalk walk{words, record, gf_pathText(bglPath), {}, {}, {}};
    const std::size_t end = record.index + record.sizeWords;
    if (!words.holds(record.index, record.sizeWords)) {
        throw BglFormatError(fmt::format("airport record {} at byte {} runs past the end of the file", record.ident,
                                         record.index * 4));
    }
    std::size_t o3 = record.index + airportHeadWords;
    for (int examined = 0; o3 < end; ++examined) {
        if (examined == maxRecords) {
            gf_logWarning("Error: Maximum loop iterations reached (1) \u2014 possible corrupt SIA or malformed input");
            break;
        }
        if (o3 + 2 > end) break;  // no room for a sub-record header: the rest is padding
        const uint16_t id = words.u16(o3, 0);
        const std::size_t size = lf_recordSizeWords(words, o3);
        // A sub-record claiming more than the airport record holds is clipped to it, so its
        // decoder cannot run into the next airport.
        const std::size_t subEnd = std::min(end, o3 + std::max<std::size_t>(size, 1));
        if (id == helipadId && size != 0) lf_decodeHelipad(walk, o3, subEnd);
        if (id == parkingListId && size != 0) {
            lf_decodeTaxiwayParking(walk, o3, subEnd);
            break;  // only the first parking list of an airport is read
        }
        if (size == 0) {
            const auto text = fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", o3);
            id == helipadId ? gf_logWarning(text) : gf_log(text);
            break;
        }
        o3 += size;
    }
    // The result is a member and not a local variable, so without the explicit move it would be
    // copied.
    return std::move(walk.result);
}

// Calls back during the walk: when a later record throws, the airports before it have already been
// reported. The record passed is a temporary, so a callback that wants to keep it must copy it.
void gf_walkBglAirports(const BglWords& words, const AirportCodeTest& isSupported,
                        const std::function<void(const BglAirportRecord&)>& onAirport) {
    if (words.size() <= 1 || words.word(1) != headerSizeBytes || words.size() <= headerWords) return;
    const std::size_t sections = words.word(5);
    // Dividing the room left after the header avoids multiplying an untested count, and makes the
    // table reads below stay within the data.
    if (sections == 0 || sections > (words.size() - headerWords) / sectionEntryWords) return;

    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t e = headerWords + sectionEntryWords * i;
        if (words.word(e) != airportSectionType || (words.word(e + 1) & twentyByteSubsections) != 0) continue;
        // The entry's fourth word is the byte offset of a subsection, whose third word holds the
        // byte offset of the first record. An offset of 96 gives t = 26; if that word is 400, the
        // walk starts at r = 100.
        const std::size_t t = words.word(e + 3) / 4 + 2;
        if (t >= words.size()) continue;
        std::size_t r = words.word(t) / 4;
        for (int passed = 0; r < words.size(); ++passed) {
            if (passed == maxRecords) {
                gf_logWarning(
                    "Error: Maximum loop iterations reached (2) \u2014 possible corrupt BGL or malformed input.");
                break;
            }
            // Two words cover the id and the size, which together take 6 bytes.
            if (!words.holds(r, 2)) {
                throw BglFormatError(fmt::format("record at byte {} cut off by the end of the file", r * 4));
            }
            const std::size_t size = lf_recordSizeWords(words, r);
            if (words.u16(r, 0) == airportId) {
                if (size == 0) {
                    gf_logWarning(fmt::format("   Warning: decodeSizeAtBoundary returned {} at o2 = {}", 0, r));
                    break;
                }
                if (!words.holds(r, size)) {
                    throw BglFormatError(fmt::format("airport record at byte {} of {} bytes runs past the end of the "
                                                     "file ({} bytes)",
                                                     r * 4, size * 4, words.size() * 4));
                }
                // The ident in word 10 and the altitude in word 5 lie in this fixed head, so a
                // shorter record would have them read from its neighbour.
                if (size < airportHeadWords) {
                    throw BglFormatError(fmt::format("airport record at byte {} of {} bytes is too short", r * 4,
                                                     size * 4));
                }
                auto decoded = gf_decodeIdent(words.word(r + airportIdentWord), isSupported);
                if (decoded.accepted) onAirport({r, size, std::move(decoded.ident)});
            }
            if (size == 0) break;
            // Records of other kinds are stepped over by their size too; the walk goes on until a
            // size of 0, the cap or the end of the file.
            r += size;
        }
    }
}

}  // namespace qdr
