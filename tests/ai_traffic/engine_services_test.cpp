// The engine's small services: flight plan files, labels and identity tests, the no-match
// list, remembered flights of live aircraft at their stands, the callsign list, stand names and
// the removal of the farthest live aircraft.
#include "ai_traffic/engine_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_plans.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/week_slots.h"
#include "airports/stands.h"
#include "core/settings_keys.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;

// It adds nothing to EngineTest; its name only groups these tests, and each one runs between that
// class's SetUp and TearDown.
class ServicesTest : public EngineTest {};

// Builds a bare aircraft whose size category follows from its type. The strings are moved into the
// record, so the category has to be read from ac.acType after that field is set; the parameter
// itself is already moved from.
qdr::TrafficAc head(std::string callsign, std::string registration, std::string airline, std::string type,
                    std::string origin = {}, std::string destination = {}) {
    qdr::TrafficAc ac;
    ac.callsign = std::move(callsign);
    ac.registration = std::move(registration);
    ac.airline = std::move(airline);
    ac.acType = std::move(type);
    ac.origin = std::move(origin);
    ac.destination = std::move(destination);
    ac.category = qdr::gf_getSizeCategory(ac.acType);
    return ac;
}

TEST_F(ServicesTest, FlightPlanFilesOfALightAndAHeavyAircraft) {
    const std::filesystem::path folder = qdr::gf_flightPlanFolder();
    EXPECT_EQ(folder.filename(), "orig_dest");
    ASSERT_TRUE(qdr::lf_writeFlightPlan(qdr::lf_flightPlanPath(11), head("PH1", "PH-ABC", "PVT", "C172", "EHLE", "EHTE")));
    ASSERT_TRUE(qdr::lf_writeFlightPlan(qdr::lf_flightPlanPath(12), head("KLM1", "PH-BVA", "KLM", "B77W", "EHAM", "KJFK")));
    // The whole text is compared with a stored plan, so a change to the plan's format, even in
    // white space, needs both reference plans changed with it.
    EXPECT_EQ(readFile(folder / "11.pln"), readFile(fixturePath("ai_traffic/plan_light.pln")));
    EXPECT_EQ(readFile(folder / "12.pln"), readFile(fixturePath("ai_traffic/plan_heavy.pln")));

    // Only codes of 3 to 8 upper-case letters and digits go into a plan.
    for (const auto& [origin, destination] : std::vector<std::pair<std::string, std::string>>{
             {"", "EDDF"}, {"EHAM", ""}, {"EH", "EDDF"}, {"EHAM<x>", "EDDF"}, {"eham", "EDDF"}, {"EHAM", "ABCDEFGHI"}}) {
        SCOPED_TRACE(origin + " " + destination);
        // "EHAM<x>" with seven characters and "eham" with four have a permitted length and fail on
        // their characters alone; "EH" is one letter too short and "ABCDEFGHI", with nine, one too
        // long. Either end of the route is enough to refuse the plan.
        EXPECT_FALSE(qdr::lf_writeFlightPlan(folder / "13.pln", head("X1", "", "", "A320", origin, destination)));
        // A refusal must not leave an empty or half-written plan behind. The number 13 is used for
        // no accepted plan in this test, so the check cannot meet an earlier one.
        EXPECT_FALSE(std::filesystem::exists(folder / "13.pln"));
    }
}

TEST_F(ServicesTest, AFlightPlanIsHandedToTheObjectOnlyWithThe2020Simulator) {
    connect();
    auto& ac = addLive({.id = 0x100001, .callsign = "KLM1"});
    ac.origin = "EHAM";
    ac.destination = "EDDF";
    // The object id also forms the name of the plan on disk, so it has to be set before the plan
    // is attached.
    ac.objectId = 33;
    qdr::lf_attachFlightPlan(ac);
    EXPECT_TRUE(ac.hasFlightPlan);
    const auto sent = sim.callsOf("SimConnect_AISetAircraftFlightPlan");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].objectId, 33u);
    // Named without its extension, as the simulator asks.
    EXPECT_EQ(sent[0].text, qdr::lf_flightPlanPath(33).replace_extension().string());

    // With this choice the plan is still written under the new id and the flag is still set; only
    // the call to the simulator is left out.
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    ac.objectId = 34;
    qdr::lf_attachFlightPlan(ac);
    EXPECT_TRUE(ac.hasFlightPlan);
    EXPECT_TRUE(std::filesystem::exists(qdr::lf_flightPlanPath(34)));
    // The emulator's record still holds the call for object 33, so a count of one means that
    // nothing was sent for object 34.
    EXPECT_EQ(sim.callsOf("SimConnect_AISetAircraftFlightPlan").size(), 1u);

    // Three characters are long enough, but the hyphen is not permitted. The flag was true from
    // the call before, so this also shows that a failed attempt resets it.
    ac.origin = "E-H";
    qdr::lf_attachFlightPlan(ac);
    EXPECT_FALSE(ac.hasFlightPlan);
    // The callsign is padded to eight characters and followed by a separating space: four letters
    // and digits, then five spaces.
    EXPECT_THAT(logText(), HasSubstr("==> KLM1     "));
    EXPECT_THAT(logText(), HasSubstr("creating a flight plan failed"));
}

