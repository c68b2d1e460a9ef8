/*
 * Checks the lookup tables that are built from a sorted livery list: by airline, type and cargo
 * flag, by type alone, by category, and the similar types that can stand in for a missing one.
 * Most tests build from a hand-made list and then compare the global tables, the log text and the
 * category settings with what that list must give. Building can switch category settings off, and
 * clearing is refused while the tables are marked as in use, so the shared fixture resets
 * settings, mark and tables around each test.
 */
#include "liveries/livery_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <sstream>

#include "core/window_port.h"
#include "liveries/similar_types.h"
#include "tests/liveries/livery_tables_fixture.h"

using hmor::test::livery;
using hmor::test::logText;
using hmor::test::sortedLiveries;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// The tables hold views into stored titles. Copying them into strings lets the matchers compare
// and print them as plain text.
std::vector<std::string> texts(const qdr::TitleViews& views) { return {views.begin(), views.end()}; }

// Two airlines share A320; DLH has B748 as passenger and cargo livery; FDX has only cargo;
// "DLHX" is a four-letter key; "ZZZ" has the generic light and rotorcraft liveries.
qdr::LiveryList handMadeList() {
    return sortedLiveries({
        livery("BAW", "A320", "BAW A320 One"),
        livery("BAW", "A320", "BAW A320 Two"),
        livery("DLH", "A320", "DLH A320 Pax"),
        livery("DLH", "B748", "DLH B748 Freighter", "D-ABYA", true),
        livery("DLH", "B748", "DLH B748 Pax"),
        livery("DLHX", "A321", "DLH Regional A321"),
        livery("FDX", "MD11", "FDX MD11", "", true),
        livery("ZZZ", "C172", "Generic C172"),
        livery("ZZZ", "EC35", "Generic EC35"),
    });
}

class LiveryTables : public hmor::test::LiveryTablesTest {};

TEST_F(LiveryTables, SplitsByAirlineTypeAndCargo) {
    qdr::gf_buildLiveryTables(handMadeList());

    // Within one airline and type the titles keep the order of the sorted list, so the order is
    // part of the expectation.
    EXPECT_THAT(texts(qdr::airlinePaxLiveries.at("BAW").at("A320")), ElementsAre("BAW A320 One", "BAW A320 Two"));
    EXPECT_THAT(texts(qdr::airlinePaxLiveries.at("DLH").at("B748")), ElementsAre("DLH B748 Pax"));
    EXPECT_THAT(texts(qdr::airlineCargoLiveries.at("DLH").at("B748")), ElementsAre("DLH B748 Freighter"));
    // An airline or type without a livery of the kind gets no entry at all, not an empty list.
    // Code that uses at() on these tables must check with contains() first.
    EXPECT_FALSE(qdr::airlinePaxLiveries.contains("FDX"));
    EXPECT_FALSE(qdr::airlineCargoLiveries.contains("BAW"));
    EXPECT_FALSE(qdr::airlineCargoLiveries.at("DLH").contains("A320"));

    // Here the titles of several airlines are joined, and the order between them is left open.
    EXPECT_THAT(texts(qdr::paxModelLiveries.at("A320")),
                UnorderedElementsAre("BAW A320 One", "BAW A320 Two", "DLH A320 Pax"));
    EXPECT_THAT(texts(qdr::cargoModelLiveries.at("MD11")), ElementsAre("FDX MD11"));
    EXPECT_FALSE(qdr::paxModelLiveries.contains("MD11"));

    // Every view points at the one stored copy of its title.
    for (const auto* table : {&qdr::paxModelLiveries, &qdr::cargoModelLiveries}) {
        // Comparing data() tests the address, not the text. Two equal copies of a title would fail
        // here, because the views are meant to share one stored string.
        for (const auto& [type, views] : *table) {
            for (const auto view : views) EXPECT_EQ(qdr::gf_findStoredTitle(view).data(), view.data()) << view;
        }
    }
    EXPECT_TRUE(qdr::gf_findStoredTitle("Not Installed").empty());

    // The four-letter key DLHX is left out of this list, although the next check finds its A321 in
    // the tables.
    EXPECT_THAT(qdr::gf_liveryAirlines(), ElementsAre("BAW", "DLH", "FDX", "ZZZ"));
    EXPECT_TRUE(qdr::gf_airlineHasModel("DLHX", "A321"));
    EXPECT_FALSE(qdr::gf_airlineHasModel("DLH", "A321"));
}

