/*
 * Feeds aircraft.cfg text to the parser and checks the liveries and the report lines that come
 * out. The largest test runs a table of single [fltsim.x] sections; the others cover titles used
 * twice, the splitting of a file into sections and the range of section numbers. The parser
 * returns its liveries but writes its complaints to global lists, so each check looks at both.
 * Accepted titles are remembered in such a list too, so a title can be used once until the lists
 * are cleared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "liveries/cfg_parser.h"
#include "liveries/scan_lists.h"
#include "tests/liveries/liveries_test_support.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::describe;
using hmor::test::describeAll;
using hmor::test::linesOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// No test creates this file: the lines are passed in directly, and the path only has to turn up in
// the report lines.
const fs::path cfgPath = "/c/pkg/SimObjects/Airplanes/AIG_A320/aircraft.cfg";
const fs::path cfgFolder = cfgPath.parent_path();
// Some report lines name the folder and others the file, so both texts are kept. They are built
// from the paths above and must stay below them, because constants of one file are initialised in
// the order they are written.
const std::string F = cfgFolder.string();
const std::string P = cfgPath.string();

// The table fills this by position, so a new or moved field means editing every row.
struct SectionCase {
    const char* name;
    const char* type;
    const char* text;  // the section, header first
    const char* livery;  // describe() of the livery, nullptr for none
    std::vector<std::string> entries;  // incomplete-section lines, then invalid-airline lines
};

// Joins the two lists in a fixed order, whatever the order in which the parser wrote to them. For
// the unknown airline XYZ the missing-airline line therefore comes before the XYZ line.
std::vector<std::string> reportEntries() {
    auto entries = qdr::incompleteFltsimSections.snapshot();
    for (auto& line : qdr::invalidAirlineCodes.snapshot()) entries.push_back(line);
    return entries;
}

class SectionParser : public ::testing::Test {
protected:
    void SetUp() override { hmor::test::loadLiveryTestDbase(); }
    // A member, so every test gets a session of its own that is open for the whole test body.
    qdr::LiveryScanSession session;
};

// Each row is one section with the single livery it must give, or none, and the exact report
// lines. The two are independent: a section may give a livery and still be reported, or be dropped
// without a word, as the Fenix and PMDG titles are.
TEST_F(SectionParser, SectionsToLiveriesOrReportLines) {
    // The blank at the end belongs to the reported text. The line is also expected for the row
    // with two titles, although that section has an airline: the airline stands below the second
    // title, where it no longer counts.
    const std::string missingAirline = P + " [fltsim.0] icao_airline is missing, or it has invalid info ";
    // Without an airline the aircraft type decides: a B77W with the unknown registration D-AXXX
    // gives no livery, a C172 with the unknown D-EFGH becomes PVT. A known registration supplies
    // its airline, so D-ABYA gives DLH. BAWX is read as BAW, and ZZZZ as ZZZ with the registration
    // emptied. A repeated key drops the section, unless the earlier value was an empty title or an
    // unknown airline, as with XYZ followed by KLM.
    const SectionCase cases[] = {
        {"plain", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_parking_types=GATE\natc_id=D-AIZZ\n",
         "DLH|A320|T|D-AIZZ|pax", {}},
        {"capital key, blanks, quoted title with comment", "A320",
         "[fltsim.0]\n  TITLE  =  \"T\" // comment\nICAO_AIRLINE = dlh\n", "DLH|A320|T||pax", {}},
        {"empty quoted title, then a real one", "A320", "[fltsim.0]\ntitle=\"\"\ntitle=T\nicao_airline=DLH\n",
         "DLH|A320|T||pax", {}},
        {"two titles, airline after them", "A320", "[fltsim.0]\ntitle=T\ntitle=U\nicao_airline=DLH\n", nullptr,
         {F + " [fltsim.0] has more than one title key", missingAirline}},
        {"ZZZZ empties the registration", "A320", "[fltsim.0]\ntitle=T\nicao_airline=ZZZZ\natc_id=D-ABCD\n",
         "ZZZ|A320|T||pax", {}},
        {"empty quoted airline", "A320", "[fltsim.0]\ntitle=T\nicao_airline=\"\"\n", "ZZZ|A320|T||pax", {}},
        {"fourth letter X", "A320", "[fltsim.0]\ntitle=T\nicao_airline=BAWX\n", "BAW|A320|T||pax", {}},
        {"RFO unknown to the database", "A320", "[fltsim.0]\ntitle=T\nicao_airline=RFO\n", nullptr, {}},
        {"unknown airline becomes private", "A320", "[fltsim.0]\ntitle=T\nicao_airline=XYZ\n", "PVT|A320|T||pax",
         {missingAirline, "XYZ          in " + P + " [fltsim.0]"}},
        {"later valid airline after an unknown one", "A320",
         "[fltsim.0]\ntitle=T\nicao_airline=XYZ\nicao_airline=KLM\n", "KLM|A320|T||pax",
         {"XYZ          in " + P + " [fltsim.0]"}},
        {"atc_id of four characters is ignored", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_id=ABCD\n",
         "DLH|A320|T||pax", {}},
        {"atc_id cut at ';'", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_id=D-ABCD ; old\n",
         "DLH|A320|T|D-ABCD|pax", {}},
        {"two registrations", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_id=D-ABCD, D-ABCE\n",
         "DLH|A320|T||pax", {}},
        {"registration with '*'", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_id=D-AB*D\n",
         "DLH|A320|T||pax", {"invalid atc_id=D-AB*D in: T"}},
        {"stub", "A320", "[fltsim.0]\ntitle=T-STUB\nicao_airline=DLH\natc_id=D-ABCD\n", "ZZZ|A320|T-STUB||pax", {}},
        {"heavy without airline and registration", "B77W", "[fltsim.0]\ntitle=T\n", nullptr,
         {missingAirline, "'" + F + "' '[fltsim.0]' has no airline and no regcode info"}},
        {"light without airline and registration", "C172", "[fltsim.0]\ntitle=T\n", "PVT|C172|T||pax",
         {missingAirline}},
        {"private registration found in the title", "C172", "[fltsim.0]\ntitle=Cessna N172S\n",
         "PVT|C172|Cessna N172S|N172S|pax", {missingAirline}},
        {"airline of a known registration", "B77W", "[fltsim.0]\ntitle=T\natc_id=D-ABYA\n", "DLH|B77W|T|D-ABYA|pax",
         {missingAirline}},
        {"heavy with an unknown registration", "B77W", "[fltsim.0]\ntitle=T\natc_id=D-AXXX\n", nullptr,
         {missingAirline, "'" + F + "' '[fltsim.0]' has no airline and regcode not in dbase"}},
        {"light with an unknown registration", "C172", "[fltsim.0]\ntitle=T\natc_id=D-EFGH\n",
         "PVT|C172|T|D-EFGH|pax", {missingAirline}},
        {"known registration without an airline", "C172", "[fltsim.0]\ntitle=T\natc_id=N12345\n", nullptr,
         {missingAirline, "'" + F + "' '[fltsim.0]' has no airline and dbase has no airline for regcode N12345"}},
        {"gate and cargo is a passenger livery", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_parking_types=GATE,CARGO\n",
         "DLH|A320|T||pax", {}},
        {"lower-case cargo", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_parking_types=cargo\n",
         "DLH|A320|T||cargo", {}},
        {"second icao_airline", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\nicao_airline=KLM\n", nullptr,
         {F + " [fltsim.0] has more than one icao_airline key"}},
        {"second atc_parking_types", "A320",
         "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_parking_types=GATE\natc_parking_types=CARGO\n", nullptr,
         {F + " [fltsim.0] has more than one atc_parking_types key"}},
        {"second atc_id", "A320", "[fltsim.0]\ntitle=T\nicao_airline=DLH\natc_id=D-ABCD\natc_id=D-ABCE\n", nullptr,
         {F + ", [fltsim.0], has more than one atc_id key"}},
        {"commented-out keys are no second keys", "A320",
         "[fltsim.0]\ntitle=T\nicao_airline=DLH\n//icao_airline=KLM\natc_parking_types=CARGO\n  // atc_parking_types=GATE\n"
         "atc_id=D-ABCD\n//atc_id=D-ABCE\n// title=U\n",
         "DLH|A320|T|D-ABCD|cargo", {}},
        {"missing title", "A320", "[fltsim.0]\nicao_airline=DLH\n", nullptr, {F + " [fltsim.0] misses title"}},
        {"Fenix", "A320", "[fltsim.0]\nicao_airline=DLH\ntitle=FenixA320 DLH\n", nullptr, {}},
        {"PMDG", "B738", "[fltsim.0]\nicao_airline=DLH\ntitle=PMDG 737-800 DLH\n", nullptr, {}},
    };
    for (const auto& c : cases) {
        // Most rows use the title T. Without this the second of them would be refused because the
        // title already exists, and lines of earlier rows would show up in the comparison.
        qdr::gf_clearScanReportLists();
        const auto result = qdr::gf_procesFltSimSection(3, linesOf(c.text), c.type, cfgPath, cfgFolder);
        if (c.livery) {
            // ASSERT and not EXPECT, because front() on an empty result is undefined. A failure
            // here ends the whole table, not just this row.
            ASSERT_EQ(result.size(), 1u) << c.name;
            EXPECT_EQ(describe(result.front()), c.livery) << c.name;
            EXPECT_EQ(result.front().rank, 3) << c.name;
        } else {
            EXPECT_THAT(result, IsEmpty()) << c.name;
        }
        // Compared for accepted sections too, so an unexpected complaint fails the row even when
        // the livery is right.
        EXPECT_EQ(reportEntries(), c.entries) << c.name;
    }
}

TEST_F(SectionParser, TitleRegisterAndDontUseTitles) {
    const auto section = linesOf("[fltsim.4]\ntitle=T\nicao_airline=DLH\n");
    EXPECT_EQ(qdr::gf_procesFltSimSection(1, section, "A320", cfgPath, cfgFolder).size(), 1u);
    // The same section again: the first call registered the title T, so this one gives nothing and
    // adds the only report line.
    EXPECT_THAT(qdr::gf_procesFltSimSection(1, section, "A320", cfgPath, cfgFolder), IsEmpty());
    EXPECT_THAT(qdr::incompleteFltsimSections.snapshot(), ElementsAre(F + " [fltsim.4] title 'T' already exists"));

    // A title on this list is dropped silently. The report still has the one line from before, and
    // U is not registered as used.
    qdr::dontUseTitles.add("U");
    EXPECT_THAT(qdr::gf_procesFltSimSection(1, linesOf("[fltsim.5]\ntitle=U\nicao_airline=DLH\n"), "A320", cfgPath,
                                            cfgFolder),
                IsEmpty());
    EXPECT_EQ(qdr::incompleteFltsimSections.size(), 1u);
    EXPECT_FALSE(qdr::scannedTitles.contains("U"));

    // A later scan may take the titles again.
    qdr::gf_clearScanReportLists();
    EXPECT_EQ(qdr::gf_procesFltSimSection(1, section, "A320", cfgPath, cfgFolder).size(), 1u);
}

TEST_F(SectionParser, SplittingAFileIntoSections) {
    // Stray must not reach the section before it, which would then have two titles. The indented
    // bracket does not end [fltsim.x], since the KLM below it still counts for B. The
    // commented-out header does end it: C gives neither a livery nor a complaint about a second
    // title.
    const auto lines = linesOf(
        "[fltsim.0]\ntitle=A\nicao_airline=DLH\n"
        "[General]\ntitle=Stray\nicao_airline=KLM\n"
        "[fltsim.x]\ntitle=B\n      [not a header]\nicao_airline=KLM\n"
        "//[fltsim.9]\ntitle=C\n"
        "[fltsim.2]\ntitle=D\nicao_airline=SAS\n");
    const auto liveries = qdr::gf_splitFltSimSections(2, lines, "A320", cfgPath, cfgFolder);
    EXPECT_THAT(describeAll(liveries), ElementsAre("DLH|A320|A||pax", "KLM|A320|B||pax", "SAS|A320|D||pax"));
    EXPECT_THAT(qdr::incompleteFltsimSections.snapshot(), IsEmpty());
}

TEST_F(SectionParser, SectionNumbers) {
    // 10000 is the highest number accepted, and a literal x passes as well.
    EXPECT_TRUE(qdr::gf_checkFltsimNumbers(linesOf("[fltsim.0]\n[fltsim.10000]\n[fltsim.x]\n"), cfgPath));
    // A file without any [fltsim.x] section passes the number check, but is noted in
    // emptyAircraftCfgFiles. The call before this one added nothing there.
    EXPECT_TRUE(qdr::gf_checkFltsimNumbers(linesOf("[General]\ntitle=x\n"), cfgPath));
    EXPECT_THAT(qdr::emptyAircraftCfgFiles.snapshot(), ElementsAre(P));
    // One number out of range is enough to refuse the file, even though [fltsim.1] is fine.
    EXPECT_FALSE(qdr::gf_checkFltsimNumbers(linesOf("[fltsim.1]\n[fltsim.10001]\n"), cfgPath));
    EXPECT_THAT(qdr::invalidAircraftCfgFiles.snapshot(),
                ElementsAre(P + " contains a [fltsim.x] section with a number < 0 or > 10000"));

    hmor::test::restartLog();
    // 99999999999 is beyond the 4294967295 that 32 bits can hold, so this covers a number that
    // cannot be converted: it is refused with a log line.
    EXPECT_FALSE(qdr::gf_checkFltsimNumbers(linesOf("[fltsim.99999999999]\n"), cfgPath));
    EXPECT_NE(hmor::test::logText().find("==> fltsim num [fltsim.99999999999] incorrect\n"), std::string::npos);
}

}  // namespace