TEST_F(ServicesTest, LabelsAndIdentityTests) {
    const auto full = head("DLH4AB", "D-AIBA", "DLH", "A319", "EDDF", "EGLL");
    EXPECT_EQ(full.csLabel(), "DLH4AB  ");
    EXPECT_EQ(full.airlineTypeLabel(), "DLH A319");
    EXPECT_EQ(full.routeLabel(), "EDDF->EGLL");
    // Callsign and registration are each padded to eight characters before the separating space,
    // so that the routes of several log lines stand in one column.
    EXPECT_EQ(full.csRegRouteLabel(), "DLH4AB   D-AIBA   EDDF->EGLL");
    EXPECT_EQ(full.longLabel(), "DLH4AB   D-AIBA   EDDF->EGLL DLH A319");
    // Here the registration is not padded: a single space follows it, unlike in the two longer
    // labels above.
    EXPECT_EQ(full.shortLabel(), "DLH4AB   D-AIBA DLH A319");
    EXPECT_EQ(full.noMatchLabel(), "DLH A319 D-AIBA");
    // An empty code takes three spaces. With both ends empty the arrow becomes two spaces as well,
    // which makes eight; with one end known the arrow stays.
    EXPECT_EQ(head("X", "", "", "", "", "").routeLabel(), "        ");
    EXPECT_EQ(head("X", "", "", "", "EHAM", "").routeLabel(), "EHAM->   ");
    EXPECT_EQ(head("X", "", "AB", "C1").airlineTypeLabel(), "AB  C1  ");

    struct CallsignCase {
        const char* callsign;
        bool valid;
        const char* airline;  // after the airline from the callsign; "-" when none is taken
    };
    // An airline is taken when three letters are followed by a digit, and it is stored in upper
    // case. "KLM" and "ABCDEFGH" have no digit in fourth place, "K1LM22" and "AB12" have one too
    // early. Validity is a separate question: "ABC123456" is too long with nine characters and
    // still yields ABC.
    const std::vector<CallsignCase> cases = {
        {"klm1234", true, "KLM"}, {"KLM", true, "-"},      {"K1LM22", true, "-"},      {"", false, "-"},
        {"@@@@@@@@", false, "-"}, {"ABCDEFGH", true, "-"}, {"ABC123456", false, "ABC"}, {"AB12", true, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callsign);
        // The airline starts as "-" so that a field left alone can be told from one that was
        // overwritten.
        auto ac = head(c.callsign, "", "-", "A320");
        EXPECT_EQ(ac.hasValidCs(), c.valid);
        EXPECT_EQ(qdr::lf_airlineFromCallsign(ac), std::string(c.airline) != "-");
        EXPECT_EQ(ac.airline, c.airline);
    }
    // The callsigns differ here and the pair still matches; below they are equal and the differing
    // type decides.
    EXPECT_TRUE(head("A", "", "KLM", "B738").sameAirlineType(head("B", "", "KLM", "B738")));
    EXPECT_FALSE(head("A", "", "KLM", "B738").sameAirlineType(head("A", "", "KLM", "B737")));
}