TEST_F(LiveryTables, CategorySummaryAndGenericTypes) {
    // The window records the calls that enable or disable controls. It is installed before the
    // build because the build makes those calls, and taken out again afterwards because the port
    // is global.
    auto window = std::make_shared<hmor::test::RecordingWindow>();
    qdr::gf_installWindowPort(window);
    qdr::gf_buildLiveryTables(handMadeList());
    qdr::gf_installWindowPort(nullptr);

    const auto log = logText();
    EXPECT_THAT(log, HasSubstr("Category Light: 1 pax liverie\n  C172\n"));
    EXPECT_THAT(log, HasSubstr("Category Buzjets: No livery found\n"));
    // The four are the three A320 liveries and the A321 of DLHX. The heavy line below counts one
    // passenger B748 against a cargo B748 and a cargo MD11.
    EXPECT_THAT(log, HasSubstr("Category Large: 4 pax liveries\n  A320,A321\n"));
    EXPECT_THAT(log, HasSubstr("Category Heavy: 1 pax liverie and 2 cargo liveries\n  B748,MD11\n"));
    EXPECT_THAT(log, HasSubstr("Category HighPerf: No livery found\n"));
    EXPECT_THAT(log, HasSubstr("HIGH_PERF_AIRCRAFT temporarily switched off because you do not have High Perf "
                               "aircraft installed"));
    EXPECT_THAT(log, HasSubstr("Category Rotorcraft: 1 pax liverie\n  EC35\n"));
    EXPECT_THAT(log, HasSubstr("2 models have a generic livery\n  C172,EC35\n"));
    // The five airlines include DLHX, unlike the list of gf_liveryAirlines. The passenger types
    // are A320, A321, B748, C172 and EC35, the cargo types B748 and MD11.
    EXPECT_THAT(log, HasSubstr("5 airlines, 5 pax aircraft models and 2 cargo aircraft models"));

    EXPECT_FALSE(qdr::HIGH_PERF_AIRCRAFT.value.load());
    EXPECT_TRUE(qdr::LIGHT_AIRCRAFT.value.load());
    EXPECT_TRUE(qdr::HELICOPTERS.value.load());
    // Looks from the last call backwards, so the final state of a control counts. A control that
    // was not touched is taken as enabled.
    const auto enabled = [&window](uint16_t id) {
        for (auto it = window->enables.rbegin(); it != window->enables.rend(); ++it) {
            if (it->id == id) return it->on;
        }
        return true;
    };
    EXPECT_FALSE(enabled(qdr::HIGH_PERF_AIRCRAFT.controlId));
    EXPECT_TRUE(enabled(qdr::LIGHT_AIRCRAFT.controlId));

    // The index stands for the category: 0 for light types, 1 for business jets, 2 for rotorcraft.
    // With a single light type installed the random pick below has one possible result.
    EXPECT_THAT(qdr::genericLiveries[0], ElementsAre("C172"));
    EXPECT_THAT(qdr::genericLiveries[1], IsEmpty());
    EXPECT_THAT(qdr::genericLiveries[2], ElementsAre("EC35"));
    EXPECT_EQ(qdr::gf_randomLightLivery(), "C172");
    // A category without an installed type gives an empty string, so callers have to test for it.
    EXPECT_EQ(qdr::gf_randomBizjetLivery(), "");
}

