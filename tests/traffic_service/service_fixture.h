#pragma once
// Shared surroundings of the service client tests: a scripted server on 127.0.0.1 that the
// client is pointed at, readers and engine state reset before each test, a recording window,
// and a builder of 48-value live traffic arrays.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/test_dbase.h"
#include "tests/support/test_env.h"
#include "tools/test_http_server.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {

// The query centre the tests use and an array position 3 nm north-east of it.
inline constexpr qdr::LatLon testCentre{52.30, 4.76};
inline constexpr int64_t testEpoch = 1718000000;  // 2024-06-10 06:13:20 UTC

// A live traffic array that passes every filter: an airborne A320 near the test centre.
class TrafficArray {
public:
    TrafficArray();
    TrafficArray& set(std::size_t index, nlohmann::json value);
    const nlohmann::json& json() const { return values_; }

private:
    nlohmann::json values_;
};

// The parse context of a reply near the test centre, with the park airport EHAM set.
qdr::LiveParseContext testLiveContext();


// A reply body from the fixtures, with its rate limits made short so loops run in milliseconds.
std::string fixtureReply(const std::string& name);

// The recording window, safe for the two reader threads that repaint their lamps at once.
class LockedRecordingWindow : public RecordingWindow {
public:
    void invalidateArea(const qdr::ScreenRect& area, bool erase) override {
        std::lock_guard lock(mutex_);
        RecordingWindow::invalidateArea(area, erase);
    }
    void postStatusRepaint() override {
        std::lock_guard lock(mutex_);
        RecordingWindow::postStatusRepaint();
    }

private:
    std::mutex mutex_;
};

// One batch the Traffic Reader handed over, as the test's receiver took it.
struct HandedBatch {
    qdr::TrafficBatchKind kind;
    std::vector<qdr::TrafficRecord> records;
};

class ServiceTest : public ::testing::Test {
protected:
    // The batches handed over since the test began, oldest first.
    static std::vector<HandedBatch> handOvers();
    static void clearHandOvers();

    void SetUp() override;
    void TearDown() override;

    // Both readers hold this session GUID and poll every 20 ms.
    void startSession(const std::string& guid = "GUID-1");
    std::string log() const { return logText(); }

    TestHttpServer server;
    std::shared_ptr<LockedRecordingWindow> window = std::make_shared<LockedRecordingWindow>();
};

// Runs the Traffic Reader's loop on a thread of its own; stops and joins it when destroyed.
class ReaderLoop {
public:
    ReaderLoop();
    ~ReaderLoop();
    ReaderLoop(const ReaderLoop&) = delete;
    ReaderLoop& operator=(const ReaderLoop&) = delete;
    qdr::ReaderEnd finish();  // stops and joins; why the loop ended

private:
    qdr::ReaderEnd end_;
    std::thread thread_;
};

}  // namespace hmor::test
