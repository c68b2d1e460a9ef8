// The SimConnect thread itself, running against the emulated simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "platform/known_folders.h"
#include "platform/simconnect_library.h"
#include "platform/timer_period.h"
#include "simlink/ai_commands.h"
#include "simlink/own_objects.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

namespace qp = qdr::platform;
using hmor::test::logText;
using hmor::test::SimLinkTest;
using hmor::test::statusErrorText;
using hmor::test::statusText;

namespace {

// Waits (at most a generous while) until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool connectionUsable() {
    return qdr::gf_sendSimRequest([](HANDLE) { return S_OK; }).has_value();
}

#ifdef _WIN32
// A 32-bit DLL (PE32, i386) of one section of code and no entry point, which a 64-bit process
// cannot load.
void lf_write32BitDll(const std::filesystem::path& path) {
    std::string image(0x400, '\0');
    const auto put16 = [&](std::size_t at, uint16_t value) { std::memcpy(image.data() + at, &value, 2); };
    const auto put32 = [&](std::size_t at, uint32_t value) { std::memcpy(image.data() + at, &value, 4); };
    image.replace(0, 2, "MZ");
    put32(0x3C, 0x40);  // where the PE head starts
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    constexpr std::size_t file = 0x44;
    put16(file, 0x014C);  // i386
    put16(file + 2, 1);   // sections
    put16(file + 16, 0xE0);
    put16(file + 18, 0x2102);  // an executable image for a 32-bit machine, a DLL
    constexpr std::size_t optional = file + 20;
    put16(optional, 0x010B);  // PE32
    put32(optional + 4, 0x200);
    put32(optional + 20, 0x1000);
    put32(optional + 24, 0x1000);
    put32(optional + 28, 0x10000000);  // image base
    put32(optional + 32, 0x1000);      // section alignment
    put32(optional + 36, 0x200);       // file alignment
    put16(optional + 40, 4);
    put16(optional + 48, 4);
    put32(optional + 56, 0x2000);  // size of the image
    put32(optional + 60, 0x200);   // size of the heads
    put16(optional + 68, 2);       // Windows GUI
    put32(optional + 72, 0x100000);
    put32(optional + 76, 0x1000);
    put32(optional + 80, 0x100000);
    put32(optional + 84, 0x1000);
    put32(optional + 92, 16);  // data directories
    constexpr std::size_t section = optional + 0xE0;
    image.replace(section, 5, ".text");
    put32(section + 8, 0x200);
    put32(section + 12, 0x1000);
    put32(section + 16, 0x200);
    put32(section + 20, 0x200);
    put32(section + 36, 0x60000020);  // code, executable, readable
    image[0x200] = '\xC3';
    hmor::test::writeFile(path, image);
}
#endif

using SimClientThread = SimLinkTest;

TEST_F(SimClientThread, RetriesTheOpenUntilStoppedOrClosed) {
    sim.setAcceptingConnections(false);
    {
        std::jthread client(qdr::SimClient);
        ASSERT_TRUE(eventually([&] { return sim.openAttempts() >= 3; }));
        EXPECT_EQ(statusText(), "Waiting for MSFS 2020 ...");
        client.request_stop();
    }
    EXPECT_FALSE(sim.connected());
    EXPECT_NE(logText().find("Waiting for MSFS 2020 ..."), std::string::npos);

    // Closing the window ends the wait as well.
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    const int attempts = sim.openAttempts();
    std::jthread client(qdr::SimClient);
    ASSERT_TRUE(eventually([&] { return sim.openAttempts() > attempts; }));
    EXPECT_EQ(statusText(), "Waiting for MSFS 2024 ...");
    qdr::closeRequested = 1;
    client.join();
    EXPECT_FALSE(connectionUsable());
}

