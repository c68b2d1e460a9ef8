/*
 * Checks how an aircraft record gets its livery title, for live traffic and for aircraft parked on
 * a stand. A small livery list is built into the program's global tables, a record is run through
 * one of the two matchers, and the deciding step is read from the line the matcher logs. Depth
 * setting, refused titles and special liveries are changed between matches to open or close single
 * steps. Tables, log and step counters are shared by the whole process, so the set-up builds and
 * marks the liveries before it restarts the log, and the tear-down puts the counters back.
 */
#include "liveries/livery_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "core/dbase_lookup.h"
#include "tests/liveries/livery_tables_fixture.h"

namespace fs = std::filesystem;
using hmor::test::livery;
using hmor::test::logText;
using hmor::test::sortedLiveries;
using qdr::TrafficAc;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The callsign is built from record.airline because the parameter has been moved from by then;
// "DLH" gives DLH123. The size category follows from the type, so a test that wants the two to
// disagree must set it afterwards.
TrafficAc aircraft(std::string airline, std::string type, std::string registration = {}, bool cargo = false) {
    TrafficAc record;
    record.airline = std::move(airline);
    record.acType = std::move(type);
    record.registration = std::move(registration);
    record.callsign = record.airline + "123";
    record.isCargo = cargo;
    record.category = qdr::gf_getSizeCategory(record.acType);
    return record;
}

// The outcome of one match: its title and the step in the log line, "" for none.
struct Match {
    std::string title;
    std::string step;
};

// Searches from the end because the log grows during a test and the same aircraft may be matched
// several times. The step is the text between the " =" after the label and the next "=", so " =2="
// gives 2. Without a line for this label the result is empty.
std::string lastStep(const std::string& log, const TrafficAc& record) {
    const auto prefix = fmt::format("          {} =", record.longLabel());
    const auto at = log.rfind(prefix);
    if (at == std::string::npos) return {};
    const auto begin = at + prefix.size();
    return log.substr(begin, log.find('=', begin) - begin);
}

class LiveryMatcher : public hmor::test::LiveryTablesTest {
protected:
    void SetUp() override {
        LiveryTablesTest::SetUp();
        fs::remove_all("input");
        // The gaps in this list matter as much as its entries: DLH has the B748 for cargo and
        // passengers but the B744 for passengers only, and it has no B737 or B738. Adding a livery
        // can move the expectations of several tests to another step.
        qdr::gf_buildLiveryTables(sortedLiveries({
            livery("BAW", "A320", "BAW A320 G-EUPA", "G-EUPA"),
            livery("BAW", "A320", "BAW A320 Two"),
            livery("BAW", "B737", "BAW B737 Special One"),
            livery("BAW", "B737", "BAW B737 Special Two"),
            livery("BAW", "B738", "FSLTL_BAW B738"),
            livery("DLH", "A320", "DLH A320 D-AIAB", "D-AIAB"),
            livery("DLH", "A320", "DLH A320 One"),
            livery("DLH", "A320", "DLH A320 Two"),
            livery("DLH", "B744", "DLH B744 Pax"),
            livery("DLH", "B748", "DLH B748 Cargo", "", true),
            livery("DLH", "B748", "DLH B748 Pax"),
            livery("XYZ", "C172", "XYZ C172 Freight", "", true),
            livery("XYZ", "PA28", "XYZ PA28"),
            livery("ZZZ", "A320", "Private A320"),
            livery("ZZZ", "C172", "Private C172"),
        }));
        // The tables must be built by now, because the lookup returns the stored copy of a title
        // and gives an empty view for one that is not installed.
        for (const auto* title : {"DLH A320 D-AIAB", "BAW B737 Special One", "BAW B737 Special Two"}) {
            qdr::gf_addSpecialLiveryTitle(qdr::gf_findStoredTitle(title));
        }
        // Here a registration goes in, not a title. D-AIAB is then expected at step 0, while
        // G-EUPA, which is marked nowhere as special, is expected at step 1.
        qdr::specialLiveries.insert("D-AIAB");
        // Earlier tests may have left counts behind, so the counting test compares with this copy
        // instead of with zero.
        savedCounts = qdr::matchStepCounts;
        hmor::test::restartLog();
    }
    void TearDown() override {
        qdr::matchStepCounts = savedCounts;
        LiveryTablesTest::TearDown();
    }

