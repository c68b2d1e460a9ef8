/*
 * Turns descriptions of airports into the bytes of scenery files, built in memory and then saved.
 * Sizes are worked out before anything is written, because headers and tables state the size or
 * offset of data that follows them and the writer only appends. The size functions and the write
 * functions therefore have to change together, or the tables point at the wrong bytes. While
 * building, makeBgl notes where the pieces land, so a caller can overwrite a field with putU16 or
 * putU32 and save the result with writeBytes. writeBglTree fills whole folders along the same
 * path.
 */
#include "tools/bgl_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace hmor::tools {

namespace {

constexpr uint32_t headerMagic = 0x19920201;
constexpr uint32_t headerMagic2 = 0x08051803;
constexpr uint32_t headerSize = 56;
constexpr uint32_t sectionEntrySize = 20;
constexpr uint32_t subsectionEntrySize = 16;
constexpr uint32_t airportSectionType = 3;
constexpr uint32_t otherSectionType = 0x65;
constexpr uint32_t airportHeadSize = 68;
constexpr uint32_t helipadSize = 36;
constexpr uint32_t parkingEntrySize = 56;
constexpr uint16_t airportId = 0x0056;
constexpr uint16_t nameId = 0x0019;
constexpr uint16_t helipadId = 0x0026;
constexpr uint16_t parkingListId = 0x00E7;
constexpr uint16_t fillerId = 0x0066;
constexpr uint16_t otherRecordId = 0x0033;

// Append-only buffer that splits every word low byte first, so the output does not depend on the
// byte order of the host.
class Out {
public:
    std::vector<char> bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value & 0xFF));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
    // The bit pattern is copied with memcpy, since reading a float through an integer pointer is
    // undefined behaviour.
    void f32(float value) {
        uint32_t raw = 0;
        std::memcpy(&raw, &value, sizeof raw);
        u32(raw);
    }
    void zeros(std::size_t count) { bytes.insert(bytes.end(), count, '\0'); }
    // Every size passed here includes these six bytes, so a payload is the size less 6.
    void header(uint16_t id, uint32_t size) {
        u16(id);
        u32(size);
    }
};

// Digits become 2 to 11 and letters 12 to 37. No character packs to 0 or 1, and lower case is
// refused.
uint32_t lf_identDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 2;
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A') + 12;
    throw std::invalid_argument(fmt::format("ident character '{}' cannot be packed", c));
}

// Eight bytes are the header and the 16-bit count. Each stand then adds its fixed entry and 4
// bytes per airline code: one stand with two codes gives 8 + 56 + 8 = 72.
uint32_t lf_parkingListSize(const std::vector<BglParking>& parkings) {
    uint32_t size = 8;
    for (const auto& parking : parkings) size += parkingEntrySize + 4 * parking.airlineCodes;
    return size;
}

// Rounded up to a multiple of 4 so that the next sub-record stays aligned: "Seed" needs 6 + 4 = 10
// bytes and takes 12.
uint32_t lf_nameSize(const std::string& name) {
    const auto raw = static_cast<uint32_t>(6 + name.size());
    return (raw + 3) / 4 * 4;
}

// Has to count exactly what lf_writeAirport emits, under the same conditions. A claimed parking
// count alone is enough for a list, which is then 8 bytes with no entries.
uint32_t lf_airportSize(const BglAirportSpec& airport) {
    uint32_t size = airportHeadSize;
    if (!airport.name.empty()) size += lf_nameSize(airport.name);
    size += static_cast<uint32_t>(airport.helipads.size()) * helipadSize;
    size += airport.fillerSubrecords * airport.fillerBytes;
    if (!airport.parkings.empty() || airport.claimedParkingCount) size += lf_parkingListSize(airport.parkings);
    if (!airport.secondParkingList.empty()) size += lf_parkingListSize(airport.secondParkingList);
    return size;
}