TEST_F(SimClientThread, ConnectsSendsOnFramesAndClosesOnStop) {
    const int32_t periodsBefore = qp::gf_openTimerPeriods();
    sim.holdFrames(true);
    {
        std::jthread client(qdr::SimClient);
        ASSERT_TRUE(eventually([] { return !qdr::gf_windowGlobals().simNameText.get().empty(); }));
        EXPECT_TRUE(qdr::gf_windowGlobals().simConnectedFlag.load());
        EXPECT_FALSE(qdr::simNotYetConnected.load());
        EXPECT_EQ(qdr::gf_windowGlobals().simNameText.get(), "MSFS 2020 (11.0.0.0)");
        sim.setRunning(true);
        ASSERT_TRUE(eventually([] { return qdr::simRunning.load(); }));

        // An engine thread swaps positions and queues events while the frames come.
        const uint32_t id = sim.addForeignAircraft({});
        qdr::gf_requestUserAcPosition();
        ASSERT_TRUE(eventually([] { return qdr::userObjectId.load() == 1; }));
        std::jthread engine([id](std::stop_token stop) {
            for (int tick = 0; !stop.stop_requested() && tick < 300; ++tick) {
                qdr::AiPositionCmd command;
                command.objectId = id;
                command.block.latitude = tick;
                qdr::positionFillBuffer->push_back(command);
                qdr::gf_swapPositionBuffers();
                if (tick % 20 == 0) qdr::gf_setNavLights(id, tick % 40 == 0 ? 1 : 0);
                if (tick % 100 == 0) qdr::gf_requestUserAcPosition();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (int i = 0; i < 30; ++i) {
            sim.releaseHeldFrames(1);
            ASSERT_TRUE(sim.waitUntilDelivered(std::chrono::seconds(10)));
            sim.advanceFrames(1);
        }
        engine.join();
        sim.releaseHeldFrames(1);
        ASSERT_TRUE(sim.waitUntilDelivered(std::chrono::seconds(10)));
        EXPECT_FALSE(sim.callsOf("SimConnect_SetDataOnSimObject").empty());
        EXPECT_FALSE(sim.aiObject(id)->events.empty());
        client.request_stop();
    }
    EXPECT_NE(logText().find("SimConnect closed ok"), std::string::npos);
    EXPECT_FALSE(sim.connected());
    EXPECT_FALSE(connectionUsable());
    EXPECT_FALSE(qdr::gf_windowGlobals().simConnectedFlag.load());
    EXPECT_EQ(qp::gf_openTimerPeriods(), periodsBefore);
}

// The error of a handler leaves it only after the library's call has returned: no exception
// crosses the library (on Windows the C frames of a real DLL).
TEST_F(SimClientThread, WrongSimulatorEndsTheThreadButNotTheRun) {
    const int32_t periodsBefore = qp::gf_openTimerPeriods();
    sim.setIdentity("SunRise", 12, 0, 0, 0);
    std::jthread client(qdr::SimClient);
    ASSERT_TRUE(eventually([] { return !statusErrorText().empty(); }));
    client.join();  // ends by itself
    EXPECT_EQ(sim.dispatchFaults(), 0);
    EXPECT_EQ(qp::gf_openTimerPeriods(), periodsBefore);
    EXPECT_EQ(statusErrorText(),
              "71: MSFS 2024 is running ..., switch Simulator, or select the right sim in the drop down list above");
    EXPECT_FALSE(qdr::exitRequested.load());
    EXPECT_FALSE(sim.connected());
    EXPECT_FALSE(qdr::gf_windowGlobals().simConnectedFlag.load());
}

// On Windows the simulator's library is loaded at run time, by its full path: without one, or
// with one that cannot be loaded or lacks a call, the thread says so in the log and the status
// line and waits as for a simulator that is not running; a library put in place meanwhile is
// taken. (The Linux build links the emulated simulator in.)
TEST(SimClientLibrary, AMissingOrUnusableLibraryIsSaidAndWaitedFor) {
#ifndef _WIN32
    GTEST_SKIP() << "the emulated simulator is linked into this build";
#else
    if (qp::gf_simConnectExport("SimConnect_Open") != nullptr)
        GTEST_SKIP() << "a library is loaded already in this process (CTest runs each case alone)";
    hmor::test::restartLog();
    auto window = std::make_shared<hmor::test::RecordingWindow>();
    qdr::gf_installWindowPort(window);
    qdr::gf_resetExitState();
    qdr::gf_resetSimLinkRunState();
    // Beside the program first, then in the default folders of the SDKs of MSFS 2020 and 2024.
    const auto folders = qp::gf_simConnectFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], *qp::gf_executableFolder());
    EXPECT_EQ(folders[1], std::filesystem::path(L"C:\\MSFS SDK\\SimConnect SDK\\lib"));
    EXPECT_EQ(folders[2], std::filesystem::path(L"C:\\MSFS 2024 SDK\\SimConnect SDK\\lib"));

    hmor::test::TempDir empty;
    hmor::test::TempDir broken;
    hmor::test::writeFile(broken / "SimConnect.dll", "not a library");
    hmor::test::TempDir thirtyTwoBit;
    lf_write32BitDll(thirtyTwoBit / "SimConnect.dll");
    qp::gf_setSimConnectFoldersForTests({empty.path()});
    std::jthread client(qdr::SimClient);
    const std::string notFound = "SimConnect.dll not found in " + qdr::gf_path2utf8(empty.path()) +
                                 ": copy it from the simulator's SDK, SimConnect SDK\\lib\\SimConnect.dll";
    EXPECT_TRUE(eventually([&] { return statusText() == notFound; })) << statusText();
    // (The test's log reads '\\' as '/'.)
    EXPECT_NE(logText().find("==> SimConnect.dll not found in "), std::string::npos) << logText();

    // What is wrong with a library that is there, and what mends it: never to copy it again, and
    // no insert ("%1") of the system's text.
    const std::string notWindows64 =
        "cannot be loaded: it is not a 64-bit Windows library (DLL): replace it with SimConnect SDK\\lib\\SimConnect.dll "
        "of the simulator's SDK";
    const struct {
        std::filesystem::path folder;
        std::string said;
    } unusable[] = {
        {broken.path(), notWindows64},
        {thirtyTwoBit.path(), notWindows64},
        {HMOR_SIMCONNECT_NEEDING_RUNTIME_DIR,
         "cannot be loaded: a library it needs is missing or too old: install the Visual C++ runtime, the x64 "
         "\"Microsoft Visual C++ Redistributable\""},
        {HMOR_PARTIAL_SIMCONNECT_DIR, "has no SimConnect_Close: copy it from the simulator's SDK"},
    };
    for (const auto& library : unusable) {
        SCOPED_TRACE(library.said);
        qp::gf_setSimConnectFoldersForTests({library.folder});
        EXPECT_TRUE(eventually([&] { return statusText().find(library.said) != std::string::npos; })) << statusText();
        EXPECT_EQ(statusText().rfind("SimConnect.dll ", 0), 0u) << statusText();
        EXPECT_EQ(statusText().find('%'), std::string::npos);
    }
    EXPECT_FALSE(qp::gf_loadSimConnect().loaded);

    // The emulated simulator's library beside the test program: loaded, named in the log.
    qp::gf_setSimConnectFoldersForTests({*qp::gf_executableFolder()});
    EXPECT_TRUE(eventually([] { return statusText() == "Waiting for MSFS 2020 ..."; })) << statusText();
    EXPECT_NE(logText().find("SimConnect.dll loaded: "), std::string::npos);
    EXPECT_NE(logText().find("(without SimConnect_AICreateNonATCAircraft_EX1, an SDK before MSFS 2024)"),
              std::string::npos);
    client.request_stop();
    client.join();
    qdr::gf_installWindowPort(nullptr);
#endif
}

// Where the library was looked for, when it was nowhere: beside the program, then in the SDKs'
// folders, each named.
TEST(SimClientLibrary, AMissingLibraryIsSaidWithEveryFolderSearched) {
    const std::filesystem::path program("C:\\HMOR");
    const std::vector<std::filesystem::path> folders{program, "C:\\MSFS SDK\\SimConnect SDK\\lib",
                                                     "C:\\MSFS 2024 SDK\\SimConnect SDK\\lib"};
    const std::string copy = ": copy it from the simulator's SDK, SimConnect SDK\\lib\\SimConnect.dll";
    EXPECT_EQ(qp::gf_simConnectNotFoundText(folders, program),
              "SimConnect.dll not found beside hmor.exe (C:\\HMOR), nor in C:\\MSFS SDK\\SimConnect SDK\\lib, "
              "nor in C:\\MSFS 2024 SDK\\SimConnect SDK\\lib" + copy);
    // The program's folder unknown: the SDKs' only.
    EXPECT_EQ(qp::gf_simConnectNotFoundText({folders[1], folders[2]}, {}),
              "SimConnect.dll not found in C:\\MSFS SDK\\SimConnect SDK\\lib, "
              "nor in C:\\MSFS 2024 SDK\\SimConnect SDK\\lib" + copy);
}

// A simulator that closes sends QUIT; one that crashes sends nothing more, and its connection
// fails from then on: either ends the run, once.
TEST_F(SimClientThread, ClosedOrCrashedSimulatorEndsTheRun) {
    const struct {
        const char* name;
        void (qp::SimEmulator::*end)();
    } ends[] = {{"QUIT", &qp::SimEmulator::quit}, {"crash", &qp::SimEmulator::crash}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        hmor::test::resetSimLinkWorld();
        hmor::test::restartLog();
        sim.setAcceptingConnections(true);
        std::jthread client(qdr::SimClient);
        ASSERT_TRUE(eventually([] { return qdr::gf_windowGlobals().simConnectedFlag.load(); }));
        sim.setRunning(true);
        ASSERT_TRUE(eventually([] { return qdr::simRunning.load(); }));
        // Objects of the run that the close would remove, were the simulator still there.
        sim.installTitles({"Livery"});
        for (const char* atcId : {"BAW1", "BAW2"}) {
            qdr::gf_sendSimRequest([&](HANDLE handle) {
                return SimConnect_AICreateNonATCAircraft(handle, "Livery", atcId, {50.0, 8.0, 1000.0, 0, 0, 0, 0, 0},
                                                         qdr::requestCreateAc);
            });
        }
        ASSERT_TRUE(eventually([&] { return sim.aiObjectIds().size() == 2 && qdr::gf_isOwnObject(sim.aiObjectIds()[1]); }));
        (sim.*end.end)();
        ASSERT_TRUE(eventually([] { return qdr::exitRequested.load(); }));
        EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::simWasClosed);
        EXPECT_FALSE(qdr::simRunning.load());
        // The thread goes on dispatching until the run stops it; the end is said once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client.request_stop();
        client.join();
        EXPECT_FALSE(connectionUsable());
        const std::string log = logText();
        EXPECT_EQ(hmor::test::occurrences(log, "Flight Simulator no longer connected, HMOR will stop ..."), 1u);
        // Nothing is sent to a simulator that is gone: no removal, no request that could only fail.
        EXPECT_TRUE(sim.callsOf("SimConnect_AIRemoveObject").empty());
        EXPECT_EQ(log.find("remove AI ac from sim failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("SimConnect request error"), std::string::npos) << log;
    }
}

}  // namespace
