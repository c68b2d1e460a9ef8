/*
 * Feeds scenery images built in memory to the BGL reader and checks which airports and stands come
 * out, and what is reported. A spec is turned into bytes, some tests then damage those bytes at
 * known offsets, and readBytes walks them and gathers airports, messages and a refusal in one
 * ReadResult. Messages for the scan log sit in a shared queue that gf_takeScanMessages empties,
 * while other warnings go to the program log; both are cleared before a test, so neither carries
 * over. A refusal does not discard the airports read before it.
 */
#include "airport_scan/bgl_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "airport_scan/scan_messages.h"
#include "tests/support/test_env.h"
#include "tools/bgl_builder.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::TempDir;
using hmor::tools::BglAirportSpec;
using hmor::tools::BglFileSpec;
using hmor::tools::BglHelipad;
using hmor::tools::BglParking;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// The whole airport database as far as these tests go: a four-letter code outside it, such as
// ZZZZ, counts as unknown.
const std::set<std::string> databaseCodes = {"EGLL", "EHAM", "KJFK", "K2B7"};
bool inDatabase(const std::string& ident) { return databaseCodes.count(ident) != 0; }

// The altitude is in feet, although the file stores millimetres.
struct ReadAirport {
    std::string ident;
    int32_t altitude = 0;
    qdr::BglStands stands;
};

struct ReadResult {
    std::vector<ReadAirport> airports;
    std::vector<std::string> messages;
    bool refused = false;
};

ReadResult readBytes(std::vector<char> bytes) {
    // Drops messages left by an earlier read, so that the result holds those of this read alone.
    qdr::gf_takeScanMessages();
    ReadResult result;
    const qdr::BglWords words(std::move(bytes));
    try {
        qdr::gf_walkBglAirports(words, inDatabase, [&](const qdr::BglAirportRecord& record) {
            // Altitude and stands are read before push_back runs. If either read throws, the
            // airport is not added at all, so a result never holds a half-read one.
            result.airports.push_back({record.ident, qdr::gf_readAirportAltitude(words, record),
                                       qdr::gf_walkAirportSubrecords(words, record, "scenery/APX1.bgl")});
        });
    } catch (const qdr::BglFormatError&) {
        // The exception ends the walk, but airports handed over earlier stay in the result.
        result.refused = true;
    }
    result.messages = qdr::gf_takeScanMessages();
    return result;
}

ReadResult readSpec(const BglFileSpec& spec) { return readBytes(hmor::tools::makeBgl(spec).bytes); }

// An airport left at its defaults has the ident EGLL, which the expected messages of several tests
// rely on.
BglFileSpec oneAirport(BglAirportSpec airport = {}) {
    BglFileSpec spec;
    spec.airports.push_back(std::move(airport));
    return spec;
}

// The default radius of 20 m lies well inside the accepted range, and the default name code gives
// names such as g1 for number 1.
BglParking gate(uint32_t number, float radius = 20.0F) {
    BglParking parking;
    parking.number = number;
    parking.radius = radius;
    return parking;
}

std::vector<std::string> names(const ReadAirport& airport) {
    std::vector<std::string> result;
    for (const auto& stand : airport.stands.stands) result.push_back(stand.name);
    return result;
}

class BglReader : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and the message queue are shared by the whole program, so both start empty in
        // each test.
        hmor::test::restartLog();
        qdr::gf_takeScanMessages();
    }
};