void lf_writeParkingList(Out& out, const std::vector<BglParking>& parkings, std::optional<uint16_t> claimed) {
    out.header(parkingListId, lf_parkingListSize(parkings));
    // A claimed count changes this field only; the size in the header and the entries below still
    // follow the real list.
    out.u16(claimed.value_or(static_cast<uint16_t>(parkings.size())));
    for (const auto& parking : parkings) {
        // The four fields share one word, so a value too wide for its bits would spill into its
        // neighbour.
        if (parking.nameCode > 63 || parking.type > 15 || parking.number > 4095 || parking.airlineCodes > 255) {
            throw std::invalid_argument("parking field out of its bit range");
        }
        // Name code in bits 0 to 5, type from bit 8, number from bit 12, code count from bit 24.
        // The defaults 10, 8, 1 and 0 give 0x0000180A.
        out.u32(parking.nameCode | (parking.type << 8) | (parking.number << 12) | (parking.airlineCodes << 24));
        out.f32(parking.radius);
        out.f32(parking.heading);
        out.zeros(16);  // words 3 to 6: tee offsets
        out.u32(packLongitude(parking.longitude));
        out.u32(packLatitude(parking.latitude));
        out.zeros(20);  // words 9 to 13
        for (uint32_t code = 0; code < parking.airlineCodes; ++code) out.u32(0x00415A42 + code);
    }
}

void lf_writeAirport(Out& out, const BglAirportSpec& airport) {
    const std::size_t start = out.size();
    // An override changes only the stated size. The bytes written, and the sizes in the tables,
    // stay those of the true record.
    out.header(airportId, airport.recordSize.value_or(lf_airportSize(airport)));
    out.zeros(6);  // counts of runways, frequencies, starts, approaches, aprons, helipads
    out.u32(packLongitude(airport.longitude));
    out.u32(packLatitude(airport.latitude));
    out.u32(static_cast<uint32_t>(airport.altitudeMm));
    out.zeros(16);  // tower position, magnetic variation
    // The argument of value_or is evaluated in either case, so the ident must be packable even
    // when identWord replaces it.
    out.u32(airport.identWord.value_or(packIdent(airport.ident)));
    // Pads to the fixed head size, measured from the start of this record and not of the buffer.
    out.zeros(airportHeadSize - (out.size() - start));

    if (!airport.name.empty()) {
        const uint32_t size = lf_nameSize(airport.name);
        out.header(nameId, size);
        out.bytes.insert(out.bytes.end(), airport.name.begin(), airport.name.end());
        out.zeros(size - 6 - airport.name.size());
    }
    for (const auto& helipad : airport.helipads) {
        out.header(helipadId, helipadSize);
        out.zeros(6);  // surface, type, flags
        out.u32(packLongitude(helipad.longitude));
        out.u32(packLatitude(helipad.latitude));
        out.u32(0);  // altitude
        out.f32(helipad.width);  // length
        out.f32(helipad.width);
        out.f32(0.0F);  // heading
    }
    // Checked even when no filler is asked for. The lower bound also keeps the subtraction of the
    // 6 header bytes below from wrapping around.
    if (airport.fillerBytes < 8 || airport.fillerBytes % 4 != 0) throw std::invalid_argument("filler size");
    for (uint32_t i = 0; i < airport.fillerSubrecords; ++i) {
        out.header(fillerId, airport.fillerBytes);
        out.zeros(airport.fillerBytes - 6);
    }
    if (!airport.parkings.empty() || airport.claimedParkingCount) {
        lf_writeParkingList(out, airport.parkings, airport.claimedParkingCount);
    }
    if (!airport.secondParkingList.empty()) lf_writeParkingList(out, airport.secondParkingList, std::nullopt);
}

}  // namespace

// Reads the ident as a base-38 number, first character most significant, and leaves the low 5 bits
// zero. "EGLL" has the digits 16, 18, 23, 23, which make 904841, shifted to 28954912. Five
// characters still fit in 32 bits.
uint32_t packIdent(const std::string& ident) {
    if (ident.empty() || ident.size() > 5) throw std::invalid_argument("ident of 1 to 5 characters");
    uint32_t number = 0;
    for (const char c : ident) number = number * 38 + lf_identDigit(c);
    return number << 5;
}

