#pragma once
// Stand lists, airport file texts and a small aircraft database for the airport data tests,
// and a fixture that starts each test with an empty stand list, default parking settings, no
// airport folder and its own log.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "airports/apf_controls.h"
#include "airports/apf_file.h"
#include "airports/stands.h"
#include "core/dbase.h"
#include "core/settings_keys.h"
#include "tests/support/test_env.h"

namespace hmor::test {

// A stand of radius 20 m at the position.
inline qdr::Stand standAt(const std::string& name, double latitude, double longitude) {
    return qdr::Stand(name, {}, {latitude, longitude}, 0.0, 20.0, false, false, false);
}

inline void numberStands() {
    int32_t id = 0;
    for (auto& stand : qdr::standList) stand.standId = ++id;
}

inline const qdr::Stand* findStand(const std::string& name) {
    for (const auto& stand : qdr::standList)
        if (stand.name == name) return &stand;
    return nullptr;
}

// An airport file: the meta block of the given version, the parameters (name, value) and the
// "parkpositions" content as written.
inline std::string apfText(std::string_view version, const std::vector<std::pair<std::string, std::string>>& parameters,
                           std::string_view parkpositions) {
    std::string text = fmt::format(
        "<?xml version=\"1.0\"?>\n<root>\n<meta><info name=\"author\" value=\"HMOR\"/>"
        "<info name=\"version\" value=\"{}\"/><info name=\"copyright\" value=\"Copyright HMOR developers\"/>"
        "<info name=\"sim\" value=\"1\"/></meta>\n<parameters>\n",
        version);
    for (const auto& [name, value] : parameters)
        text += fmt::format("<parameter name=\"{}\" value=\"{}\"/>\n", name, value);
    return text + fmt::format("</parameters>\n<parkpositions>\n{}</parkpositions>\n</root>\n", parkpositions);
}

// A few registrations in the aircraft database while the object lives.
class ScopedAirportsDbase {
public:
    ScopedAirportsDbase() : saved_(std::exchange(qdr::dbaseRecords, {})) {
        qdr::dbaseRecords = {{"D-AIBC", "DLH", "A320", "CLH", false}, {"PH-BXA", "KLM", "B738", "", false}};
    }
    ~ScopedAirportsDbase() { qdr::dbaseRecords = std::move(saved_); }
    ScopedAirportsDbase(const ScopedAirportsDbase&) = delete;
    ScopedAirportsDbase& operator=(const ScopedAirportsDbase&) = delete;

private:
    std::vector<qdr::DbaseRec> saved_;
};

// The nine settings an airport file changes, at their defaults.
inline void resetApfSettings() {
    qdr::MAX_LIVE_SEL.value = qdr::MAX_LIVE_SEL.defaultValue;
    qdr::MAX_FIT.value = qdr::MAX_FIT.defaultValue;
    qdr::MAX_FIT_FL.value = qdr::MAX_FIT_FL.defaultValue;
    qdr::RANGE.value = qdr::RANGE.defaultValue;
    qdr::parking_percentage.value = qdr::parking_percentage.defaultValue;
    qdr::AUTO_RANGE.value = qdr::AUTO_RANGE.defaultValue;
    qdr::INITIAL_LOAD_ONLY.value = qdr::INITIAL_LOAD_ONLY.defaultValue;
    qdr::RT_PARKTRAFFIC_ONLY.value = qdr::RT_PARKTRAFFIC_ONLY.defaultValue;
    qdr::PARK_SOFT.value = qdr::PARK_SOFT.defaultValue;
    qdr::WEEK.value = qdr::WEEK.defaultValue;
}

class AirportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qdr::gf_clearStands();
        qdr::handmadeOverruled = false;
        resetApfSettings();
        std::filesystem::remove_all("airports");
        restartLog();
    }
    void TearDown() override {
        qdr::gf_clearStands();
        qdr::handmadeOverruled = false;
        qdr::gf_installApfControlHooks({});
        std::filesystem::remove_all("airports");
        resetApfSettings();
    }
};

}  // namespace hmor::test
