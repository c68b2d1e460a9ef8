/*
 * Feeds a user aircraft's title and ATC model through the emulated simulator and checks which
 * type, half wing span and category the program derives from them. The fixture fills a small
 * aircraft database before it connects, so the handler that runs in pump() finds known data. Each
 * case sets the aircraft, sends the title and model request, pumps the answer on the test's own
 * thread, and then reads the program's global state, log and status line. That state is shared, so
 * a case first puts back whatever an earlier one could have left behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "tests/simlink/simlink_fixture.h"

using hmor::test::logText;
using hmor::test::SimLinkTest;
using hmor::test::statusText;

namespace {

// In nautical miles, which is 92.6 m; it differs from categoryMean so that a result shows which of
// the two fallbacks was taken.
constexpr double maxSpan = 0.05;
constexpr double categoryMean = 0.01;  // what the database answers for a type it does not list

// Turns a full span in metres into a half span in nautical miles: 64.75 m gives 32.375 m, or about
// 0.0175.
double halfSpanOf(double metres) { return metres * 0.5 / 1852.0; }

class UserModelTest : public SimLinkTest {
protected:
    // The base class resets the world first, and connect() comes last so that the database is
    // complete before any message is handled.
    void SetUp() override {
        SimLinkTest::SetUp();
        qdr::gf_clearDbase();
        auto& sets = qdr::dbaseTypeSets;
        // XT and ZZZ0 are in neither the large nor the heavy set, and their rows expect Light.
        sets.aircrafts = {"A359", "B38M", "772", "A332", "B737", "B738", "A321", "CRJ7", "E190", "XT", "ZZZ0"};
        sets.large = {"B38M", "B737", "B738", "A321", "CRJ7", "E190"};
        sets.heavy = {"A359", "772", "A332"};
        // ZZZ0 is listed with a span of zero; its row expects a known type that still gets the
        // maximum span.
        qdr::wingspanMap = {{"A359", halfSpanOf(64.75)}, {"B38M", halfSpanOf(35.9)}, {"772", halfSpanOf(60.9)},
                            {"A332", halfSpanOf(60.3)}, {"B737", halfSpanOf(35.8)}, {"B738", halfSpanOf(35.8)},
                            {"A321", halfSpanOf(35.8)}, {"CRJ7", halfSpanOf(23.2)}, {"E190", halfSpanOf(28.7)},
                            {"XT", halfSpanOf(10.0)},   {"ZZZ0", 0.0}};
        qdr::maxHalfSpan = maxSpan;
        qdr::categoryHalfSpans.fill(categoryMean);
        connect();
    }
    void TearDown() override {
        qdr::gf_clearDbase();
        SimLinkTest::TearDown();
    }
    void userAircraft(const std::string& title, const std::string& model) {
        auto user = sim.userAircraft();
        user.title = title;
        user.atcModel = model;
        sim.setUserAircraft(user);
        // Drops the title stored by the previous aircraft, so that each request starts without
        // one.
        qdr::userTitle.set({});
        qdr::gf_requestUserAcTitleAndModel();
        pump();
    }
};

struct ModelCase {
    const char* model;
    const char* title;
    double halfSpan;
    // When false, the row also expects the maximum span and the status line asking for a report.
    bool known;
    int category;
    const char* logLine;  // the line after the ten blanks of a continuation
};

TEST_F(UserModelTest, ModelRulesTable) {
    const std::vector<ModelCase> cases = {
        {"A350-900", "", halfSpanOf(64.75), true, qdr::acHeavy,
         "SimConnect: User aircraft model: A359, half wing span: 32.4 meter, category: Heavy"},
        {"N738B", "", halfSpanOf(35.9), true, qdr::acLarge, "SimConnect: User aircraft model: B38M, half wing span"},
        {"777", "", halfSpanOf(60.9), true, qdr::acHeavy, "SimConnect: User aircraft model: 772, half"},
        {"A330-200 (RR)", "", halfSpanOf(60.3), true, qdr::acHeavy, "SimConnect: User aircraft model: A332, half"},
        // The longest known type before the marker; types the database does not list do not count.
        {"ABXT.0.text", "", halfSpanOf(10.0), true, qdr::acLight, "SimConnect: User aircraft model: XT, half"},
        {"$$:B738", "", halfSpanOf(35.8), true, qdr::acLarge, "SimConnect: User aircraft model: B738, half"},
        {"737", "PMDG 737-700 Lufthansa", halfSpanOf(35.8), true, qdr::acLarge,
         "SimConnect: User aircraft model: B737, half"},
        {"737", "Some 737", maxSpan, false, qdr::acLight, "SimConnect: User aircraft model: 737, category: Light"},
        {"Boeing 787", "", maxSpan, false, qdr::acLight, "SimConnect: User aircraft model: Boeing 787, category: Light"},
        {"QQQ", "", maxSpan, false, qdr::acLight, "SimConnect: User aircraft model: QQQ, category: Light"},
        {"ZZZ0", "", maxSpan, true, qdr::acLight, "SimConnect: User aircraft model: ZZZ0, half wing span: 92.6 meter"},
        {"A321-ish model", "Aerosoft A321", halfSpanOf(35.8), true, qdr::acLarge,
         "SimConnect: User aircraft model deduced from title: A321, half wing span: 17.9 meter, category: Large"},
        {"A319 model", "Aerosoft A319 CFM", maxSpan, false, qdr::acLight,
         "SimConnect: User aircraft model deduced from title: A319, category: Light"},
        {"camerapod", "", halfSpanOf(28.7), true, qdr::acLight, "SimConnect: User aircraft model: camerapod\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        hmor::test::restartLog();
        qdr::gf_clearStatusMessage();
        // Starts from the opposite value, so the check below passes only if handling the answer
        // writes the flag.
        qdr::gf_windowGlobals().userTypeKnownFlag = !c.known;
        userAircraft(c.title, c.model);
        const auto log = logText();
        EXPECT_NE(log.find(std::string("          model raw: ") + c.model), std::string::npos);
        // This is a substring search, so a row may give just the start of its line. The camerapod
        // row ends in a line break to show that neither span nor category follows the name.
        EXPECT_NE(log.find(std::string("          ") + c.logLine), std::string::npos) << log;
        // Stops the test here when no span was set, as the next line dereferences the optional.
        ASSERT_TRUE(qdr::userAcHalfSpan.get().has_value());
        EXPECT_DOUBLE_EQ(*qdr::userAcHalfSpan.get(), c.halfSpan);
        EXPECT_EQ(qdr::gf_windowGlobals().userTypeKnownFlag.load(), c.known);
        EXPECT_EQ(qdr::userAcCategory.load(), c.category);
        EXPECT_EQ(statusText(), c.known ? ""
                                        : "User aircraft wing span unknown, max is taken instead, please report in my Forum!");
    }
}

TEST_F(UserModelTest, NoModelTakesTheCrj7) {
    // CRJ7 is in the large set, so finding Heavy unchanged at the end shows that this path takes
    // over the span alone and leaves the category as it was.
    qdr::userAcCategory = qdr::acHeavy;
    userAircraft("Some title", "");
    EXPECT_EQ(qdr::gf_windowGlobals().userTitleText.get(), "Unknown (encrypted?) aircraft");
    EXPECT_EQ(statusText(), "171: No model info from your user aircraft received in SimConnect, CRJ7 is taken instead");
    EXPECT_DOUBLE_EQ(*qdr::userAcHalfSpan.get(), halfSpanOf(23.2));
    EXPECT_EQ(qdr::userAcCategory.load(), qdr::acHeavy);
}

}  // namespace