    // Works on a copy, so the caller's record can be matched again unchanged. Without a title the
    // step stays empty and the log is not read, since an earlier match of the same aircraft may
    // have left a line there.
    Match live(TrafficAc record) {
        qdr::gf_matchLiveLivery(record);
        return {record.liveryTitle, record.liveryTitle.empty() ? "" : lastStep(logText(), record)};
    }
    // Checks on each call that the returned flag agrees with the title, which the live matcher's
    // helper has no flag for. The cargo choice is passed through the stand, not through the
    // record.
    Match parked(TrafficAc record, bool cargoStand = false) {
        const qdr::Stand stand("A12", {}, {}, 0.0, 20.0, cargoStand, false, false);
        const bool found = qdr::gf_matchParkedLivery(record, stand);
        EXPECT_EQ(found, !record.liveryTitle.empty());
        return {record.liveryTitle, found ? lastStep(logText(), record) : ""};
    }

    std::array<uint32_t, 7> savedCounts{};
};

// For results that are fully determined. AtStep serves the steps that pick at random among several
// titles, where the step alone can be foretold.
MATCHER_P2(IsMatch, title, step, "") { return arg.title == title && arg.step == step; }
MATCHER_P(AtStep, step, "") { return !arg.title.empty() && arg.step == step; }
MATCHER(NoMatch, "") { return arg.title.empty() && arg.step.empty(); }

TEST_F(LiveryMatcher, RegistrationSteps) {
    EXPECT_THAT(live(aircraft("DLH", "A320", "D-AIAB")), IsMatch("DLH A320 D-AIAB", "0"));
    EXPECT_THAT(live(aircraft("BAW", "A320", "G-EUPA")), IsMatch("BAW A320 G-EUPA", "1"));
    EXPECT_THAT(parked(aircraft("DLH", "A320", "D-AIAB")), IsMatch("DLH A320 D-AIAB", "0"));
    EXPECT_THAT(parked(aircraft("BAW", "A320", "G-EUPA")), IsMatch("BAW A320 G-EUPA", "1"));
    // An unknown registration falls through to the airline.
    EXPECT_THAT(live(aircraft("BAW", "A320", "G-NONE")), AtStep("2"));

    // Depth 1 leaves the registration steps and nothing after them: D-XXXX gets no livery although
    // DLH has three for the A320.
    qdr::MATCHING_DEPTH.value = 1;
    EXPECT_THAT(live(aircraft("DLH", "A320", "D-AIAB")), IsMatch("DLH A320 D-AIAB", "0"));
    EXPECT_THAT(live(aircraft("DLH", "A320", "D-XXXX")), NoMatch());
    EXPECT_THAT(parked(aircraft("DLH", "A320", "D-XXXX")), NoMatch());
    EXPECT_THAT(logText(), HasSubstr("A12     : DLH123   D-XXXX DLH A320 no livery match ..."));
}

TEST_F(LiveryMatcher, RefusedTitlesAreNeverChosenAndDoNotFailAStep) {
    qdr::refusedLiveries.insert("BAW A320 G-EUPA");
    EXPECT_THAT(live(aircraft("BAW", "A320", "G-EUPA")), IsMatch("BAW A320 Two", "2"));
    EXPECT_THAT(parked(aircraft("BAW", "A320", "G-EUPA")), IsMatch("BAW A320 Two", "2"));

    qdr::refusedLiveries.insert("DLH A320 One");
    // The pick is random, so one match would prove little. With One refused and the D-AIAB livery
    // special, Two is the one ordinary title left and must come out all 20 times.
    for (int i = 0; i < 20; ++i) EXPECT_THAT(live(aircraft("DLH", "A320")), IsMatch("DLH A320 Two", "2"));

    // Now no DLH A320 livery is left, and DLH has no B737 or B738 to stand in at step 3, so the
    // match moves on to the private livery at step 4.
    qdr::refusedLiveries.insert("DLH A320 Two");
    qdr::refusedLiveries.insert("DLH A320 D-AIAB");
    EXPECT_THAT(live(aircraft("DLH", "A320")), IsMatch("Private A320", "4"));

    // A title set before the parked matcher runs is kept unless it is refused.
    auto preset = aircraft("DLH", "A320");
    preset.liveryTitle = "Private A320";
    EXPECT_THAT(parked(preset), IsMatch("Private A320", "s"));
    // A refused preset title is dropped and the normal steps run. They end at step 4 because the
    // three DLH A320 titles are still refused from above.
    preset.liveryTitle = "DLH A320 One";
    EXPECT_THAT(parked(preset), IsMatch("Private A320", "4"));
}

