#pragma once
// The surroundings of the tests that run the program's threads together: the emulated
// simulator with a user aircraft on the ground, a scripted service on 127.0.0.1, a recording
// window that every thread may call, and simulated time in which the simulator's frames and
// seconds come every 100 ms and 1 s of it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/window_port.h"
#include "platform/emulation/sim_emulator.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/test_env.h"
#include "tools/test_http_server.h"

namespace hmor::test {

// A window that remembers the last enabled state and check of each control, for any thread.
class LockedWindow : public qdr::WindowPort {
public:
    void postStatusRepaint() override {}
    void invalidateArea(const qdr::ScreenRect&, bool) override {}
    void invalidateWindow(bool) override {}
    void setCheckBox(uint16_t controlId, bool checked) override;
    void enableControl(uint16_t controlId, bool enabled) override;
    bool showControlText(uint16_t, std::string_view) override { return true; }
    bool isControlEnabled(uint16_t controlId) override;
    std::optional<bool> checked(uint16_t controlId);

private:
    std::mutex mutex_;
    std::map<uint16_t, bool> enabled_;
    std::map<uint16_t, bool> checked_;
};

inline constexpr int64_t runEpoch = 1718000000;  // 2024-06-10 06:13:20 UTC

class RunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The service's answers: a professional (type 2) or standard (type 1) login, the nearest
    // station and its weather, and traffic (the fixtures' buffered and live replies, or replies
    // without any aircraft).
    void scriptService(int loginType, bool withTraffic = true);

    qdr::platform::SimEmulator& sim = qdr::platform::gf_simEmulator();
    SteppedClock clock;
    std::optional<qdr::ScopedClock> scopedClock;
    TestHttpServer server;
    std::shared_ptr<LockedWindow> window = std::make_shared<LockedWindow>();
};

}  // namespace hmor::test
