#pragma once
// Stand lists for the airport data tests, and a fixture that starts each test with an empty
// stand list and its own log.
#include <gtest/gtest.h>

#include <string>

#include "airports/stands.h"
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

class AirportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qdr::gf_clearStands();
        restartLog();
    }
    void TearDown() override { qdr::gf_clearStands(); }
};

}  // namespace hmor::test