TEST_F(BglReader, HeaderSectionAndSubsectionRejections) {
    // shape changes the spec before the image is built, damage changes the finished bytes. Either
    // may be empty and is then not called. The two results can differ: an image with a wrong
    // header size passes the quick test, yet the walk finds no airport in it.
    struct Case {
        const char* what;
        std::function<void(BglFileSpec&)> shape;
        std::function<void(std::vector<char>&)> damage;
        std::size_t airports;
        bool quickTest;
    };
    const std::vector<Case> cases = {
        {"valid", {}, {}, 1, true},
        {"after two other sections", [](BglFileSpec& s) { s.sectionsBefore = 2; }, {}, 1, true},
        {"header size not 56", {}, [](std::vector<char>& b) { hmor::tools::putU32(b, 4, 0x40); }, 0, true},
        {"no sections", {}, [](std::vector<char>& b) { hmor::tools::putU32(b, 20, 0); }, 0, false},
        {"more sections than fit", {}, [](std::vector<char>& b) { hmor::tools::putU32(b, 20, 100000); }, 0, false},
        {"no airport section", [](BglFileSpec& s) { s.airportSection = false, s.sectionsBefore = 1; }, {}, 0, false},
        {"20-byte subsections", [](BglFileSpec& s) { s.airportSubsectionWord = 0x10001; }, {}, 0, true},
        {"subsection table outside the file", {}, [](std::vector<char>& b) { hmor::tools::putU32(b, 56 + 12, 0xFFFFFF00); }, 0, true},
        {"header only", {}, [](std::vector<char>& b) { b.resize(56); }, 0, false},
        {"shorter than a header", {}, [](std::vector<char>& b) { b.resize(30); }, 0, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BglFileSpec spec = oneAirport();
        if (c.shape) c.shape(spec);
        auto bytes = hmor::tools::makeBgl(spec).bytes;
        if (c.damage) c.damage(bytes);
        // The quick test opens a file, while the walk takes bytes from memory, so the same image
        // is supplied in both forms.
        hmor::tools::writeBytes(dir / "f.bgl", bytes);
        EXPECT_EQ(qdr::gf_hasAirportSection(dir / "f.bgl"), c.quickTest);
        hmor::test::restartLog();
        const auto result = readBytes(bytes);
        EXPECT_EQ(result.airports.size(), c.airports);
        // Images of this kind count as files without airports: no refusal, no message and no error
        // in the log, even when they are cut short.
        EXPECT_FALSE(result.refused);
        EXPECT_THAT(result.messages, IsEmpty());
        EXPECT_THAT(logText(), testing::Not(HasSubstr("==>")));
    }
    // A file that cannot be opened answers false instead of throwing.
    EXPECT_FALSE(qdr::gf_hasAirportSection(dir / "missing.bgl"));
}

TEST_F(BglReader, Idents) {
    using hmor::tools::packIdent;
    struct Case {
        uint32_t word;
        std::string ident;
        bool accepted;
        bool reported;
    };
    // A word holds base-38 digits above five low bits. For "A A" the digits 12, 0, 12 make (12 *
    // 38 + 0) * 38 + 12 = 17340, shifted left by five. Decoding takes remainders by 38 from the
    // end: 12 is A, 0 a blank, 12 is A again.
    const std::vector<Case> cases = {
        {packIdent("EGLL"), "EGLL", true, false},
        {packIdent("K2B7"), "K2B7", true, false},        // digits are ident characters
        {packIdent("LHR"), "LHR", false, false},         // three letters: no airport of the service
        {packIdent("EGLLX"), "EGLLX", false, false},
        {packIdent("ZZZZ"), "ZZZZ", false, true},        // four letters the database does not hold
        {((12u * 38 + 0) * 38 + 12) << 5, "A A", false, false},   // digit value 0
        {((12u * 38 + 1) * 38 + 12) << 5, "A?A", false, false},   // digit value 1
        {0, " ", false, false},
        {packIdent("EGLL") | 0x1F, "EGLL", true, false},  // the low five bits are not part of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ident);
        const auto decoded = qdr::gf_decodeIdent(c.word, inDatabase);
        EXPECT_EQ(decoded.ident, c.ident);
        EXPECT_EQ(decoded.accepted, c.accepted);
        const auto messages = qdr::gf_takeScanMessages();
        // An unknown code is reported when it has the four-character form of an airport. Codes of
        // another length or with odd characters are dropped without a message.
        if (c.reported) {
            EXPECT_THAT(messages, ElementsAre(c.ident + " is not an airport supported by RealTraffic "));
        } else {
            EXPECT_THAT(messages, IsEmpty());
        }
    }
    // Typed idents are turned to upper case before the check, and the upper-case form comes back
    // even when the ident is rejected, as with lhr.
    const auto check = qdr::gf_checkSupportedIdent("eham", inDatabase);
    EXPECT_EQ(check.ident, "EHAM");
    EXPECT_EQ(check.reason, qdr::IdentReason::supported);
    EXPECT_EQ(qdr::gf_checkSupportedIdent("lhr", inDatabase).ident, "LHR");
    EXPECT_EQ(qdr::gf_checkSupportedIdent("lhr", inDatabase).reason, qdr::IdentReason::wrongLength);

    // Through the walk: only the supported airports are handed on.
    BglFileSpec spec;
    for (const char* ident : {"EGLL", "LHR", "ZZZZ", "EHAM"}) {
        BglAirportSpec airport;
        airport.ident = ident;
        spec.airports.push_back(airport);
    }
    const auto result = readSpec(spec);
    ASSERT_EQ(result.airports.size(), 2U);
    EXPECT_EQ(result.airports[0].ident, "EGLL");
    EXPECT_EQ(result.airports[1].ident, "EHAM");
}

TEST_F(BglReader, AltitudesInTheRangeOfRealAirports) {
    // One foot is 304.8 mm. -3000 / 304.8 = -9.84 gives -10, so the fraction is not simply cut
    // off. The limits -1500 and 15000 ft are themselves valid; beyond them the altitude becomes 0
    // and the airport is still kept.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {-3000, -10},       {-10000, -33},     {3048000, 10000}, {3048400, 10001},  {-457200, -1500},
        {-460000, 0},       {4572000, 15000},  {4573000, 0},     {INT32_MIN, 0},    {INT32_MAX, 0},
        {25000, 82},
    };
    for (const auto& [millimetres, feet] : cases) {
        SCOPED_TRACE(millimetres);
        BglAirportSpec airport;
        airport.altitudeMm = millimetres;
        const auto result = readSpec(oneAirport(airport));
        ASSERT_EQ(result.airports.size(), 1U);
        EXPECT_EQ(result.airports[0].altitude, feet);
    }
}