TEST_F(ServicesTest, TheNoMatchListLogsWhatIsNewAndStaysBounded) {
    qdr::gf_clearNoMatchList();
    qdr::gf_logNoMatchList();
    EXPECT_THAT(logText(), ::testing::Not(HasSubstr("No match found for:")));
    qdr::gf_noteNoMatch("DLH A320 D-AIAA");
    qdr::gf_noteNoMatch("BAW A319 ");
    qdr::gf_noteNoMatch("DLH A320 D-AIAA");
    qdr::gf_logNoMatchList();
    // The label noted twice appears once, and the lines are sorted: BAW comes first although DLH
    // was noted before it.
    EXPECT_THAT(logText(), HasSubstr("\nNo match found for:\nBAW A319 \nDLH A320 D-AIAA\n\n"));

    // Twenty minutes later only the new label is logged; with nothing new, nothing.
    restartLog();
    // Only the log was restarted, not the list, so the absence of the older labels below shows
    // that the list remembers what it has already logged.
    qdr::gf_noteNoMatch("KLM B738 PH-BXA");
    qdr::gf_logNoMatchList();
    EXPECT_THAT(logText(), HasSubstr("\nNo match found for:\nKLM B738 PH-BXA\n\n"));
    EXPECT_THAT(logText(), ::testing::Not(HasSubstr("BAW A319")));
    restartLog();
    qdr::gf_logNoMatchList();
    EXPECT_THAT(logText(), ::testing::Not(HasSubstr("No match found for:")));

    // The list keeps at most its limit; what it leaves out is counted.
    for (std::size_t i = 0; i < qdr::noMatchLimit; ++i) qdr::gf_noteNoMatch("ABC C172 N" + std::to_string(i));
    // Three labels are already in the list, so of the 1000 new ones 997 fit and 3 are left out,
    // the number logged below.
    EXPECT_EQ(qdr::noMatchSet.size(), qdr::noMatchLimit);
    restartLog();
    qdr::gf_logNoMatchList();
    EXPECT_THAT(logText(), HasSubstr("\n... and 3 more (the list is full at 1000 entries)\n"));
    qdr::gf_clearNoMatchList();
    EXPECT_TRUE(qdr::noMatchSet.empty());
}

TEST_F(ServicesTest, StaysOfLiveAircraftBecomeRememberedFlights) {
    qdr::Stand stand;
    stand.name = "B12";
    // Airline and type differ on purpose from what the database holds for G-EUPA, so the checks
    // below show which source wins.
    const auto ac = head("BAW_", "G-EUPA", "SHT", "A320");
    // Day 1 and half hour 17, counted from 0 at midnight: 08:30 to 09:00.
    const qdr::WeekSlot monday17{1, 17};
    const auto first = qdr::lf_addStandOption(stand.options, ac, monday17, ac.callsign, ac.registration, true);
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.id, 1u);
    ASSERT_EQ(stand.options.size(), 1u);
    const qdr::StandOption& option = stand.options[0];
    // The database's airline and type of the registration; the ghost mark dropped.
    EXPECT_EQ(option.airline, "BAW");
    EXPECT_EQ(option.type, "A319");
    EXPECT_EQ(option.callsign, "BAW");
    EXPECT_EQ(option.hours, qdr::HalfHourSet().set(17));
    EXPECT_EQ(option.day, 1u);
    EXPECT_EQ(option.real, 1u);
    EXPECT_TRUE(option.cpl);
    EXPECT_EQ(qdr::standChangeCount, 1);
    // The same registration, day and half hour again adds nothing; without a registration neither.
    EXPECT_FALSE(qdr::lf_addStandOption(stand.options, ac, monday17, "BAW", "G-EUPA", false).added);
    EXPECT_FALSE(qdr::lf_addStandOption(stand.options, ac, monday17, "BAW", "", false).added);
    // Without a database record the aircraft's airline and type; the id follows the highest.
    stand.options[0].id = 5;
    // The first option's id was raised to 5 by hand. The next id is therefore 6, the highest plus
    // one, where counting the options would have given 2.
    const auto second = qdr::lf_addStandOption(stand.options, ac, {1, 18}, "SHT9", "G-NONE", false);
    EXPECT_EQ(second.id, 6u);
    EXPECT_EQ(stand.options[1].airline, "SHT");

    // A callsign equal to the option's first one is not stored as its second.
    qdr::lf_noteOptionCallsign(stand, 5, "BAW");
    EXPECT_TRUE(stand.options[0].callsign2.empty());
    qdr::lf_noteOptionCallsign(stand, 5, "SHT1_");
    EXPECT_EQ(stand.options[0].callsign2, "SHT1");
    qdr::lf_noteOptionCallsign(stand, 0, "X");
    qdr::lf_noteOptionCallsign(stand, 5, "");
    // An id that no option has and an empty callsign both leave the second callsign as it was.
    EXPECT_EQ(stand.options[0].callsign2, "SHT1");

    // A real, enabled option matches by either callsign or by airline and type.
    qdr::StandOption remembered = stand.options[0];  // BAW A319, callsigns BAW and SHT1
    // The callsign compared is the first argument, not the aircraft's own "X". Airline and type
    // differ, so the match rests on SHT1 alone.
    EXPECT_TRUE(qdr::lf_optionMatchesAc("SHT1", head("X", "", "KLM", "B738"), remembered));
    EXPECT_TRUE(qdr::lf_optionMatchesAc("EZY9", head("X", "", "BAW", "A319"), remembered));
    EXPECT_FALSE(qdr::lf_optionMatchesAc("EZY9", head("X", "", "BAW", "A320"), remembered));
    remembered.real = 0;
    EXPECT_FALSE(qdr::lf_optionMatchesAc("BAW", ac, remembered));
}

