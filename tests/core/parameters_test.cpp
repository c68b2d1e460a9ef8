/*
 * Checks the values, ranges and lookups of the global settings, and what happens when the callsign
 * list is cleared. The settings objects are shared by the whole process, so a test that changes
 * SIM_CHOICE sets it back to "MSFS 2020" before it ends. The last test swaps in a recording
 * window, because the effect on the screen can be seen just through the calls that reach the
 * window port.
 */
#include "core/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "core/settings_keys.h"
#include "core/strings.h"
#include "core/window_port.h"
#include "tests/support/test_env.h"

namespace {

// The options are grouped by length: 24 orders of four names from index 0, 24 of three from index
// 24, 12 of two from index 48 and 4 single names from index 60, which makes 64. Index 30 is 24 +
// 6: the six orders of AIG, FSLTL, JF come first, then AIG, FSLTL, MTL starts.
TEST(SettingsKeys, PackageSelectorOffersEveryOrderOfEveryChoice) {
    const auto& options = qdr::aiPackageSelectorOptions;
    ASSERT_EQ(options.size(), 64u);
    // A set drops duplicates, so an equal size proves that no order is listed twice.
    EXPECT_EQ(std::set<std::string>(options.begin(), options.end()).size(), 64u);
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "AIG, FSLTL, JF, MTL"},
        {1, "AIG, FSLTL, MTL, JF"},
        {2, "AIG, JF, FSLTL, MTL"},
        {23, "MTL, JF, FSLTL, AIG"},
        {24, "AIG, FSLTL, JF"},
        {30, "AIG, FSLTL, MTL"},
        {47, "MTL, JF, FSLTL"},
        {48, "AIG, FSLTL"},
        {49, "FSLTL, AIG"},
        {59, "MTL, JF"},
        {60, "AIG"},
        {63, "MTL"},
    };
    for (const auto& [index, text] : cases) EXPECT_EQ(options[index], text) << index;
    EXPECT_EQ(qdr::AI_PACKAGE_SELECTOR.options, options);
    EXPECT_EQ(qdr::AI_PACKAGE_SELECTOR.value.get(), options[0]);
}

TEST(SettingsKeys, NumberListsGiveTheRange) {
    struct Case {
        const qdr::ComboParameter* parameter;
        std::size_t count;
        int32_t minimum;
        int32_t maximum;
    };
    const std::vector<Case> cases = {
        {&qdr::MAX_PARK_SEL, 7, 0, 500},
        {&qdr::MAX_LIVE_SEL, 7, 0, 500},
        {&qdr::RANGE, 20, 2, 100},
        {&qdr::AR_ABOVE_HEIGHT, 11, 18000, 48000},
        {&qdr::AIRP_HEIGHT, 11, 2000, 48000},
        {&qdr::parking_percentage, 21, 0, 100},
        {&qdr::TIME_SHIFT_DAYS, 14, 0, 13},
        {&qdr::TIME_SHIFT_MINS, 60, 0, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter->name);
        EXPECT_EQ(c.parameter->values.size(), c.count);
        EXPECT_EQ(c.parameter->minimum, c.minimum);
        EXPECT_EQ(c.parameter->maximum, c.maximum);
        // The range is given by the ends of the list, so a list must start with its lowest value
        // and end with its highest.
        EXPECT_EQ(c.parameter->minimum, c.parameter->values.front());
        EXPECT_EQ(c.parameter->maximum, c.parameter->values.back());
    }
    // Built from one list, but each holds its own copy.
    EXPECT_NE(qdr::MAX_LIVE_SEL.values.data(), qdr::MAX_PARK_SEL.values.data());
    EXPECT_FLOAT_EQ(qdr::MAX_FIT_FL.minimum, 0.5F);
    EXPECT_FLOAT_EQ(qdr::MAX_FIT_FL.maximum, 24.0F);
    EXPECT_FLOAT_EQ(qdr::MAX_FIT_FL.value, 24.0F);
}

