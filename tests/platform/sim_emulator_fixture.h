/*
 * Gives each test an open connection to the emulated simulator and an empty inbox. Calls go out
 * through handle, pump() dispatches what is waiting, and Inbox::proc copies each message so the
 * test can read it by index. The emulator is a shared object, so it is reset before and after
 * every test.
 */
#pragma once
// The emulated simulator connected as a client connects to it, with the messages of each
// dispatch copied into an inbox the test reads.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"

namespace hmor::test {

namespace qp = qdr::platform;

// Copies of every message a dispatch delivered.
struct Inbox {
    std::vector<std::vector<std::byte>> messages;

    // Static because SimConnect takes a plain function; the inbox arrives through the context
    // pointer that pump() passes. The message is copied whole, by size, since its memory is only
    // good during the callback.
    static void CALLBACK proc(SIMCONNECT_RECV* message, DWORD size, void* context) {
        const auto* bytes = reinterpret_cast<const std::byte*>(message);
        static_cast<Inbox*>(context)->messages.emplace_back(bytes, bytes + size);
    }
    uint32_t idAt(std::size_t i) const {
        SIMCONNECT_RECV head{};
        // Copied out instead of cast, and at() throws if fewer messages arrived than the test
        // expects.
        std::memcpy(&head, messages.at(i).data(), sizeof(head));
        return head.dwID;
    }
    template <typename T>
    T as(std::size_t i) const {
        auto message = qp::gf_simMessageAs<T>(reinterpret_cast<const SIMCONNECT_RECV*>(messages.at(i).data()));
        if (!message) throw std::runtime_error("message too short");
        return *message;
    }
    // The span owns nothing, so read it before the inbox is cleared.
    std::span<const std::byte> block(std::size_t i) const {
        return qp::gf_simObjectDataBlock(reinterpret_cast<const SIMCONNECT_RECV*>(messages.at(i).data()));
    }
};

template <typename T>
T readAt(std::span<const std::byte> block, std::size_t offset) {
    T value{};
    // memcpy because a value in a data block need not be aligned for T. The caller makes sure that
    // offset plus the size of T lies within the block.
    std::memcpy(&value, block.data() + offset, sizeof(T));
    return value;
}

class SimEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.reset();
        sim.setAcceptingConnections(true);
        sim.installTitles({"Livery A", "Livery B", "Livery C", "Rotor A", "Livery, \"A\""});
        ASSERT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
        // Takes in what the opening itself delivers and then drops it, so a test sees only
        // messages it caused.
        pump();
        inbox.messages.clear();
    }
    void TearDown() override { sim.reset(); }
    void pump() { SimConnect_CallDispatch(handle, &Inbox::proc, &inbox); }
    void subscribe(uint32_t id, const char* name) { SimConnect_SubscribeToSystemEvent(handle, id, name); }
    void define(uint32_t def, const char* name, const char* units, SIMCONNECT_DATATYPE type) {
        SimConnect_AddToDataDefinition(handle, def, name, units, type, 0.0F, SIMCONNECT_UNUSED);
    }
    // Takes the object from the simulator's AI and freezes it, as a client that moves it must.
    void hold(uint32_t id) {
        SimConnect_MapClientEventToSimEvent(handle, 214, "FREEZE_LATITUDE_LONGITUDE_SET");
        SimConnect_MapClientEventToSimEvent(handle, 215, "FREEZE_ALTITUDE_SET");
        SimConnect_MapClientEventToSimEvent(handle, 216, "FREEZE_ATTITUDE_SET");
        // Gives group 301 a priority before the events name it: with flags 0 an event is refused
        // if its group is unknown to the client.
        SimConnect_SetNotificationGroupPriority(handle, 301, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
        SimConnect_AIReleaseControl(handle, id, 103);
        for (uint32_t event : {214u, 215u, 216u}) SimConnect_TransmitClientEvent(handle, id, event, 1, 301, 0);
    }
    uint32_t create(const char* title, const char* atcId) {
        const SIMCONNECT_DATA_INITPOSITION at{50.0, 8.0, 1000.0, 0.0, 0.0, 90.0, 0, 0};
        EXPECT_GE(SimConnect_AICreateNonATCAircraft(handle, title, atcId, at, 104), 0);
        // The new object is the last id in the list; 0 means there is none.
        return sim.aiObjectIds().empty() ? 0 : sim.aiObjectIds().back();
    }

    qp::SimEmulator& sim = qp::gf_simEmulator();
    HANDLE handle = nullptr;
    Inbox inbox;
};

}  // namespace hmor::test