TEST_F(BglReader, ParkingRadiusHeadingTypeAndNameRules) {
    BglAirportSpec airport;
    const auto add = [&](uint32_t code, uint32_t number, uint32_t type, float radius, float heading) {
        BglParking parking = gate(number, radius);
        parking.nameCode = code;
        parking.type = type;
        parking.heading = heading;
        // Shifts each stand by its place in the list, so that no two share a position. The fourth
        // entry, g4, gets -0.45 + 3 * 0.001 = -0.447, which is checked below.
        parking.longitude = -0.45 + 0.001 * static_cast<double>(airport.parkings.size());
        airport.parkings.push_back(parking);
    };
    add(10, 1, 8, 1.0F, 90.0F);    // radius at the lower bound: skipped
    add(10, 2, 8, 200.0F, 90.0F);  // at the upper bound: skipped
    add(10, 3, 0, 1.0F, 90.0F);    // the radius is checked before the type: reported too
    add(10, 4, 8, 1.1F, 0.0F);     // kept; heading 0 means north
    add(10, 5, 8, 20.0F, 360.0F);
    add(13, 5, 5, 30.0F, 90.0F);   // B5, cargo (and a ramp type)
    add(0, 7, 14, 30.0F, 90.0F);   // 7, ramp
    add(3, 1, 2, 30.0F, 90.0F);    // np1
    add(40, 9, 8, 30.0F, 90.0F);   // no prefix above Z
    add(10, 6, 12, 30.0F, 90.0F);  // types 0, 12 and 13 are no stands: dropped silently
    add(10, 8, 13, 30.0F, 90.0F);
    add(10, 9, 0, 30.0F, 90.0F);
    // Ordered comparisons with NaN are false, so a test that asks only whether the radius is too
    // small or too large would let it through.
    add(10, 10, 8, std::nanf(""), 90.0F);  // a damaged radius is no radius
    add(10, 11, 8, 20.0F, std::nanf(""));  // nor is a damaged heading
    // Added without the helper, which would overwrite the longitude. A position this close to 0, 0
    // is taken as missing.
    auto zero = gate(12);
    zero.latitude = 0.00005;
    zero.longitude = 0.00005;
    airport.parkings.push_back(zero);

    const auto result = readSpec(oneAirport(airport));
    ASSERT_EQ(result.airports.size(), 1U);
    const auto& read = result.airports[0];
    EXPECT_THAT(names(read), ElementsAre("g4", "g5", "B5", "7", "np1", "9"));
    const auto& stands = read.stands.stands;
    // North is stored as a full turn: heading 0 becomes 2 pi, the same value that 360 degrees
    // gives on the second stand.
    EXPECT_DOUBLE_EQ(stands[0].heading, 2.0 * std::numbers::pi);
    // Radii are converted from metres to nautical miles of 1852 m.
    EXPECT_NEAR(stands[0].radius, 1.1 / 1852.0, 1e-9);
    EXPECT_DOUBLE_EQ(stands[1].heading, 360.0 * std::numbers::pi / 180.0);
    EXPECT_TRUE(stands[2].cargo);
    EXPECT_TRUE(stands[2].ramp);
    EXPECT_FALSE(stands[1].cargo);
    EXPECT_FALSE(stands[1].ramp);
    EXPECT_TRUE(stands[3].ramp);
    EXPECT_FALSE(stands[3].heli);
    EXPECT_NEAR(stands[0].latitude, 51.47, 1e-6);
    EXPECT_NEAR(stands[0].longitude, -0.447, 1e-6);
    // The messages come in file order. The third entry has both a bad radius and a type that is no
    // stand, and its message shows that the radius is looked at first.
    EXPECT_THAT(result.messages,
                ElementsAre("Skipped position with radius 1.0 m in scenery/APX1.bgl",
                            "Skipped position with radius 200.0 m in scenery/APX1.bgl",
                            "Skipped position with radius 1.0 m in scenery/APX1.bgl",
                            "Skipped position with radius NAN m in scenery/APX1.bgl",
                            "Skipped position g11 with heading nan in scenery/APX1.bgl",
                            "LatLon 0.000050,0.000050 invalid (skipped)"));
}

