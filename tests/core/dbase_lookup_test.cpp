/*
 * Checks the lookups over the in-memory database: size categories, wingspans, registrations,
 * publishers and airport entries. The fixture encrypts the XML fixture into a temporary folder and
 * loads it with gf_readDbaseIn, so the queries start from tables filled by the real reader. Those
 * tables are globals in qdr, and several tests overwrite or extend them directly, so they are
 * cleared both before and after a test.
 */
#include "core/dbase_lookup.h"

#include <gtest/gtest.h>

#include "core/dbase.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using qdr::DbaseInfo;

namespace {

class DbaseLookupTest : public ::testing::Test {
protected:
    // The folder is local to this function: once the tables are filled, the lookups no longer need
    // the file.
    void SetUp() override {
        qdr::gf_clearDbase();
        hmor::test::restartLog();
        TempDir dir;
        qdr::tools::gf_encryptFile(hmor::test::fixturePath("dbase.xml"), dir / "dbase.enc");
        ASSERT_TRUE(qdr::gf_readDbaseIn(dir.path()));
    }
    void TearDown() override { qdr::gf_clearDbase(); }

    // Replaces the records by hand-made ones, sorted by registration as the reader leaves them.
    // The first field after the registration is "A" plus the registration, so a test can tell from
    // `airl` which record was found.
    static void useRecords(std::vector<std::string> regs) {
        std::sort(regs.begin(), regs.end());
        qdr::dbaseRecords.clear();
        for (auto& reg : regs) qdr::dbaseRecords.push_back({reg, "A" + reg, "", "", false});
    }
};

TEST_F(DbaseLookupTest, SizeCategoryAndKnownTypesAndAirlines) {
    const struct {
        const char* type;
        int category;
        bool known;
    } cases[] = {
        {"A320", qdr::acLarge, true},     {"B77W", qdr::acHeavy, true},     {"C25A", qdr::acBuzjets, true},
        {"EC35", qdr::acRotorcraft, true}, {"F16", qdr::acHighPerf, true},  {"C172", qdr::acLight, true},
        {"ZZZZ", qdr::acLight, false},    {"a320", qdr::acLight, false},   {"", qdr::acLight, false},
    };
    // An unknown, lower-case or empty type still gets a category, acLight; only gf_isKnownAcType
    // tells it from a real light type.
    for (const auto& c : cases) {
        EXPECT_EQ(qdr::gf_getSizeCategory(c.type), c.category) << c.type;
        EXPECT_EQ(qdr::gf_isKnownAcType(c.type), c.known) << c.type;
    }
    // With A320 now in both the large and the heavy set, large wins, so the order in which the
    // sets are consulted matters.
    qdr::dbaseTypeSets.heavy.insert("A320");
    EXPECT_EQ(qdr::gf_getSizeCategory("A320"), qdr::acLarge);

    EXPECT_TRUE(qdr::gf_isKnownAirline("DLH"));
    EXPECT_FALSE(qdr::gf_isKnownAirline("dlh"));
    EXPECT_FALSE(qdr::gf_isKnownAirline(""));
}

TEST_F(DbaseLookupTest, WingspanOwnOrCategoryMean) {
    // Spans are half spans in nautical miles: 64.8 m / 2 / 1852 = 0.0175. B789 has none of its own
    // and takes the mean of the heavy types; the unknown ZZZZ counts as light.
    EXPECT_DOUBLE_EQ(qdr::gf_getWingspan("B77W"), 64.8 / 2 / 1852);
    EXPECT_DOUBLE_EQ(qdr::gf_getWingspan("B789"), qdr::categoryHalfSpans[qdr::acHeavy]);
    EXPECT_DOUBLE_EQ(qdr::gf_getWingspan("ZZZZ"), 11.0 / 2 / 1852);
    // A stored 0 is a value of its own and does not fall back to the category mean.
    qdr::wingspanMap["DA40"] = 0.0;
    EXPECT_EQ(qdr::gf_getWingspan("DA40"), 0.0);
}

TEST_F(DbaseLookupTest, RegistrationCandidates) {
    const struct {
        const char* text;
        std::vector<std::string> candidates;
    } cases[] = {
        {"OHLXA", {"OH-LXA", "O-HLXA", "OHLXA"}},
        {"N12345", {"N12345"}},
        {"G-ABCD", {"G-ABCD"}},
        {"ABCD", {"ABCD"}},
        {"", {""}},
    };
    // Five letters without a dash may hide a two-letter or a one-letter prefix, so both splits
    // come before the text itself. A text that already has a dash stays as it is.
    for (const auto& c : cases) EXPECT_EQ(qdr::gf_regCandidates(c.text), c.candidates) << c.text;
}

TEST_F(DbaseLookupTest, FindRecordOfCallsignRegistrationOrTitle) {
    const struct {
        const char* text;
        std::optional<DbaseInfo> info;
    } cases[] = {
        {"DAIBA", DbaseInfo{"DLH", "A319", "DLH", false}},
        {"EIDCL", DbaseInfo{"RYR", "B738", "RYR", false}},
        {"N401FE", DbaseInfo{"FDX", "B763", "FDX", true}},
        {"D-AIBA", DbaseInfo{"DLH", "A319", "DLH", false}},
        {"D-AIB", std::nullopt},
        {"DAIBAX", std::nullopt},
        {"", std::nullopt},
    };
    // DAIBA is found through its second candidate, D-AIBA. One character less or more finds
    // nothing, so a candidate has to equal the whole registration.
    for (const auto& c : cases) EXPECT_EQ(qdr::gf_findDbaseRecord(c.text), c.info) << c.text;
    EXPECT_EQ(qdr::gf_regDbaseField1("LXVCA"), "CLX");
    EXPECT_EQ(qdr::gf_regDbaseField3("PHBVA"), "KLM");
    // Without a record the field lookups return an empty string, not an empty optional.
    EXPECT_EQ(qdr::gf_regDbaseField1("PHBVX"), "");
    EXPECT_EQ(qdr::gf_regDbaseField3(""), "");
}

TEST_F(DbaseLookupTest, CandidatesAreTriedInOrder) {
    // O-HLXA sorts before OH-LXA, yet the latter is found: the order of the candidates decides,
    // not that of the table.
    useRecords({"O-HLXA", "OH-LXA"});
    EXPECT_EQ(qdr::gf_findDbaseRecord("OHLXA")->airl, "AOH-LXA");
    useRecords({"OHLXA", "OHLX"});
    EXPECT_EQ(qdr::gf_findDbaseRecord("OHLXA")->airl, "AOHLXA");
    EXPECT_EQ(qdr::gf_lookupDbaseReg("OHLX")->airl, "AOHLX");
    EXPECT_EQ(qdr::gf_lookupDbaseReg("OHL"), std::nullopt);
}

TEST_F(DbaseLookupTest, ShortRegistrationInsideAText) {
    // The empty registration sorts first and is contained in every text, so it would win each case
    // if it were not passed over.
    useRecords({"", "XY9", "ABC12", "LONGREG1", "ZZ"});
    const struct {
        const char* text;
        std::optional<std::string> reg;
    } cases[] = {
        {"Livery XY9 ABC12", "ABC12"},  // the lowest registration wins, not the first in the text
        {"Livery XY9", "XY9"},
        {"Livery LONGREG1", std::nullopt},  // six or more characters never count
        {"nothing here", std::nullopt},    // and a record without a registration neither
    };
    for (const auto& c : cases) EXPECT_EQ(qdr::gf_findRegInText(c.text), c.reg) << c.text;
}

TEST_F(DbaseLookupTest, PublishersOfScenePaths) {
    EXPECT_TRUE(qdr::gf_pathContainsNoCase("/any/path", ""));
    EXPECT_TRUE(qdr::gf_pathContainsNoCase("/Community/FlyTampa-Boston", "flytampa-boston"));
    EXPECT_FALSE(qdr::gf_pathContainsNoCase("/Community/FlyTampa", "flytampa-boston"));

    const struct {
        const char* path;
        std::optional<std::string> publisher;
    } cases[] = {
        {"/Community/flytampa-boston", "FlyTampa"},
        {"/Community/AEROSOFT-EDDF", "Aerosoft"},
        {"/Community/inibuilds-airport-kjfk", "iniBuilds"},
        {"/Community/orbx-eggw", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qdr::gf_findPublisherInPath(c.path), c.publisher) << c.path;

    // An empty name is contained in every path, as the first check shows. Put in front, this
    // publisher would hide the others if the search did not skip empty names.
    qdr::dbasePublishers.insert(qdr::dbasePublishers.begin(), {"Nobody", ""});
    EXPECT_EQ(qdr::gf_findPublisherInPath("/Community/orbx-eggw"), std::nullopt);
    EXPECT_EQ(qdr::gf_findPublisherInPath("/Community/flytampa-boston"), "FlyTampa");
    qdr::dbasePublishers.erase(qdr::dbasePublishers.begin());
}

TEST_F(DbaseLookupTest, PrefixAndNumberOfAirportEntries) {
    const struct {
        const char* text;
        bool match;
        int number;
        bool warning;
    } cases[] = {
        {"EDDF12", true, 12, false},
        {"EDDF7x", true, 7, false},
        {"EDDF", true, -1, true},
        {"EDDFx", true, -1, true},
        {"EDDM", false, -1, false},
    };
    for (const auto& c : cases) {
        // A fresh log for each case keeps an earlier warning from counting for a later one.
        hmor::test::restartLog();
        int number = -1;
        // The context refers to `number`, so the call writes its result there. The prefix alone
        // decides the match: EDDF7x gives 7, while EDDFx matches, leaves -1 and logs the warning.
        qdr::PrefixNumberContext context{"thirdparty", "EDDF", number};
        EXPECT_EQ(qdr::gf_hasPrefixAndNumber(context, c.text), c.match) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        const auto warning = std::string("==> thirdparty EDDF ") + c.text + " invalid number\n";
        EXPECT_EQ(hmor::test::logText().find(warning) != std::string::npos, c.warning) << c.text;
    }
}

}  // namespace
