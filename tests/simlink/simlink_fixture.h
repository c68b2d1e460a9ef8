#pragma once
// A simulator link connected to the emulated simulator, pumped by the test itself: every
// message is handled on the test's thread when pump() says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "airports/stands.h"
#include "core/app_shell.h"
#include "core/dbase_lookup.h"
#include "core/engine_shared.h"
#include "core/status.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"
#include "simlink/sim_request.h"
#include "simlink/user_aircraft.h"
#include "tests/support/test_env.h"

namespace hmor::test {

// Puts the link, the emulator, the stop flags, the status line and the window texts back to
// the state before a run.
inline void resetSimLinkWorld() {
    qdr::platform::gf_simEmulator().reset();
    qdr::gf_resetSimLinkRunState();
    qdr::gf_resetSimConnectQueues();
    qdr::gf_clearStands();
    qdr::gf_setUserStandReporter({});
    {
        std::lock_guard lock(qdr::newObjectMutex);
        qdr::newObjectList.clear();
    }
    qdr::engineUserAcData.set({});
    qdr::liveCreateDeque.clear();
    qdr::staticCreateDeque.clear();
    qdr::removeDeque.clear();
    qdr::gf_resetExitState();
    qdr::gf_clearStatusError();
    qdr::userAcData.set({});
    qdr::userOnGround = false;
    qdr::newUserData = false;
    qdr::userTitle.set({});
    qdr::userStandName.set({});
    qdr::userAcHalfSpan.set({});
    qdr::userAcCategory = qdr::acLarge;
    qdr::SIM_CHOICE.value.set("MSFS 2020");
    auto& window = qdr::gf_windowGlobals();
    window.simConnectedFlag = false;
    window.simRunningFlag = false;
    window.userTypeKnownFlag = false;
    window.simNameText.set({});
    window.userTitleText.set({});
    window.userStandText.set({});
}

inline std::string statusText() {
    auto& window = qdr::gf_windowGlobals();
    std::lock_guard lock(window.statusMutex);
    return window.statusText;
}

inline std::string statusErrorText() {
    auto& window = qdr::gf_windowGlobals();
    std::lock_guard lock(window.statusMutex);
    return window.statusErrorText;
}

inline std::vector<qdr::NewObjectEntry> takeNewObjects() {
    std::lock_guard lock(qdr::newObjectMutex);
    return std::exchange(qdr::newObjectList, {});
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

inline std::vector<std::string_view> callNames(const std::vector<qdr::platform::SimCall>& calls) {
    std::vector<std::string_view> names;
    for (const auto& call : calls) names.push_back(call.function);
    return names;
}

class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSimLinkWorld();
        restartLog();
        window = std::make_shared<RecordingWindow>();
        qdr::gf_installWindowPort(window);
        sim.setAcceptingConnections(true);
    }
    void TearDown() override {
        qdr::gf_installWindowPort(nullptr);
        if (handle != nullptr) SimConnect_Close(handle);
        resetSimLinkWorld();
    }

    // Opens, registers and handles the OPEN message, as the SimConnect thread does.
    void connect() {
        ASSERT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
        qdr::gf_setSimConnection(handle);
        qdr::gf_setupSimConnect(handle);
        pump();
    }
    // As the SimConnect thread pumps: a handler's failure is raised once the call has returned.
    void pump() { qdr::gf_dispatchSimMessages(handle); }
    void frame() {
        sim.advanceFrames(1);
        pump();
    }

    // Sends the user data request and handles its answer.
    void userDataAt(double latitude, double longitude, bool onGround = false) {
        auto user = sim.userAircraft();
        user.latitude = latitude;
        user.longitude = longitude;
        user.onGround = onGround;
        sim.setUserAircraft(user);
        qdr::gf_requestUserAcPosition();
        pump();
    }

    qdr::platform::SimEmulator& sim = qdr::platform::gf_simEmulator();
    HANDLE handle = nullptr;
    std::shared_ptr<RecordingWindow> window;
};

}  // namespace hmor::test