// An empty list is valid input: the build still writes its summary and switches off the categories
// it can't serve. The settings don't stay off for the next test, because the fixture's set-up
// turns them on again.
TEST_F(LiveryTables, EmptyListSwitchesOffTheCategoriesWithoutLiveries) {
    qdr::gf_buildLiveryTables({});

    const auto log = logText();
    for (const char* name : {"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"}) {
        EXPECT_THAT(log, HasSubstr(fmt::format("Category {}: No livery found\n", name)));
    }
    EXPECT_THAT(log, HasSubstr("No generic liveries"));
    EXPECT_THAT(log, HasSubstr("LIGHT_AIRCRAFT temporarily switched off"));
    EXPECT_THAT(log, HasSubstr("HELICOPTERS temporarily switched off"));
    EXPECT_FALSE(qdr::LIGHT_AIRCRAFT.value.load());
    EXPECT_FALSE(qdr::HELICOPTERS.value.load());
    EXPECT_TRUE(qdr::airlineLiveries.empty());
    EXPECT_EQ(qdr::gf_randomRotorcraftLivery(), "");
}

// 45 types at twenty to a line give two full lines and one of five.
TEST_F(LiveryTables, TypesAreListedTwentyToALine) {
    qdr::LiveryList list;
    for (int i = 0; i < 45; ++i) {
        // Three digits with leading zeros make the alphabetical order equal to the numeric one, so
        // the expected lines can be written down.
        const auto type = fmt::format("R{:03}", i);
        // A type counts for a category when the database lists it there. The fixture restores the
        // database afterwards, so these invented types don't reach other tests.
        qdr::dbaseTypeSets.rotorcraft.insert(type);
        list.push_back(livery("HEL", type, "Heli " + type));
    }
    qdr::gf_buildLiveryTables(sortedLiveries(list));

    const auto log = logText();
    std::vector<std::string> typeLines;
    const auto start = log.find("Category Rotorcraft: 45 pax liveries\n");
    // Must stop the test here, because substr would throw for a position of npos.
    ASSERT_NE(start, std::string::npos);
    std::istringstream lines(log.substr(start));
    std::string line;
    // Skips the heading. The loop after it ends at the first line that is not indented by two
    // spaces, which is where the type list stops.
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("  ")) typeLines.push_back(line);
    ASSERT_EQ(typeLines.size(), 3U);
    EXPECT_EQ(typeLines[0], "  R000,R001,R002,R003,R004,R005,R006,R007,R008,R009,R010,R011,R012,R013,R014,R015,"
                            "R016,R017,R018,R019");
    EXPECT_EQ(typeLines[2], "  R040,R041,R042,R043,R044");
    EXPECT_EQ(qdr::genericLiveries[2].size(), 45U);
}

TEST_F(LiveryTables, ClearingIsRefusedDuringARunAndEmptiesTheSimilarTypesToo) {
    qdr::gf_buildLiveryTables(sortedLiveries({livery("BAW", "A320", "A"), livery("RYR", "B738", "B")}));
    EXPECT_THAT(qdr::similarInstalledTypes.at("A320"), ElementsAre("B738"));

    // Stands for a run that is using the tables. Clearing must then return false, leave the tables
    // as they are and say so in the log.
    qdr::gf_markLiveryTablesInUse(true);
    EXPECT_FALSE(qdr::gf_clearLiveryTables());
    EXPECT_FALSE(qdr::airlineLiveries.empty());
    EXPECT_THAT(logText(), HasSubstr("==> The livery tables are in use by a run and cannot be cleared now"));

    qdr::gf_markLiveryTablesInUse(false);
    EXPECT_TRUE(qdr::gf_clearLiveryTables());
    EXPECT_TRUE(qdr::airlineLiveries.empty());
    EXPECT_TRUE(qdr::paxModelLiveries.empty());
    EXPECT_TRUE(qdr::similarInstalledTypes.empty());
    EXPECT_TRUE(qdr::airlineSimilarTypes.empty());

    // A rebuild in the same process gives fresh lists, not those of the first build.
    qdr::gf_buildLiveryTables(sortedLiveries({livery("BAW", "A320", "A"), livery("BAW", "B737", "C")}));
    EXPECT_THAT(qdr::similarInstalledTypes.at("A320"), ElementsAre("B737"));
    EXPECT_THAT(qdr::similarInstalledTypes.at("B737"), ElementsAre("A320"));
}