TEST_F(LiveryMatcher, AirlineStepsWithCargoFallbackAndDatabaseAirline) {
    // D-AIAA is a DLH aircraft in the database, flying for an airline without liveries.
    EXPECT_THAT(live(aircraft("XXX", "A320", "D-AIAA")), AtStep("2"));
    // The title may be either ordinary DLH A320 livery, so its beginning is compared instead of
    // the whole.
    EXPECT_THAT(live(aircraft("XXX", "A320", "D-AIAA")).title, HasSubstr("DLH A320"));
    EXPECT_THAT(parked(aircraft("XXX", "A320", "D-AIAA")).title, HasSubstr("DLH A320"));
    // Cargo aircraft: cargo liveries first, else passenger ones.
    EXPECT_THAT(live(aircraft("DLH", "B748", "", true)), IsMatch("DLH B748 Cargo", "2"));
    EXPECT_THAT(live(aircraft("DLH", "B744", "", true)), IsMatch("DLH B744 Pax", "2"));
    EXPECT_THAT(live(aircraft("DLH", "B748")), IsMatch("DLH B748 Pax", "2"));
    // The parked matcher takes the cargo flag from the stand.
    EXPECT_THAT(parked(aircraft("DLH", "B748"), true), IsMatch("DLH B748 Cargo", "2"));
    // Without a livery of the airline, the same aircraft goes on to later steps.
    EXPECT_THAT(live(aircraft("UAL", "A320")), IsMatch("Private A320", "4"));
}

TEST_F(LiveryMatcher, SimilarTypeSteps) {
    EXPECT_THAT(live(aircraft("DLH", "B738")), AtStep("3"));
    EXPECT_THAT(parked(aircraft("DLH", "B738")), AtStep("3"));
    // The database airline's similar types (live only).
    EXPECT_THAT(live(aircraft("XXX", "B738", "D-AIAA")), AtStep("3"));
    // Parked matching does not try the database airline's similar types, and the later steps have
    // nothing for a B738 either.
    EXPECT_THAT(parked(aircraft("XXX", "B738", "D-AIAA")), NoMatch());

    // Live matching keeps to the aircraft's size category; parked matching does not.
    auto heavy = aircraft("DLH", "B738");
    // The record now says heavy while its type is still a B738. This shows that live matching goes
    // by the category stored in the record, as the A320 that DLH could offer is a large type.
    heavy.category = qdr::acHeavy;
    EXPECT_THAT(live(heavy), NoMatch());
    EXPECT_THAT(parked(heavy), AtStep("3"));

    qdr::MATCHING_DEPTH.value = 2;
    EXPECT_THAT(live(aircraft("DLH", "B738")), NoMatch());
    EXPECT_THAT(parked(aircraft("DLH", "B738")), NoMatch());
}

TEST_F(LiveryMatcher, GenericSteps) {
    // Private aircraft get a private livery from depth 2 on.
    qdr::MATCHING_DEPTH.value = 2;
    EXPECT_THAT(live(aircraft("PVT", "C172")), IsMatch("Private C172", "4"));
    EXPECT_THAT(parked(aircraft("PVT", "C172")), IsMatch("Private C172", "4"));
    EXPECT_THAT(live(aircraft("ABC", "C172")), NoMatch());

    // Depth 3 opens the generic steps, but for light aircraft and not yet for large ones.
    qdr::MATCHING_DEPTH.value = 3;
    EXPECT_THAT(live(aircraft("ABC", "C172")), IsMatch("Private C172", "4"));
    EXPECT_THAT(live(aircraft("ABC", "A320")), NoMatch());  // large aircraft: no generic steps below depth 4
    EXPECT_THAT(live(aircraft("ABC", "PA28")), IsMatch("XYZ PA28", "5"));
    EXPECT_THAT(parked(aircraft("ABC", "PA28")), IsMatch("XYZ PA28", "5"));
    // No cargo PA28 is installed, so the cargo flag leads past step 5 to the similar C172, which
    // has one cargo livery.
    EXPECT_THAT(live(aircraft("ABC", "PA28", "", true)), IsMatch("XYZ C172 Freight", "6"));
    EXPECT_THAT(parked(aircraft("ABC", "PA28"), true), IsMatch("XYZ C172 Freight", "6"));
    // A private aircraft without a private livery of its type skips the private steps.
    EXPECT_THAT(live(aircraft("PVT", "PA28")), IsMatch("XYZ PA28", "5"));
    // DA40 has no similar types: a random installed light type stands in.
    EXPECT_THAT(live(aircraft("ABC", "DA40")), AnyOf(IsMatch("Private C172", "6"), IsMatch("XYZ PA28", "6")));
    EXPECT_THAT(live(aircraft("ABC", "H145")), NoMatch());

    // Depth 4 opens the generic steps to large aircraft too. The heavy B77W still gets nothing,
    // although DLH has heavy types installed.
    qdr::MATCHING_DEPTH.value = 4;
    EXPECT_THAT(live(aircraft("ABC", "A320")), IsMatch("Private A320", "4"));
    EXPECT_THAT(live(aircraft("ABC", "B77W")), NoMatch());
    EXPECT_THAT(parked(aircraft("ABC", "B77W")), NoMatch());
}

