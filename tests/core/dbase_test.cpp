/*
 * Feeds encrypted XML to the database reader and checks the global tables it fills, the lines it
 * logs and the ways it fails. A document goes into the test's own folder as dbase.enc;
 * gf_readDbaseIn decrypts it to dbase.xml beside it, parses that and removes the plain file again.
 * A missing or empty required section ends in an exception, whereas a faulty wingspan or fix is
 * logged and skipped. The tables outlive a reading, so they are cleared around each test.
 */
#include "core/dbase.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

// The reader turns spans in metres into half spans in nautical miles, of 1852 m each.
constexpr double nmPerMetre = 1.0 / 1852.0;

// The smallest document the reader accepts: one entry in each of the ten required sections.
// %EXTRA% marks the place where a test adds optional sections.
constexpr const char* requiredOnly = R"(<root>
  <aircrafts><aircraft types="A320,B77W,C172"/></aircrafts>
  <high_performance><hpf types="F16"/></high_performance>
  <heavy><hvy types="B77W"/></heavy>
  <large><lar types="A320"/></large>
  <buzjet><bzj types="C25A"/></buzjet>
  <rotorcraft><rot types="EC35"/></rotorcraft>
  <cargo_types><cargo_type types="B77W"/></cargo_types>
  <ICAO_airlines><ICAO codes="DLH"/></ICAO_airlines>
  <cargo_operators><ICAO codes="FDX"/></cargo_operators>
  <simaddons20><simaddon20 arpts="EDDF"/></simaddons20>
  %EXTRA%
</root>)";

// Replaces the first occurrence. `from` has to occur in the text: otherwise find returns npos and
// replace throws std::out_of_range.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

std::string requiredOnlyWith(std::string_view extra) { return replaced(requiredOnly, "%EXTRA%", extra); }

// Removes the section through the parser, so the rest stays well-formed XML and only the missing
// section can make the reading fail. The check on remove_child catches a section name that the
// fixture does not have.
std::string fixtureWithout(const char* section) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(hmor::test::fixturePath("dbase.xml").c_str()));
    EXPECT_TRUE(document.child("root").remove_child(section)) << section;
    std::ostringstream out;
    document.save(out);
    return out.str();
}

class DbaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        qdr::gf_clearDbase();
        hmor::test::restartLog();
    }
    void TearDown() override { qdr::gf_clearDbase(); }

    // Returns what the reader returns and lets its exceptions through.
    bool read(std::string_view xml) {
        writeFile(dir / "dbase.enc", qdr::tools::gf_encryptBytes(xml));
        return qdr::gf_readDbaseIn(dir.path());
    }
    // Gives the message of the exception. "no error" means only that nothing was thrown, so it
    // also stands for a reading that returned false.
    std::string readError(std::string_view xml) {
        try {
            read(xml);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    bool logHas(std::string_view text) { return hmor::test::logText().find(text) != std::string::npos; }

    TempDir dir;
};

TEST_F(DbaseTest, ReadsEveryTableOfTheFixture) {
    ASSERT_TRUE(read(hmor::test::readFile(hmor::test::fixturePath("dbase.xml"))));
    const auto& sets = qdr::dbaseTypeSets;
    EXPECT_EQ(sets.aircrafts.size(), 40u);
    EXPECT_TRUE(sets.aircrafts.contains("B38M"));
    EXPECT_EQ(sets.large.size(), 14u);
    EXPECT_EQ(sets.heavy.size(), 11u);
    EXPECT_EQ(sets.buzjet, (qdr::TextSet{"C25A", "C56X", "CL60", "GLF5"}));
    EXPECT_EQ(sets.highPerformance, (qdr::TextSet{"EUFI", "F16"}));
    EXPECT_EQ(sets.rotorcraft.size(), 4u);
    EXPECT_EQ(sets.cargoTypes.size(), 4u);
    EXPECT_EQ(sets.icaoAirlines.size(), 14u);
    EXPECT_EQ(sets.cargoOperators, (qdr::TextSet{"CLX", "FDX", "GEC", "UPS"}));

    ASSERT_EQ(qdr::similarTypeGroups.size(), 4u);
    EXPECT_EQ(qdr::similarTypeGroups[0], (std::vector<std::string>{"A320", "B737", "B738"}));
    ASSERT_EQ(qdr::dbasePublishers.size(), 3u);
    EXPECT_EQ(qdr::dbasePublishers[1], (std::vector<std::string>{"FlyTampa", "flytampa"}));

    EXPECT_EQ(qdr::wingspanMap.size(), 8u);
    // 35.8 m becomes 35.8 * 0.5 / 1852 = 0.00967 nautical miles.
    EXPECT_DOUBLE_EQ(qdr::wingspanMap.at("A320"), 35.8 * 0.5 * nmPerMetre);
    EXPECT_DOUBLE_EQ(qdr::maxHalfSpan, 79.75 * 0.5 * nmPerMetre);
    EXPECT_DOUBLE_EQ(qdr::categoryHalfSpans[2], 35.8 * 0.5 * nmPerMetre);
    // The heavy mean counts only types with a wingspan of their own: two of the eleven, so (64.8 +
    // 79.75) / 2 = 72.275 m, halved to 36.14 m.
    EXPECT_DOUBLE_EQ(qdr::categoryHalfSpans[3], (64.8 + 79.75) / 2 * 0.5 * nmPerMetre);
    EXPECT_DOUBLE_EQ(qdr::categoryHalfSpans[0], 11 * 0.5 * nmPerMetre);
    EXPECT_TRUE(logHas("==> wingspan model ZZZZ is not valid, skipped\n"));

    EXPECT_EQ(qdr::typeFixes.size(), 3u);
    EXPECT_EQ(qdr::typeFixes.at("B77L"), "B77W");
    EXPECT_TRUE(logHas("==> wrong fix XXXX -> YYYY, the latter is not valid\n"));

    EXPECT_EQ(qdr::simaddonAirports20, (qdr::TextSet{"EDDF", "EGLL", "KJFK", "LFPG"}));
    ASSERT_EQ(qdr::thirdpartyAirports20.size(), 2u);
    EXPECT_EQ(qdr::thirdpartyAirports20[0].publisher, "Aerosoft");
    EXPECT_EQ(qdr::thirdpartyAirports20[0].airports, (std::vector<std::string>{"EDDF", "EDDM2", "LOWI"}));
    ASSERT_EQ(qdr::thirdpartyAirports24.size(), 1u);

    // The duplicate EI-DCL further down the file is dropped.
    ASSERT_EQ(qdr::dbaseRecords.size(), 12u);
    // Ascending registration is the order the lookup tests also set up by hand. This check alone
    // would accept equal neighbours; the count above shows that the duplicate is gone.
    EXPECT_TRUE(std::is_sorted(qdr::dbaseRecords.begin(), qdr::dbaseRecords.end(),
                               [](const auto& a, const auto& b) { return a.reg < b.reg; }));
    const auto eidcl = std::find_if(qdr::dbaseRecords.begin(), qdr::dbaseRecords.end(),
                                    [](const auto& r) { return r.reg == "EI-DCL"; });
    EXPECT_EQ(eidcl->airl, "RYR");
    EXPECT_TRUE(logHas("3 publishers read\n"));
    EXPECT_TRUE(logHas("12 dbase records read\n"));
    EXPECT_FALSE(fs::exists(dir / "dbase.xml"));
}

TEST_F(DbaseTest, EachMissingRequiredSectionStopsTheReadingAndLeavesNoPlainFile) {
    for (const char* section : {"aircrafts", "high_performance", "heavy", "large", "buzjet", "rotorcraft", "cargo_types",
                                "ICAO_airlines", "cargo_operators", "simaddons20"}) {
        // Each round starts from empty tables, whatever the reading before it had filled.
        qdr::gf_clearDbase();
        EXPECT_EQ(readError(fixtureWithout(section)), std::string("61: Missing section: ") + section);
        // The section is found missing only after decryption, so the plain file has to go on the
        // way out of the exception as well.
        EXPECT_FALSE(fs::exists(dir / "dbase.xml")) << section;
    }
}

TEST_F(DbaseTest, RequiredSectionOfOnlyCommasIsEmpty) {
    const auto heavy = R"(<hvy types="B77W"/>)";
    // Emptiness is judged after splitting: ",,," yields only empty items, which are dropped, and
    // the second element has no attribute at all. The section is there but holds no code, which
    // gives another message than a missing one.
    EXPECT_EQ(readError(replaced(requiredOnlyWith(""), heavy, R"(<hvy types=",,,"/><hvy/>)")),
              "61: In XML file section [heavy], element [hvy], attribute [types] is empty.");

    qdr::gf_clearDbase();
    // Stray commas around real codes do no harm: two codes remain from five items.
    ASSERT_TRUE(read(replaced(requiredOnlyWith(""), heavy, R"(<hvy types=",B77W,,A388,"/>)")));
    EXPECT_EQ(qdr::dbaseTypeSets.heavy, (qdr::TextSet{"A388", "B77W"}));
}

TEST_F(DbaseTest, RequiredSectionsAloneReadWithEmptyOptionalTables) {
    ASSERT_TRUE(read(requiredOnlyWith("")));
    EXPECT_TRUE(qdr::similarTypeGroups.empty());
    EXPECT_TRUE(qdr::dbasePublishers.empty());
    EXPECT_TRUE(qdr::wingspanMap.empty());
    EXPECT_EQ(qdr::maxHalfSpan, 0.0);
    // Without any wingspan there is nothing to average, and the means stay 0 instead of becoming 0
    // / 0.
    EXPECT_EQ(qdr::categoryHalfSpans, (std::array<double, 6>{}));
    EXPECT_TRUE(qdr::typeFixes.empty());
    EXPECT_TRUE(qdr::thirdpartyAirports20.empty());
    EXPECT_TRUE(qdr::dbaseRecords.empty());
    EXPECT_TRUE(logHas("0 publishers read\n"));
    EXPECT_TRUE(logHas("0 dbase records read\n"));
}

TEST_F(DbaseTest, WingspansFixesPublishersAndRecordsEdgeCases) {
    ASSERT_TRUE(read(requiredOnlyWith(R"(
  <wingspans>
    <wingspan type="A320" meters="36"/>
    <wingspan type="A320" meters="40"/>
    <wingspan type="C172"/>
    <wingspan meters="10"/>
  </wingspans>
  <fixes><fx wro="A20n" cor="A320"/><fx wro="A20n" cor="B77W"/><fx wro="X" cor=""/></fixes>
  <publishers><pub names="Orbx,,orbx-"/><pub/></publishers>
  <dbase><db airl="DLH"/><db reg="D-AIBA" cargo="true"/><db reg="D-AIBA"/></dbase>)")));
    // The first wingspan of a type stays: 36 m gives 18 / 1852 = 0.0097192. The largest half span
    // still takes the 40 m of the second entry into account.
    EXPECT_DOUBLE_EQ(qdr::wingspanMap.at("A320"), 0.009719222462203024);
    EXPECT_DOUBLE_EQ(qdr::maxHalfSpan, 40 * 0.5 * nmPerMetre);
    // A missing `meters` reads as 0 and the type is kept. It also counts in the mean further down:
    // (0.0097192 + 0) / 2.
    EXPECT_EQ(qdr::wingspanMap.at("C172"), 0.0);
    EXPECT_TRUE(logHas("==> wingspan model  is not valid, skipped\n"));
    // Heavy has no wingspan of its own: it takes the mean of all known ones, not 0 / 0.
    EXPECT_DOUBLE_EQ(qdr::categoryHalfSpans[3], 0.009719222462203024 / 2);

    // Of two fixes for the same wrong type the first stands. The wrong type may be unknown, but
    // the correct one has to be a known type, so an empty one is refused.
    EXPECT_EQ(qdr::typeFixes.at("A20n"), "A320");
    EXPECT_TRUE(logHas("==> wrong part of fix: 'A20n', already exists, skipped\n"));
    EXPECT_TRUE(logHas("==> wrong fix X -> , the latter is not valid\n"));

    // Empty names would match every path, so they are not kept.
    EXPECT_EQ(qdr::dbasePublishers,
              (std::vector<std::vector<std::string>>{{"Orbx", "orbx-"}, {}}));

    // Three elements give two records. The one without a registration is kept and sorts first; the
    // second D-AIBA is dropped, so `cargo` stays true.
    ASSERT_EQ(qdr::dbaseRecords.size(), 2u);
    EXPECT_EQ(qdr::dbaseRecords[0].reg, "");
    EXPECT_EQ(qdr::dbaseRecords[0].airl, "DLH");
    EXPECT_EQ(qdr::dbaseRecords[1].reg, "D-AIBA");
    EXPECT_TRUE(qdr::dbaseRecords[1].cargo);
}

TEST_F(DbaseTest, FailuresOfTheFileItself) {
    const auto encPath = (dir / "dbase.enc").string();
    // The inner handler checks the message and throws again, so that EXPECT_THROW can check the
    // type.
    EXPECT_THROW(
        try { qdr::gf_readDbaseIn(dir.path()); } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), encPath + " not available");
            throw;
        },
        std::runtime_error);

    // Thirty bytes hold the 24-byte header and only 6 bytes of the first chunk, so decryption
    // fails and the reader turns that into an exception.
    writeFile(dir / "dbase.enc", qdr::tools::gf_encryptBytes(requiredOnlyWith("")).substr(0, 30));
    EXPECT_THROW(
        try { qdr::gf_readDbaseIn(dir.path()); } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), encPath + " stream decrypt failed");
            throw;
        },
        std::runtime_error);

    // Malformed XML does not throw: the reader logs it and returns false. A well-formed document
    // with another root element, as below, does throw.
    EXPECT_FALSE(read("<root><aircrafts></root>"));
    EXPECT_TRUE(logHas("==> '" + hmor::test::genericSeparators((dir / "dbase.xml").string()) + "' not read because of "));

    EXPECT_EQ(readError("<other/>"), "61: XML root missing: root");
    EXPECT_FALSE(fs::exists(dir / "dbase.xml"));
}

}  // namespace