// The airlines are chosen by what they lack in the group A320, B737, B738: BAW lacks the B738, DLH
// has the A320 alone and RYR has all three. The only B748 is a cargo livery.
class SimilarTypes : public hmor::test::LiveryTablesTest {
protected:
    void SetUp() override {
        LiveryTablesTest::SetUp();
        qdr::gf_buildLiveryTables(sortedLiveries({
            livery("BAW", "A320", "BAW A320"),
            livery("BAW", "B737", "BAW B737"),
            livery("DLH", "A320", "DLH A320"),
            livery("DLH", "B748", "DLH B748", "", true),
            livery("RYR", "A320", "RYR A320"),
            livery("RYR", "B737", "RYR B737"),
            livery("RYR", "B738", "RYR B738"),
            livery("ZZZ", "C172", "Generic C172"),
        }));
    }
};

TEST_F(SimilarTypes, OnlyInstalledMembersInGroupOrder) {
    const auto& types = qdr::similarInstalledTypes;
    EXPECT_THAT(types.at("A320"), ElementsAre("B737", "B738"));
    EXPECT_THAT(types.at("B738"), ElementsAre("A320", "B737"));
    // The key itself need not be installed: there is no B744 livery here, and that is just when a
    // similar type is needed.
    EXPECT_THAT(types.at("B744"), ElementsAre("B748"));  // cargo liveries count as installed
    EXPECT_THAT(types.at("PA28"), ElementsAre("C172"));
    EXPECT_FALSE(types.contains("B748"));  // its only fellow member has no livery
    EXPECT_FALSE(types.contains("C172"));
    // The five are A320, B737, B738, B744 and PA28.
    EXPECT_THAT(logText(), HasSubstr("5 similar model definitions"));
}

TEST_F(SimilarTypes, PerAirlineOnlyTypesItLacksAndSimilarTypesItHas) {
    const auto& airlines = qdr::airlineSimilarTypes;
    // For DLH the B737 leads to the A320 and not to the B738, because the latter is installed for
    // RYR but not for DLH.
    EXPECT_THAT(airlines.at("DLH").at("B737"), ElementsAre("A320"));
    EXPECT_THAT(airlines.at("DLH").at("B744"), ElementsAre("B748"));
    EXPECT_FALSE(airlines.at("DLH").contains("A320"));
    EXPECT_THAT(airlines.at("BAW").at("B738"), ElementsAre("A320", "B737"));
    EXPECT_FALSE(airlines.contains("RYR"));  // has every similar type it could need
    EXPECT_THAT(qdr::gf_getSimilarModels("RYR", "B744"), IsEmpty());
    // The table holds these types in group order, but the function's result is compared without
    // regard to order.
    EXPECT_THAT(qdr::gf_getSimilarModels("BAW", "B738"), UnorderedElementsAre("A320", "B737"));
}

TEST_F(SimilarTypes, SubstitutesByCategoryWhenATypeHasNoSimilarTypes) {
    EXPECT_THAT(qdr::gf_getSimilarTypes("A320"), UnorderedElementsAre("B737", "B738"));
    EXPECT_THAT(qdr::gf_getSimilarTypes("DA40"), ElementsAre("C172"));  // light: an installed light type
    EXPECT_THAT(qdr::gf_getSimilarTypes("H145"), IsEmpty());            // rotorcraft, none installed
    EXPECT_THAT(qdr::gf_getSimilarTypes("B77W"), IsEmpty());            // heavy: never a substitute
}

}  // namespace
