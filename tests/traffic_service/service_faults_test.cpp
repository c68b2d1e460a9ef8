// What a run does when the service fails in ways the readers cannot ride out: a name lookup, a
// connect or a reply that does not come, and replies of the wrong kind. A run that fails by
// itself ends for a restart with the reader's error in the status line; a close during a stall
// takes the close's part (the readers' stop and the logout) no longer than the logout's limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core/app_shell.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "tests/support/stalled_lookup.h"
#include "tests/traffic_service/service_fixture.h"
#include "tests/traffic_service/test_service_config.h"
#include "traffic_service/login.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

const char* const emptyTraffic = R"({"status":200,"rrl":20,"data":{}})";
constexpr auto logoutLimit = 1s;

enum class Fault {
    reply,    // the path's next reply
    lookup,   // from then on every name lookup of the service's host hangs
    connect,  // from then on every connect to the service hangs
};

struct Row {
    const char* what;
    const char* path;  // where the fault comes
    const char* queryType;
    Fault fault;
    Reply reply;  // of a reply fault
    // Ends the run for a restart by itself; otherwise the run stalls until the user closes.
    bool failsByItself;
};

class ServiceFaultTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        useTestService(server.baseUrl(), 60s);
        auto config = qdr::gf_rtServiceConfig();
        config.logoutTimeout = logoutLimit;
        qdr::gf_setRtServiceConfig(config);
        server.setDefault("/v4/auth", "", Reply::json(R"({"status":200,"GUID":"GUID-1","wrrl":20})"));
        server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
        server.setDefault("/v4/nearestmetar", "", Reply::json(fixtureReply("nearest_metar.json")));
        server.setDefault("/v4/weather", "locwx", Reply::json(fixtureReply("weather.json")));
        server.setDefault("/v4/deauth", "", Reply::json(R"({"status":200})"));
    }

    // Points the client at a host whose lookup or connect hangs.
    void moveServiceTo(const std::string& baseUrl) {
        auto config = qdr::gf_rtServiceConfig();
        config.apiHost = baseUrl;
        qdr::gf_setRtServiceConfig(config);
    }

    // Runs a run into the fault, closes it where it does not end by itself, and checks the close's
    // time and how the run ended.
    void play(const Row& row);

    static std::string statusText() {
        std::lock_guard lock(qdr::gf_windowGlobals().statusMutex);
        return qdr::gf_windowGlobals().statusText;
    }
};