TEST_F(BglReader, DuplicateNamesGetSuffixesUpToJ) {
    BglAirportSpec airport;
    for (int i = 0; i < 12; ++i) {
        auto parking = gate(12);
        parking.longitude = -0.45 + 0.001 * i;
        airport.parkings.push_back(parking);
    }
    const auto result = readSpec(oneAirport(airport));
    ASSERT_EQ(result.airports.size(), 1U);
    // Twelve equal names: the first stays plain, ten more take the suffixes a to j, and the
    // twelfth is dropped with one warning.
    EXPECT_THAT(names(result.airports[0]), ElementsAre("g12", "g12a", "g12b", "g12c", "g12d", "g12e", "g12f", "g12g",
                                                       "g12h", "g12i", "g12j"));
    EXPECT_THAT(result.messages,
                ElementsAre("===> Warning: more than 10 duplicate IDs g12 in scenery/APX1.bgl"));
}

TEST_F(BglReader, Helipads) {
    BglAirportSpec airport;
    // The second pad repeats the position of the first, and the fourth has a latitude beyond -90.
    // Both are skipped, which leaves two.
    airport.helipads = {{51.47, -0.45, 30.0F}, {51.47, -0.45, 30.0F}, {51.48, -0.45, 10.0F}, {-95.0, 0.0, 10.0F}};
    airport.parkings = {gate(1)};
    const auto result = readSpec(oneAirport(airport));
    ASSERT_EQ(result.airports.size(), 1U);
    const auto& read = result.airports[0];
    EXPECT_THAT(names(read), ElementsAre("helipad1", "helipad2", "g1"));
    // The counter holds the number the next pad would get. Skipped pads use up none, so two kept
    // pads leave it at 3.
    EXPECT_EQ(read.stands.helipadCounter, 3);
    const auto& first = read.stands.stands[0];
    EXPECT_TRUE(first.heli);
    EXPECT_FALSE(first.cargo || first.ramp);
    EXPECT_EQ(first.heading, 0.0);
    // The file gives a pad's full width, so 30 m becomes a radius of 15 m.
    EXPECT_NEAR(first.radius, 15.0 / 1852.0, 1e-9);
    EXPECT_NEAR(read.stands.stands[1].latitude, 51.48, 1e-6);
    EXPECT_THAT(result.messages, ElementsAre("double helipad EGLL (skipped) 51.470000,-0.450000",
                                             HasSubstr("lat/lon helipad incorrect (skipped): ")));
}