TEST(SettingsKeys, FindCurrentIndexComparesByteForByte) {
    // Without options there is no index to return, not even 0.
    qdr::StringComboParameter noOptions("X", "a", {}, 0x8100, 0);
    EXPECT_FALSE(noOptions.findCurrentIndex());

    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"MSFS 2020", 0}, {"MSFS 2024", 1}, {"msfs 2024", std::nullopt}, {"", std::nullopt}};
    for (const auto& [value, expected] : cases) {
        // The value can hold a text that is not among the options, such as "msfs 2024"; the lookup
        // then finds nothing instead of the nearest match.
        qdr::SIM_CHOICE.value.set(value);
        EXPECT_EQ(qdr::SIM_CHOICE.findCurrentIndex(), expected) << value;
    }
    qdr::SIM_CHOICE.value.set("MSFS 2020");
}

TEST(SettingsKeys, ObjectIdIsDecimalFor2020AndHexOtherwise) {
    const std::vector<std::tuple<std::string, uint32_t, std::string>> cases = {
        {"MSFS 2020", 255, "255"}, {"MSFS 2024", 255, "ff"}, {"MSFS 2024", 0xABCDEF01, "abcdef01"}, {"", 10, "a"}};
    // The format follows the current SIM_CHOICE value. An empty choice falls into the hex case, so
    // 10 becomes "a"; 0xABCDEF01 has its top bit set and must still print as an unsigned number.
    for (const auto& [choice, id, expected] : cases) {
        qdr::SIM_CHOICE.value.set(choice);
        EXPECT_EQ(qdr::gf_objectId2Str(id), expected) << choice;
    }
    qdr::SIM_CHOICE.value.set("MSFS 2020");
}

TEST(SettingsKeys, FitHoursOfEveryOptionMapBackToThemselves) {
    for (const float hours : qdr::MAX_FIT_FL.values) {
        // The half-hour index starts at 0 for 0.5 hours: 0.5 gives 1 - 1 = 0 and 24.0 gives 48 - 1
        // = 47.
        const auto halfHours = static_cast<int32_t>(std::lround(2.0 * hours)) - 1;
        EXPECT_EQ(qdr::gf_maxFit2Hours(halfHours), hours) << halfHours;
    }
    for (const int32_t halfHours : {44, 46, 47}) EXPECT_EQ(qdr::gf_maxFit2Hours(halfHours), 24.0F);
    // By the same formula 30 would be 15.5 hours, but the result is 15.0. An index below zero
    // gives the lowest option.
    EXPECT_EQ(qdr::gf_maxFit2Hours(30), 15.0F);
    EXPECT_EQ(qdr::gf_maxFit2Hours(-3), 0.5F);
}

// Keeps the ids of the controls that were asked to refill their lists, in call order.
class RefillRecorder : public hmor::test::RecordingWindow {
public:
    void refillControlList(uint16_t controlId) override { refilled.push_back(controlId); }
    std::vector<uint16_t> refilled;
};

TEST(SettingsKeys, ClearingTheCallsignListLeavesOneEmptyEntry) {
    auto window = std::make_shared<RefillRecorder>();
    qdr::gf_installWindowPort(window);
    qdr::callsign2ObjectIdList->set({"", "KLM123", "DLH4"});
    qdr::CALLSIGN_2_OBJECTID.value.set("KLM123");
    // The setting and the global must refer to the same list, or clearing one would leave the
    // other with the old callsigns.
    ASSERT_EQ(qdr::CALLSIGN_2_OBJECTID.callsigns, qdr::callsign2ObjectIdList);

    qdr::gf_clearCallsign2ObjectIdCombo();

    EXPECT_EQ(qdr::callsign2ObjectIdList->get(), std::vector<std::string>{""});
    EXPECT_EQ(qdr::CALLSIGN_2_OBJECTID.value.get(), "");
    ASSERT_EQ(window->shown.size(), 1u);
    EXPECT_EQ(window->shown[0].id, 0x803F);
    EXPECT_EQ(window->shown[0].text, "");
    // The new text alone is not enough: the control also has to reload its list, and exactly once.
    EXPECT_EQ(window->refilled, std::vector<uint16_t>{0x803F});
    qdr::gf_installWindowPort(nullptr);
}

}  // namespace