// Counts steps eastward from -180 degrees: longitude 0 gives 402653184. The clamp comes before the
// cast because converting an out-of-range double to an integer is undefined.
uint32_t packLongitude(double degrees) {
    const double value = std::round((degrees + 180.0) / 4.470348358154297e-7);
    return static_cast<uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

// Counts steps southward from the north pole, so a larger latitude gives a smaller word: 90 gives
// 0 and the equator 268435456.
uint32_t packLatitude(double degrees) {
    const double value = std::round((90.0 - degrees) / 3.3527612686157227e-7);
    return static_cast<uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

// Overwrites in place and never grows the buffer; at() throws std::out_of_range for an offset past
// the end.
void putU16(std::vector<char>& bytes, std::size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<char>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<char>(value >> 8);
}

void putU32(std::vector<char>& bytes, std::size_t offset, uint32_t value) {
    putU16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
    putU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

BglImage makeBgl(const BglFileSpec& spec) {
    BglImage image;
    auto& layout = image.layout;
    const uint32_t sections = spec.sectionsBefore + (spec.airportSection ? 1 : 0);
    const uint32_t subsectionTables = headerSize + sections * sectionEntrySize;
    // One table row per section precedes the data. With two sections before the airports, the rows
    // start at 56 + 3 * 20 = 116 and the data at 116 + 3 * 16 = 164.
    const uint32_t dataStart = subsectionTables + sections * subsectionEntrySize;

    uint32_t airportData = 0;
    for (const auto& airport : spec.airports) airportData += lf_airportSize(airport);
    airportData += spec.recordsBeforeAirports * 8;

    Out out;
    out.u32(headerMagic);
    out.u32(headerSize);
    out.zeros(8);  // file time
    out.u32(headerMagic2);
    out.u32(sections);
    out.zeros(headerSize - out.size());  // bounding QMIDs

    for (uint32_t i = 0; i < sections; ++i) {
        // The airport section comes last in the table. Without one this is false for every row,
        // and its layout offsets keep their defaults.
        const bool airport = spec.airportSection && i == spec.sectionsBefore;
        if (airport) layout.airportSectionEntry = out.size();
        out.u32(airport ? airportSectionType : otherSectionType);
        out.u32(airport ? spec.airportSubsectionWord : 1);
        out.u32(1);
        out.u32(subsectionTables + i * subsectionEntrySize);
        out.u32(subsectionEntrySize);
    }
    for (uint32_t i = 0; i < sections; ++i) {
        const bool airport = spec.airportSection && i == spec.sectionsBefore;
        if (airport) layout.subsectionTable = out.size();
        out.u32(0);  // QMID
        out.u32(airport ? static_cast<uint32_t>(spec.airports.size() + spec.recordsBeforeAirports) : 1);
        // Holds for the airport row too, since only sections of sectionBytes each lie ahead of it.
        out.u32(dataStart + i * spec.sectionBytes);
        out.u32(airport ? airportData : spec.sectionBytes);
    }
    // Other sections' data first, the airport records last.
    for (uint32_t i = 0; i < spec.sectionsBefore; ++i) {
        for (uint32_t b = 0; b < spec.sectionBytes; ++b) out.u8(static_cast<uint8_t>(0xA5 ^ b));
    }
    for (uint32_t i = 0; i < spec.recordsBeforeAirports; ++i) {
        out.header(otherRecordId, 8);
        out.zeros(2);
    }
    for (const auto& airport : spec.airports) {
        layout.airportRecords.push_back(out.size());
        // Repeats the order of lf_writeAirport up to the first parking list and must follow any
        // change there. A 4-letter name, two helipads and two 16-byte fillers put the list 68 + 12
        // + 72 + 32 = 184 bytes into the record.
        const std::size_t listAt = out.size() + airportHeadSize + (airport.name.empty() ? 0 : lf_nameSize(airport.name)) +
                                   airport.helipads.size() * helipadSize +
                                   std::size_t{airport.fillerSubrecords} * airport.fillerBytes;
        lf_writeAirport(out, airport);
        if (!airport.parkings.empty() || airport.claimedParkingCount) layout.parkingLists.push_back(listAt);
    }
    image.bytes = std::move(out.bytes);
    return image;
}

void writeBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also sees a failure of the last write.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

BglLayout writeBgl(const std::filesystem::path& path, const BglFileSpec& spec) {
    auto image = makeBgl(spec);
    writeBytes(path, image.bytes);
    return image.layout;
}

// Writes n as three base-36 digits after the Q: 0 gives Q000 and 37 gives Q011. Idents repeat from
// 46656 on, and n must not be negative.
std::string syntheticIdent(int n) {
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string ident = "Q";
    for (int div = 36 * 36; div >= 1; div /= 36) ident += digits[(n / div) % 36];
    return ident;
}

std::vector<std::string> writeBglTree(const std::filesystem::path& root, const BglTreeShape& shape) {
    if (shape.packages < 1 || shape.files < 1 || shape.airportsPerFile < 1) {
        throw std::invalid_argument("packages, files and airports per file must be positive");
    }
    constexpr uint32_t fillerRecordBytes = 400;
    std::vector<std::string> idents;
    int airportNumber = 0;
    for (int file = 0; file < shape.files; ++file) {
        const int package = file % shape.packages;
        const auto folder = root / fmt::format("synthetic-airports-{:03}", package);
        // Files go round the packages in turn, so the first round meets each used package once and
        // writes its manifest then. With fewer files than packages, the later packages get no
        // folder.
        if (file < shape.packages) {
            writeBytes(folder / "manifest.json",
                       [&] {
                           const auto text = fmt::format(
                               "{{\n  \"title\": \"Synthetic airports {0}\",\n  \"manufacturer\": \"\",\n"
                               "  \"creator\": \"Synthetic Scenery {0}\",\n  \"content_type\": \"SCENERY\"\n}}\n",
                               package);
                           return std::vector<char>(text.begin(), text.end());
                       }());
        }
        BglFileSpec spec;
        spec.sectionsBefore = 2;
        spec.sectionBytes = 256;
        for (int a = 0; a < shape.airportsPerFile; ++a, ++airportNumber) {
            BglAirportSpec airport;
            airport.ident = syntheticIdent(airportNumber);
            idents.push_back(airport.ident);
            // Spreads the airports over a grid: 1200 steps of latitude, then half a degree east.
            // Number 1250 lies at -55.0, -169.5.
            airport.latitude = -60.0 + (airportNumber % 1200) * 0.1;
            airport.longitude = -170.0 + (airportNumber / 1200) * 0.5;
            airport.altitudeMm = 1000 * (airportNumber % 900);
            airport.name = fmt::format("Synthetic Field {}", airportNumber);
            // Whole fillers only, the remainder is dropped: 16000 bytes give 40 of them, 1000
            // bytes give 2.
            airport.fillerSubrecords = shape.fillerBytesPerAirport / fillerRecordBytes;
            airport.fillerBytes = fillerRecordBytes;
            for (int p = 0; p < shape.parkingsPerAirport; ++p) {
                BglParking parking;
                parking.number = static_cast<uint32_t>(p + 1);
                parking.type = p % 10 == 9 ? 5 : 8;
                parking.radius = 18.0F + static_cast<float>(p % 5) * 5.0F;
                parking.heading = static_cast<float>((p * 37) % 360);
                // Rows of ten stands: p = 23 is in row 2, column 3, so 0.0008 degrees north and
                // 0.0018 east of the airport.
                parking.latitude = airport.latitude + 0.0004 * (p / 10);
                parking.longitude = airport.longitude + 0.0006 * (p % 10);
                parking.airlineCodes = static_cast<uint32_t>(p % 3);
                airport.parkings.push_back(parking);
            }
            if (a % 4 == 0) airport.helipads.push_back({airport.latitude - 0.003, airport.longitude, 24.0F});
            spec.airports.push_back(std::move(airport));
        }
        writeBgl(folder / "scenery" / "global" / fmt::format("APX{:05}.bgl", file), spec);
    }
    return idents;
}

}  // namespace hmor::tools