TEST_F(BglReader, OnlyTheFirstParkingListIsRead) {
    BglAirportSpec airport;
    airport.name = "Heathrow";
    // Sub-records ahead of the parking list have to be stepped over by their size before the list
    // is found.
    airport.fillerSubrecords = 3;
    airport.parkings = {gate(1), gate(2)};
    airport.secondParkingList = {gate(3)};
    const auto result = readSpec(oneAirport(airport));
    ASSERT_EQ(result.airports.size(), 1U);
    EXPECT_THAT(names(result.airports[0]), ElementsAre("g1", "g2"));
}

TEST_F(BglReader, ParkingEntriesEndWithTheirList) {
    // The list claims five entries but holds three; the airport record goes on after it.
    BglAirportSpec airport;
    airport.parkings = {gate(1), gate(2), gate(3)};
    airport.claimedParkingCount = 5;
    // Lies behind the short list, so a reader that trusted the claimed five entries would run on
    // into this data.
    airport.secondParkingList = {gate(4), gate(5)};
    auto result = readSpec(oneAirport(airport));
    ASSERT_EQ(result.airports.size(), 1U);
    EXPECT_THAT(names(result.airports[0]), ElementsAre("g1", "g2", "g3"));
    EXPECT_THAT(result.messages, ElementsAre("===> Warning: the parking list of EGLL claims 5 positions, 3 fit in its "
                                             "record, in scenery/APX1.bgl"));

    // The last entry claims more airline codes than its list holds.
    BglAirportSpec codes;
    codes.parkings = {gate(1), gate(2)};
    auto image = hmor::tools::makeBgl(oneAirport(codes));
    // Skips the list's 8-byte head and the first entry, which takes 56 bytes without airline
    // codes.
    const std::size_t second = image.layout.parkingLists[0] + 8 + 56;
    // Rebuilds the entry's first word: name code 10, type 8 from bit 8, number 2 from bit 12 and
    // the count of airline codes, 3, from bit 24. The codes do not fit in the list, so the entry
    // as a whole is left out.
    hmor::tools::putU32(image.bytes, second, 10 | (8u << 8) | (2u << 12) | (3u << 24));
    result = readBytes(image.bytes);
    ASSERT_EQ(result.airports.size(), 1U);
    EXPECT_THAT(names(result.airports[0]), ElementsAre("g1"));
    EXPECT_THAT(result.messages, ElementsAre(HasSubstr("claims 2 positions, 1 fit")));

    // A list whose size runs past its airport record ends with the airport record.
    auto over = hmor::tools::makeBgl(oneAirport(codes));
    // In a list's head the size stands at offset 2 and the number of entries at offset 6. Both are
    // raised, so the airport record's own end has to stop the reading.
    hmor::tools::putU32(over.bytes, over.layout.parkingLists[0] + 2, 100000);
    hmor::tools::putU16(over.bytes, over.layout.parkingLists[0] + 6, 9);
    result = readBytes(over.bytes);
    ASSERT_EQ(result.airports.size(), 1U);
    EXPECT_THAT(names(result.airports[0]), ElementsAre("g1", "g2"));
    EXPECT_THAT(result.messages, ElementsAre(HasSubstr("claims 9 positions, 2 fit")));
}