void ServiceFaultTest::play(const Row& row) {
    const bool atLogin = row.path == std::string("/v4/auth");
    // A row that fails leaves no reader running into the next one.
    struct ReadersStopped {
        ~ReadersStopped() {
            qdr::trafficReader.requestStop();
            qdr::weatherReader.requestStop();
            eventually([] { return !qdr::trafficReader.readerStarted.load() && !qdr::weatherReader.readerStarted.load(); },
                       30s);
        }
    } readersStopped;
    qdr::gf_resetRtReaders();
    qdr::gf_resetExitState();
    qdr::gf_clearStatusMessage();
    qdr::gf_clearStatusError();
    qdr::gf_serviceAnswered();
    useTestService(server.baseUrl(), 60s);
    auto config = qdr::gf_rtServiceConfig();
    config.logoutTimeout = logoutLimit;
    qdr::gf_setRtServiceConfig(config);
    restartLog();
    std::optional<StalledLookup> lookup;
    std::optional<UnansweredPort> unanswered;
    const auto injectFault = [&] {
        if (row.fault == Fault::lookup) {
            lookup.emplace(20s);
            moveServiceTo(StalledLookup::baseUrl(server.port()));
        } else if (row.fault == Fault::connect) {
            unanswered.emplace();
            moveServiceTo(unanswered->baseUrl());
        }
    };
    const std::size_t stalledBefore = server.waitingConnections();
    if (row.fault == Fault::reply) {
        if (!atLogin) {
            // The fault comes after the first rounds have gone well.
            server.enqueue("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
            server.enqueue("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
        }
        server.enqueue(row.path, row.queryType, row.reply);
    } else if (atLogin) {
        injectFault();
    }

    auto login = std::async(std::launch::async, [] {
        try {
            qdr::Authenticater();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    if (!atLogin) {
        ASSERT_EQ(login.wait_for(10s), std::future_status::ready);
        ASSERT_EQ(login.get(), "");
        qdr::gf_launchWeatherReader();
        qdr::gf_launchTrafficReader();
        ASSERT_TRUE(server.waitForRequests("/v4/weather", "locwx", 1));
        if (row.fault != Fault::reply) {
            ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 2));
            injectFault();
        }
    }

    if (row.failsByItself) {
        ASSERT_TRUE(eventually([] { return qdr::exitRequested.load(); }, 10s)) << "polls on: " << logText();
    } else {
        // Until the fault has hold of a request (a connect that hangs shows nowhere: it is given
        // the time of a few rounds).
        if (row.fault == Fault::lookup) {
            ASSERT_TRUE(eventually([&] { return lookup->begun() > 0; }, 10s));
        } else if (row.fault == Fault::connect) {
            std::this_thread::sleep_for(300ms);
        } else if (row.reply.action == Reply::Action::stallBody) {
            ASSERT_TRUE(eventually([&] { return server.waitingConnections() > stalledBefore; }, 10s));
        } else {
            ASSERT_TRUE(eventually([] { return !qdr::weatherReader.sessionGuidCopy().empty(); }, 10s));
        }
        qdr::gf_requestClose();
    }

    // The close's part once the simulator's objects are removed: the login, when it still
    // runs, ends; then the readers' stop and the logout.
    const auto closeStart = std::chrono::steady_clock::now();
    if (atLogin) {
        ASSERT_EQ(login.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(login.get(), "") << "the run is tried again, not stopped for the user";
    }
    auto close = std::async(std::launch::async, [] { return qdr::gf_stopRtReaders(30s); });
    ASSERT_EQ(close.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(close.get());
    const auto closeTook = std::chrono::steady_clock::now() - closeStart;
    EXPECT_LE(closeTook, logoutLimit + 1s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(closeTook).count() << " ms";

    const std::string text = log();
    if (row.failsByItself) {
        EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
        EXPECT_EQ(qdr::exitDelay.load(), qdr::serviceRetryFirstDelay);
        EXPECT_THAT(text, HasSubstr("has stopped with an error"));
        // The login's failure clears the status line: the run start goes on to its close-down.
        if (!atLogin) {
            EXPECT_THAT(statusText(), HasSubstr("has stopped with an error"));
        }
    } else {
        EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::userClosedSim);
        EXPECT_THAT(text, Not(HasSubstr("has stopped with an error")));
    }
}

TEST_F(ServiceFaultTest, EveryFaultEndsInARestartOrAPromptClose) {
    const Row rows[] = {
        {"login: connect stalls", "/v4/auth", "", Fault::connect, {}, false},
        {"login: body stalls", "/v4/auth", "", Fault::reply,
         Reply::stalledBody(Reply::json(fixtureReply("login.json")), 20), false},
        {"login: the service's pause of a minute", "/v4/auth", "", Fault::reply,
         Reply::json(R"({"status":200,"GUID":"GUID-1","wrrl":60000})"), false},
        {"traffic: connect stalls", "/v4/traffic", "locationtraffic", Fault::connect, {}, false},
        {"traffic: body stalls", "/v4/traffic", "locationtraffic", Fault::reply,
         Reply::stalledBody(Reply::json(fixtureReply("traffic_live.json")), 100), false},

        {"login: status no number", "/v4/auth", "", Fault::reply, Reply::json(R"({"status":"OK","GUID":"G"})"), true},
        {"login: status null", "/v4/auth", "", Fault::reply, Reply::json(R"({"status":null,"GUID":"G"})"), true},
        {"login: a list", "/v4/auth", "", Fault::reply, Reply::json("[]"), true},
        {"login: no session GUID", "/v4/auth", "", Fault::reply, Reply::json(R"({"status":200,"GUID":7})"), true},
        {"traffic: status no number", "/v4/traffic", "locationtraffic", Fault::reply,
         Reply::json(R"({"status":"OK","rrl":20,"data":{}})"), true},
        {"traffic: status null", "/v4/traffic", "locationtraffic", Fault::reply,
         Reply::json(R"({"status":null,"data":{}})"), true},
        {"traffic: a list", "/v4/traffic", "locationtraffic", Fault::reply, Reply::json("[]"), true},
        {"traffic: data as text", "/v4/traffic", "locationtraffic", Fault::reply,
         Reply::json(R"({"status":200,"data":"none"})"), true},
        {"weather: status no number", "/v4/weather", "locwx", Fault::reply,
         Reply::json(R"({"status":"OK","data":{"QNH":1019}})"), true},
        {"weather: status null", "/v4/weather", "locwx", Fault::reply, Reply::json(R"({"status":null})"), true},
        {"weather: a list", "/v4/weather", "locwx", Fault::reply, Reply::json("[]"), true},
        {"station search: status no number", "/v4/nearestmetar", "", Fault::reply,
         Reply::json(R"({"status":"OK","data":[{"ICAO":"EHAM"}]})"), true},
        {"station search: status null", "/v4/nearestmetar", "", Fault::reply, Reply::json(R"({"status":null})"), true},
        {"station search: a list", "/v4/nearestmetar", "", Fault::reply, Reply::json("[]"), true},
        {"station search: data as text", "/v4/nearestmetar", "", Fault::reply,
         Reply::json(R"({"status":200,"data":"EHAM"})"), true},
        {"station search: refused with 404", "/v4/nearestmetar", "", Fault::reply, Reply::json(R"({"status":404})"),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        play(row);
    }
}

// Whatever number a reply's status carries is the service's: one the program might take for a
// stop of its own, or for a reply it cannot read, ends the reader like any other failing status,
// with the reader's error in the status line, a restart, and the status named in the log.
TEST_F(ServiceFaultTest, AnyStatusOfAReplyEndsInARestartThatNamesIt) {
    struct StatusRow {
        const char* path;
        const char* queryType;
        const char* reply;
        const char* logged;
    };
    const StatusRow rows[] = {
        {"/v4/traffic", "locationtraffic", R"({"status":9999,"rrl":20,"data":{}})", "Traffic RT API error: 9999"},
        {"/v4/traffic", "locationtraffic", R"({"status":"9999.0","rrl":20,"data":{}})", "Traffic RT API error: 9999"},
        {"/v4/traffic", "locationtraffic", R"({"status":1,"rrl":20})", "Traffic RT API error: 1"},
        {"/v4/traffic", "locationtraffic", R"({"status":3,"rrl":20})", "Traffic RT API error: 3"},
        {"/v4/weather", "locwx", R"({"status":9999,"wrrl":20})", "Weather RT API error: 9999"},
        {"/v4/weather", "locwx", R"({"status":"9999.0","wrrl":20})", "Weather RT API error: 9999"},
        {"/v4/weather", "locwx", R"({"status":1})", "Weather RT API error: 1"},
        {"/v4/weather", "locwx", R"({"status":3})", "Weather RT API error: 3"},
        {"/v4/nearestmetar", "", R"({"status":9999})", "Weather RT API error: 9999"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.reply);
        play(Row{row.path, row.path, row.queryType, Fault::reply, Reply::json(row.reply), true});
        EXPECT_THAT(log(), HasSubstr(row.logged));
        EXPECT_THAT(log(), Not(HasSubstr("not JSON")));
    }
}

// Removing a transfer whose lookup hangs must not wait for the lookup (libcurl's resolver thread),
// and the logout's own lookup ends at the logout's limit.
TEST_F(ServiceFaultTest, ALookupThatHangsHoldsTheCloseNoLonger) {
    if (!StalledLookup::supported()) GTEST_SKIP() << "Windows' name lookup cannot be made to hang from inside the test";
    const Row rows[] = {
        {"login", "/v4/auth", "", Fault::lookup, {}, false},
        {"traffic", "/v4/traffic", "locationtraffic", Fault::lookup, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        play(row);
    }
}

}  // namespace
}  // namespace hmor::test
