/*
 * Checks how the airport table is filled from an encrypted XML database, how it is looked up and
 * how failures show. The fixture tests write input/airports.enc, call gf_readAirports and then
 * look at the global airportTable, the log and whether the decrypted input/airports.xml is gone.
 * Table and folder are shared, and the paths hang on the working directory, so two processes must
 * not run these tests in the same folder at once.
 */
#include "airports/airports_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"

namespace {

namespace fs = std::filesystem;
using hmor::test::logText;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const fs::path encrypted = fs::path("input") / "airports.enc";
const fs::path decrypted = fs::path("input") / "airports.xml";

class AirportsDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A database once read is not read again, so a table left by an earlier test in the same
        // process could hide the file this test writes.
        qdr::gf_clearAirports();
        fs::remove_all("input");
        fs::create_directories("input");
        hmor::test::restartLog();
    }
    void TearDown() override {
        qdr::gf_clearAirports();
        fs::remove_all("input");
    }
    static void encryptText(const std::string& xml) {
        hmor::test::writeFile(encrypted, qdr::tools::gf_encryptBytes(xml));
    }
    static void encryptFixture() { qdr::tools::gf_encryptFile(hmor::test::fixturePath("airports.xml"), encrypted); }
    // Keeps the order of the table, so comparing the result with a list checks the order of the
    // airports as well.
    static std::vector<std::string> codes() {
        std::vector<std::string> all;
        for (const auto& airport : qdr::airportTable) all.push_back(airport.code);
        return all;
    }
};

TEST_F(AirportsDbTest, ReadsKeepsAndSkipsOnce) {
    encryptFixture();
    ASSERT_TRUE(qdr::gf_readAirports());
    EXPECT_EQ(codes(), (std::vector<std::string>{"EDDF", "EDDM", "EHAM", "ZZZZ"}));
    EXPECT_FALSE(fs::exists(decrypted));

    // For a code that is not in the table both functions are expected to give false, not an error.
    struct Case {
        const char* code;
        bool supported;
        bool stands;
    };
    const Case cases[] = {
        {"EHAM", true, true},   {"EDDF", true, false},   // no "stands": kept with 0
        {"ZZZZ", true, false},  {"LFPG", false, false},  // no "iata": skipped
        {"EGLL", false, false}, {"KJFK", false, false},  // no "lon", no "alt"
        {"eham", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(qdr::gf_isSupportedAirport(c.code), c.supported);
        EXPECT_EQ(qdr::gf_hasAirportStands(c.code), c.stands);
    }
    const auto* eham = qdr::gf_findAirport("EHAM");
    ASSERT_NE(eham, nullptr);
    EXPECT_EQ(eham->alt, -11.0);
    // Compared without tolerance: a value that passed through a float on its way would no longer
    // equal the double 4.7639.
    EXPECT_EQ(eham->lon, 4.7639);
    EXPECT_EQ(eham->stands, 2);
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> Missing stands for airport 'EDDF'"));
    EXPECT_THAT(log, HasSubstr("==> Missing IATA for airport 'LFPG'"));
    EXPECT_THAT(log, HasSubstr("==> Missing latLons for airport 'EGLL'"));
    EXPECT_THAT(log, HasSubstr("==> Missing alt for airport 'KJFK'"));
    EXPECT_THAT(log, HasSubstr("4 airports read"));

    // Once read, the database is not read again.
    fs::remove(encrypted);
    // Both files are gone by now, so true can come only from the table already in memory.
    EXPECT_TRUE(qdr::gf_readAirports());
    EXPECT_EQ(qdr::airportTable.size(), 4u);
}

TEST_F(AirportsDbTest, FailuresAreError88AndLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::string encryptedBytes;
        const char* message;
    };
    // The cases fail at successive stages: the first decrypts and parses but lacks the element,
    // the second decrypts to XML that is not closed, the third does not decrypt.
    const Case cases[] = {
        {"no airports element", qdr::tools::gf_encryptBytes("<root><meta/></root>"),
         "88: Missing <airports> root in: "},
        {"not XML", qdr::tools::gf_encryptBytes("<root><airports>"), "88: input/airports.xml not loaded: "},
        {"not decryptable", "not an encrypted file at all", "88: input/airports.enc could not be decrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain database left behind by a crash is never read in place of the real one.
        hmor::test::writeFile(decrypted, R"(<root><airports><airport code="OLD1" iata="" lat="1" lon="1" alt="0"/>)"
                                         R"(</airports></root>)");
        hmor::test::writeFile(encrypted, c.encryptedBytes);
        // The message is needed as well as the type, hence the catch; ADD_FAILURE covers a call
        // that returns without throwing.
        try {
            qdr::gf_readAirports();
            ADD_FAILURE() << "no error";
        } catch (const qdr::UserErrorException& e) {
            EXPECT_THAT(hmor::test::genericSeparators(e.what()), StartsWith(c.message));
        }
        EXPECT_TRUE(qdr::airportTable.empty());
        EXPECT_FALSE(qdr::gf_isSupportedAirport("OLD1"));
        EXPECT_FALSE(fs::exists(decrypted));
    }
    // A later call reads the database afresh, once.
    encryptFixture();
    // The failed reads must not count as "already read", otherwise this call would leave the table
    // empty.
    EXPECT_TRUE(qdr::gf_readAirports());
    EXPECT_EQ(qdr::airportTable.size(), 4u);
}

TEST_F(AirportsDbTest, DatabaseWithoutUsableAirportsReadsFalse) {
    // The airports element exists but its one airport has no lon, so it is skipped: an empty
    // result gives false where a missing element throws.
    encryptText(R"(<root><airports><airport code="X1" lat="1"/></airports></root>)");
    EXPECT_FALSE(qdr::gf_readAirports());
}

TEST(AirportsDb, Labels) {
    // An empty second text drops the parentheses and an empty first one turns into "?", so two
    // empty texts still give a visible label.
    EXPECT_EQ(qdr::gf_airportLabel({"EHAM", "AMS"}), "EHAM (AMS)");
    EXPECT_EQ(qdr::gf_airportLabel({"EHAM", ""}), "EHAM");
    EXPECT_EQ(qdr::gf_airportLabel({"", ""}), "?");
    EXPECT_EQ(qdr::gf_airportLabel({"", "AMS"}), "? (AMS)");
}

}  // namespace