TEST_F(BglReader, TruncatedFileKeepsTheAirportsReadBeforeIt) {
    BglFileSpec spec;
    for (const char* ident : {"EGLL", "EHAM", "KJFK"}) {
        BglAirportSpec airport;
        airport.ident = ident;
        airport.parkings = {gate(1), gate(2)};
        spec.airports.push_back(airport);
    }
    const auto image = hmor::tools::makeBgl(spec);
    // Every cut inside the second airport: the first is read, the file is refused from there.
    for (std::size_t cut = image.layout.airportRecords[1] + 1; cut < image.layout.airportRecords[2]; cut += 7) {
        SCOPED_TRACE(cut);
        auto bytes = image.bytes;
        bytes.resize(cut);
        const auto result = readBytes(bytes);
        EXPECT_TRUE(result.refused);
        // EHAM stays out however much of its record is left, and the walk does not go on behind
        // it.
        ASSERT_EQ(result.airports.size(), 1U);
        EXPECT_EQ(result.airports[0].ident, "EGLL");
    }
}

TEST_F(BglReader, LoopCapsAndZeroSizes) {
    // 9001 records ahead of the airport: the section walk gives up with its cap message.
    BglFileSpec many = oneAirport();
    // The airport comes after these records, out of reach once the walk has given up.
    many.recordsBeforeAirports = 9001;
    auto result = readSpec(many);
    EXPECT_THAT(result.airports, IsEmpty());
    auto log = logText();
    EXPECT_THAT(log, HasSubstr("==> Error: Maximum loop iterations reached (2) \u2014 possible corrupt BGL or malformed input."));
    // 0x97 is the long dash in Windows-1252. The log has to hold the dash as UTF-8, which does not
    // contain that byte.
    EXPECT_EQ(log.find('\x97'), std::string::npos);

    // 9000 are walked.
    many.recordsBeforeAirports = 8999;
    EXPECT_EQ(readSpec(many).airports.size(), 1U);

    // 9001 sub-records ahead of the parking list.
    hmor::test::restartLog();
    BglAirportSpec filled;
    filled.fillerSubrecords = 9001;
    filled.fillerBytes = 8;
    filled.parkings = {gate(1)};
    result = readSpec(oneAirport(filled));
    ASSERT_EQ(result.airports.size(), 1U);
    // The cap ends the walk through this airport's sub-records, not the airport itself: it is
    // still handed over, with no stands.
    EXPECT_THAT(result.airports[0].stands.stands, IsEmpty());
    EXPECT_THAT(logText(), HasSubstr("==> Error: Maximum loop iterations reached (1) \u2014 possible corrupt SIA or malformed input"));

    // An airport record of size 0 ends its section with the o2 warning.
    hmor::test::restartLog();
    BglFileSpec zero;
    zero.airports = {BglAirportSpec{}, BglAirportSpec{}};
    // The size leads to the next record, so with 0 the second airport cannot be reached, and the
    // first is not handed over either.
    zero.airports[0].recordSize = 0;
    result = readSpec(zero);
    EXPECT_THAT(result.airports, IsEmpty());
    EXPECT_THAT(logText(), HasSubstr("==>    Warning: decodeSizeAtBoundary returned 0 at o2 = "));

    // A sub-record of size 0 ends the airport's walk; what was read stays.
    hmor::test::restartLog();
    BglAirportSpec sub;
    sub.helipads = {{51.47, -0.45, 30.0F}};
    sub.parkings = {gate(1)};
    auto image = hmor::tools::makeBgl(oneAirport(sub));
    // Clears the size of the parking list. The helipad comes before it in the record, so it has
    // been read by then.
    hmor::tools::putU32(image.bytes, image.layout.parkingLists[0] + 2, 0);
    result = readBytes(image.bytes);
    ASSERT_EQ(result.airports.size(), 1U);
    EXPECT_THAT(names(result.airports[0]), ElementsAre("helipad1"));
    EXPECT_THAT(logText(), HasSubstr("   Warning: decodeSizeAtBoundary returned 0 at o3 = "));
}

}  // namespace