TEST_F(LiveryMatcher, SpecialLiveriesOnlyWhenNothingElseIsThere) {
    for (int i = 0; i < 50; ++i) EXPECT_NE(live(aircraft("DLH", "A320")).title, "DLH A320 D-AIAB");
    // Both BAW B737 liveries are marked special, so with no ordinary one to prefer, one of them is
    // taken after all.
    EXPECT_THAT(live(aircraft("BAW", "B737")).title, AnyOf("BAW B737 Special One", "BAW B737 Special Two"));
}

TEST_F(LiveryMatcher, SeededPicksRepeatAndStepsAreCounted) {
    // Seeding inside the lambda makes both runs draw the same random numbers. Even rounds ask for
    // an A320, found at step 2, and odd ones for a B738, found at step 3.
    const auto run = [this] {
        qdr::gf_seedThreadRandom(1234);
        std::vector<std::string> titles;
        for (int i = 0; i < 30; ++i) titles.push_back(live(aircraft("DLH", i % 2 == 0 ? "A320" : "B738")).title);
        return titles;
    };
    const auto first = run();
    EXPECT_EQ(run(), first);
    EXPECT_NE(std::count(first.begin(), first.end(), "DLH A320 One"), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), "DLH A320 Two"), 0);
    // Two runs of 30 matches make 60, half of them at each of the two steps.
    EXPECT_EQ(qdr::matchStepCounts[2] - savedCounts[2], 30U);
    EXPECT_EQ(qdr::matchStepCounts[3] - savedCounts[3], 30U);
}

TEST_F(LiveryMatcher, FsltlMarkFollowsTheChosenTitle) {
    auto record = aircraft("BAW", "B738");
    qdr::gf_matchLiveLivery(record);
    EXPECT_EQ(record.liveryTitle, "FSLTL_BAW B738");
    EXPECT_TRUE(record.isFsltlLivery);
    record.acType = "A320";
    // The title is cleared but the mark is left set from the first match, so the check below
    // proves that the matcher resets it.
    record.liveryTitle.clear();
    qdr::gf_matchLiveLivery(record);
    EXPECT_THAT(record.liveryTitle, ::testing::StartsWith("BAW A320"));
    EXPECT_FALSE(record.isFsltlLivery);
}

TEST_F(LiveryMatcher, TitlesOutliveTheTables) {
    auto record = aircraft("DLH", "B748");
    qdr::gf_matchLiveLivery(record);
    qdr::gf_clearLiveryTables();
    // Filling the tables again with a long foreign title makes reuse of the released storage
    // likely, which would show if the record merely pointed into the old tables.
    qdr::gf_buildLiveryTables(sortedLiveries({livery("AAA", "B748", "Something else entirely, and long")}));
    EXPECT_EQ(record.liveryTitle, "DLH B748 Pax");
}

TEST_F(LiveryMatcher, Summary) {
    // With all counters at zero no summary is written, even though there are liveries that could
    // not be created.
    qdr::matchStepCounts = {};
    qdr::notCreatedLiveries = {"B748 DLH", "A320 BAW"};
    qdr::gf_logMatchingSummary();
    EXPECT_THAT(logText(), Not(HasSubstr("matching summary")));

    qdr::matchStepCounts = {3, 0, 12, 1, 0, 0, 2};
    qdr::gf_logMatchingSummary();
    // The heading adds up to the width of the closing line: 31 stars, a space, 36 characters of
    // text, a space and 31 stars make 100.
    const std::string stars(31, '*');
    EXPECT_THAT(logText(), HasSubstr(fmt::format("\n{0} live traffic livery matching summary {0}\n"
                                                 "Matches at step: \n  0: 3\n  1: 0\n  2: 12\n  3: 1\n  4: 0\n"
                                                 "  5: 0\n  6: 2\n\nCould not be created\n  A320 BAW\n  B748 DLH\n{1}\n\n",
                                                 stars, std::string(100, '*'))));
}

}  // namespace