TEST_F(ServicesTest, AStayIsExtendedUpToTheLongestGapOfItsAircraft) {
    const auto heavy = head("KLM7", "PH-BVA", "KLM", "B77W");
    struct Case {
        const char* name;
        qdr::WeekSlot from;
        qdr::WeekSlot to;
        bool extended;
    };
    // The limit for this heavy type lies between these cases: a gap of 7 half hours is bridged,
    // one of 8 is not. A slot equal to the last one counts as a success.
    const std::vector<Case> cases = {
        {"7 half hours", {2, 10}, {2, 17}, true},
        {"8 half hours", {2, 10}, {2, 18}, false},
        {"nothing new", {2, 10}, {2, 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::Stand stand;
        const auto added = qdr::lf_addStandOption(stand.options, heavy, c.from, heavy.callsign, heavy.registration, false);
        qdr::OptionLastSlot last{c.from, 0};
        EXPECT_EQ(qdr::lf_extendStandOption(c.to, stand, added.id, last, heavy, heavy.registration, false), c.extended);
        if (c.extended && !(c.from == c.to)) {
            // Half hours 10 to 17, both ends included, make eight: the gap is filled, not just its
            // end marked.
            EXPECT_EQ(stand.options[0].hours.count(), 8u);
            EXPECT_EQ(last.slot, c.to);
        }
    }

    // Across midnight: Monday's option gets 47, Tuesday's new option 0 and 1.
    qdr::Stand stand;
    const auto monday = qdr::lf_addStandOption(stand.options, heavy, {1, 46}, "KLM7", "PH-BVA", false);
    qdr::OptionLastSlot last{{1, 46}, 0};
    // From 46 on Monday to 1 on Tuesday is 3 half hours (47, 0, 1), well within the limit.
    ASSERT_TRUE(qdr::lf_extendStandOption({2, 1}, stand, monday.id, last, heavy, "PH-BVA", false));
    ASSERT_EQ(stand.options.size(), 2u);
    EXPECT_EQ(stand.options[0].hours, qdr::HalfHourSet().set(46).set(47));
    EXPECT_EQ(stand.options[1].hours, qdr::HalfHourSet().set(0).set(1));
    EXPECT_EQ(stand.options[1].day, 2u);
    // An option covers a single day, so the id of Tuesday's option is handed back through the
    // last-slot record for the stay to go on there.
    EXPECT_EQ(last.newOptionId, stand.options[1].id);
    // Sunday to Monday wraps the week.
    EXPECT_EQ(qdr::gf_slotDistance({7, 47}, {1, 1}), 2);
}

TEST_F(ServicesTest, TheCallsignListShowsTheActiveLiveAircraftNotParked) {
    qdr::BLOCK_CALLSIGN.value.set({});
    for (const auto& [id, callsign, state] : std::vector<std::tuple<uint32_t, std::string, qdr::MoveState>>{
             {0x100001, "KLM2", qdr::MoveState::flying},
             {0x100002, "BAW1", qdr::MoveState::taxi},
             {0x100003, "AFR1", qdr::MoveState::parked}}) {
        auto& ac = addLive({.id = id, .callsign = callsign, .type = id == 0x100002 ? "A319" : "A320"});
        ac.simStatus = qdr::SimStatus::active;
        ac.moveState = state;
    }
    addLive({.id = 0x100004, .callsign = "EZY1"});  // not in the simulator yet
    EXPECT_TRUE(qdr::gf_fillCallsign2ObjectIdCombo());
    // The list is sorted, as KLM2 was added first. AFR1 is left out because it is parked, EZY1
    // because it is not active.
    EXPECT_EQ(qdr::callsign2ObjectIdList->get(), (std::vector<std::string>{"BAW1", "KLM2"}));
    EXPECT_EQ(qdr::CALLSIGN_2_OBJECTID.value.get(), "BAW1");
    EXPECT_EQ(window->enables.back().id, qdr::blockButton.controlId);
    EXPECT_TRUE(window->enables.back().on);

    // Only parked ones: an empty list, the box and the Block button disabled.
    qdr::liveAcList.erase(qdr::liveAcList.begin(), qdr::liveAcList.begin() + 2);
    // The two aircraft erased were the first added, so AFR1 and EZY1 remain, and neither qualifies
    // for the list.
    EXPECT_FALSE(qdr::gf_fillCallsign2ObjectIdCombo());
    EXPECT_TRUE(qdr::callsign2ObjectIdList->get().empty());
    EXPECT_EQ(qdr::CALLSIGN_2_OBJECTID.value.get(), "");
    // The window still holds the enable calls of the first filling, so those of this one are
    // counted from the end.
    const auto& enables = window->enables;
    ASSERT_GE(enables.size(), 2u);
    EXPECT_FALSE(enables[enables.size() - 2].on);
    EXPECT_FALSE(enables.back().on);
}

TEST_F(ServicesTest, StandNamesAndTheFarthestLiveAircraft) {
    qdr::standList = {qdr::Stand("A1", {}, {52.3, 4.76}, 0.0, 20.0, false, false, false),
                      qdr::Stand("A2", {}, {52.3, 4.761}, 0.0, 20.0, false, false, false)};
    qdr::standList[0].standId = 1;
    qdr::standList[1].standId = 2;
    // Id 0 has a text of its own, apart from that of an id no stand carries, such as 3 or -1 here.
    EXPECT_EQ(qdr::lf_standName(0), "sid==0?");
    EXPECT_EQ(qdr::lf_standName(2), "A2");
    EXPECT_EQ(qdr::lf_standName(3), "sid==?");
    EXPECT_EQ(qdr::lf_standName(-1), "sid==?");

    qdr::engineUserAcData.set({50.0, 8.0});
    // Places an active aircraft due north of the user. One minute of latitude is about one
    // nautical mile, so 25 nm becomes 50 + 25/60, about 50.417 degrees.
    const auto activeAt = [](uint32_t id, double nm) -> qdr::LiveAc& {
        auto& ac = addLive({.id = id, .callsign = "UAL" + std::to_string(id)});
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = id;
        ac.posBlock.latitude = 50.0 + nm / 60.0;
        ac.posBlock.longitude = 8.0;
        return ac;
    };
    auto& nearest = activeAt(0x100001, 20.05);
    // 20.05 nm is slightly beyond the limit and is still tolerated. The result is true when no
    // aircraft had to go, and false when one was put into removal.
    EXPECT_TRUE(qdr::gf_removeFarthestLiveAc(20.0));
    EXPECT_EQ(nearest.simStatus, qdr::SimStatus::active);
    activeAt(0x100002, 25.0);
    // One call removes one aircraft, the farthest; the nearer one keeps its state.
    EXPECT_FALSE(qdr::gf_removeFarthestLiveAc(20.0));
    EXPECT_EQ(qdr::gf_findLiveAc(0x100002)->simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(qdr::gf_findLiveAc(0x100001)->simStatus, qdr::SimStatus::active);
    // Any distance: the farthest active one.
    EXPECT_FALSE(qdr::gf_removeFarthestLiveAc(-1.0));
    // The aircraft at 25 nm is already being removed and no longer counts as active, which leaves
    // the one at 20.05 nm as the farthest.
    EXPECT_EQ(qdr::gf_findLiveAc(0x100001)->simStatus, qdr::SimStatus::removingfromsim);
}

}  // namespace
}  // namespace hmor::test
