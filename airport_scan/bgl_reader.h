#pragma once
// The reader of the simulator's scenery files (.bgl) as far as the airport scan needs them: the
// file header, the airport section, the airport records with their ident and altitude, and the
// helipads and parking spots of each airport. Every offset and count taken from a file is
// checked against the file and the record that holds it before it is used.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "airports/stands.h"

namespace qdr {

// A file that is cut off or whose records contradict each other.
class BglFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A scenery file as 32-bit little-endian words (a trailing partial word zero-padded). Reads
// outside the data throw BglFormatError.
class BglWords {
public:
    explicit BglWords(std::vector<char> bytes);
    // Nothing when the file cannot be opened or read.
    static std::optional<BglWords> load(const std::filesystem::path& path);

    std::size_t size() const { return bytes_.size() / 4; }
    bool holds(std::size_t index, std::size_t count) const { return index <= size() && count <= size() - index; }
    uint32_t word(std::size_t index) const { return u32(index, 0); }
    float f32(std::size_t index) const;
    uint16_t u16(std::size_t index, std::size_t byteOffset) const;
    uint32_t u32(std::size_t index, std::size_t byteOffset) const;

private:
    BglWords() = default;
    void check(std::size_t index, std::size_t byteOffset, std::size_t width) const;
    std::vector<unsigned char> bytes_;
};

// Whether the ident is one of the airports database's (injected so the reader stands alone).
using AirportCodeTest = std::function<bool(const std::string& ident)>;

// One accepted airport record: its first word, its size in words (inside the file) and ident.
struct BglAirportRecord {
    std::size_t index = 0;
    std::size_t sizeWords = 0;
    std::string ident;
};

// The walk's quick test from the header alone: the file holds a section of type 3.
bool gf_hasAirportSection(const std::filesystem::path& path);

// Calls `onAirport` for every airport record whose ident is supported. A cut-off or
// contradictory airport record throws BglFormatError; the airports handed on before stay.
void gf_walkBglAirports(const BglWords& words, const AirportCodeTest& isSupported,
                        const std::function<void(const BglAirportRecord&)>& onAirport);

struct DecodedIdent {
    std::string ident;
    bool accepted = false;
};
// Unpacks the base-38 ident and checks it (gf_checkSupportedIdent).
DecodedIdent gf_decodeIdent(uint32_t word, const AirportCodeTest& isSupported);

enum class IdentReason { supported = 0, wrongLength = 2, notInDatabase = 3 };
struct IdentCheck {
    std::string ident;
    bool supported = false;
    IdentReason reason = IdentReason::wrongLength;
};
IdentCheck gf_checkSupportedIdent(std::string ident, const AirportCodeTest& isSupported);

// The airport's altitude in feet; 0 (unknown) outside the range real airports lie in.
int32_t gf_readAirportAltitude(const BglWords& words, const BglAirportRecord& record);

// The helipads and parking spots of one airport, in reading order; the helipad counter is one
// above the number of helipads taken.
struct BglStands {
    std::vector<Stand> stands;
    int32_t helipadCounter = 1;
};
BglStands gf_walkAirportSubrecords(const BglWords& words, const BglAirportRecord& record,
                                   const std::filesystem::path& bglPath);

}  // namespace qdr
