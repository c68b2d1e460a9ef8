// Login and logout: which replies make a session, what the user is told when the service
// refuses, and what a logout changes.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "core/app_shell.h"
#include "core/errors.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "tests/traffic_service/service_fixture.h"
#include "tests/traffic_service/test_service_config.h"
#include "traffic_service/login.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Adds nothing to ServiceTest but the suite name; the server, the log helpers and startSession
// used below come from there.
class LoginTest : public ServiceTest {};

// Runs one authenticate() per reply and holds its return value, the status, the session flag, the
// weather reader's GUID and the log against the same row. A session needs both halves: status 200
// without a GUID fails, and so does a GUID under status 401, 0 or -200.
TEST_F(LoginTest, OnlyStatus200WithAGuidIsALogin) {
    struct Case {
        const char* name;
        Reply reply;
        bool success;
        std::optional<int32_t> status;  // the service's, when it refused
        // A text the log must contain. The empty string is found in any log, so rows with "" make
        // no claim about it.
        const char* logLine;
    };
    constexpr std::nullopt_t none = std::nullopt;
    // The optional status separates two kinds of failure: a number means the service refused,
    // empty means the reply could not be read as a login. 0 and -200 are possible statuses
    // themselves, so no number is free to stand for "none".
    const Case cases[] = {
        {"captured reply", Reply::json(fixtureReply("login.json")), true, none, "Authenticated at RT server 'rtw03a'"},
        {"no type", Reply::json(R"({"status":200,"GUID":"abc","wrrl":20})"), true, none,
         "Authenticated at RT server '?'"},
        // Replies that are no login and no refusal: failed as without an answer.
        {"no GUID", Reply::json(R"({"status":200,"wrrl":20})"), false, none,
         "RT login failed: the reply holds no session GUID"},
        {"empty GUID", Reply::json(R"({"status":200,"GUID":""})"), false, none, "the reply holds no session GUID"},
        {"GUID not a text", Reply::json(R"({"status":200,"GUID":17})"), false, none, "the reply holds no session GUID"},
        {"no status", Reply::json(R"({"GUID":"abc"})"), false, none, "RT login failed: the reply holds no status"},
        {"status no number", Reply::json(R"({"status":"OK","GUID":"abc"})"), false, none,
         R"(RT login failed: "status" is a string ("OK"), not a number)"},
        {"a list", Reply::json(R"([{"status":200,"GUID":"abc"}])"), false, none,
         "RT login failed: the reply is an array, not a JSON object: [{"},
        {"401", Reply::json(R"({"status":401,"GUID":"abc"})"), false, 401, ""},
        {"403", Reply::json(R"({"status":403,"GUID":"abc"})"), false, 403, ""},
        {"402", Reply::json(R"({"status":402})"), false, 402, ""},
        {"500", Reply::json(R"({"status":500})"), false, 500, ""},
        // Any number the service sends is its status, also those the program might take for its own.
        {"-200", Reply::json(R"({"status":-200,"GUID":"abc"})"), false, -200, ""},
        {"0", Reply::json(R"({"status":0,"GUID":"abc"})"), false, 0, ""},
        {"cut off", Reply::invalidJson(), false, none,
         R"(RT login failed: invalid JSON: {"status": 200, "data": {"a1b2c3": [1, 2)"},
        {"502 page", Reply::badGatewayPage(), false, none, "RT login failed: invalid JSON: <html>"},
        {"empty reply", Reply::emptyBody(), false, none, "Authentication: empty response"},
        {"closed without reply", Reply::closeWithoutReply(), false, none,
         "Authentication failed: Server returned nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the GUID of the row before, so that the GUID check further down sees only what
        // this row's login stored.
        qdr::gf_resetRtReaders();
        qdr::weatherReader.wrrl.store(20);
        // Starts from false, so a true afterwards can only come from this login.
        qdr::gf_windowGlobals().rtSessionActive.store(false);
        restartLog();
        server.enqueue("/v4/auth", "", c.reply);
        std::optional<int32_t> status;
        EXPECT_EQ(qdr::authenticate(status), c.success);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(qdr::gf_windowGlobals().rtSessionActive.load(), c.success);
        EXPECT_EQ(qdr::weatherReader.sessionGuidCopy().empty(), !c.success);
        EXPECT_THAT(log(), HasSubstr(c.logLine));
        // The texts of nlohmann's exceptions start with "[json.exception."; the log is to carry
        // the program's own wording, such as "invalid JSON: <html>", and not the library's.
        EXPECT_THAT(log(), Not(HasSubstr("json.exception")));
    }
}

TEST_F(LoginTest, TheAccountTextTellsKindAndDaysLeft) {
    // The captured reply: professional, expiring 36 hours after the test clock's now.
    server.enqueue("/v4/auth", "", Reply::json(fixtureReply("login.json")));
    // 36 hours are 129600 s, and 129600 / 86400 = 1.5 truncates to the 1 day expected below.
    std::optional<int32_t> status;
    ASSERT_TRUE(qdr::authenticate(status));
    EXPECT_EQ(qdr::gf_windowGlobals().rtAccountText.get(), "RT professional license, 1 day left");
    EXPECT_EQ(qdr::rtProfessional.load(), 1);
    EXPECT_EQ(qdr::weatherReader.sessionGuidCopy(), "b1d4c1b0-3c2e-4f7a-9d55-6f1e2a9b7c31");
    EXPECT_EQ(qdr::weatherReader.wrrl.load(), 20);

    // The whole days left, truncated: the last day before the expiry still shows 0 days; a
    // license whose expiry has come (to the second) or passed says so.
    const struct {
        // Kept as text and pasted into the JSON unchanged, so a row can hold 18446744073709551615,
        // which does not fit an int64_t. That many seconds would be some 213 trillion days, yet
        // 3161572 are expected, so the row pins a much smaller upper bound. In the plain rows
        // 86400 s ahead give 86400 / 86400 = 1 day, and 86399 s give 0.
        std::string expiry;
        // Further members of the reply, with their own leading comma because they are pasted
        // straight after the wrrl value. Without a "type" the license counts as standard; type 2
        // makes it professional.
        const char* members;
        const char* account;
    } rows[] = {
        {std::to_string(testEpoch + 86400), "", "RT standard license, 1 day left"},
        {std::to_string(testEpoch + 86399), "", "RT standard license, 0 days left"},
        {std::to_string(testEpoch + 1), "", "RT standard license, 0 days left"},
        {std::to_string(testEpoch), "", "RT standard license, expired"},
        {std::to_string(testEpoch - 1), "", "RT standard license, expired"},
        {std::to_string(testEpoch - 86400), "", "RT standard license, expired"},
        {std::to_string(testEpoch - 19884 * int64_t{86400}), R"(,"type":2)", "RT professional license, expired"},
        // At the ends of the integer range.
        {"-9223372036854775808", "", "RT standard license, expired"},
        {"18446744073709551615", "", "RT standard license, 3161572 days left"},
    };
    // There is no reset between the rows: a login over an existing session has to replace the
    // account text.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expiry);
        // fmt turns doubled braces into single ones. In the closing "{}}}" the first pair takes
        // the row's members and the rest becomes the brace that ends the object.
        server.enqueue("/v4/auth", "",
                       Reply::json(fmt::format(R"({{"status":200,"GUID":"abc","expiry":{},"wrrl":20{}}})", row.expiry,
                                               row.members)));
        ASSERT_TRUE(qdr::authenticate(status));
        EXPECT_EQ(qdr::gf_windowGlobals().rtAccountText.get(), row.account);
    }

    // Without an expiry, or with one that is no number, the end of the license is not known.
    const struct {
        // The format string already has the comma before these members, so a row brings none and
        // must not be empty: "20,}" would not be JSON.
        const char* members;
        const char* account;
        const char* logged;
    } unknownEnds[] = {
        {R"("type":2)", "RT professional license, its end is not known", ""},
        {R"("expiry":"soon")", "RT standard license, its end is not known",
         R"(RT login: "expiry" is a string ("soon"), not a number: taken as not known)"},
    };
    for (const auto& row : unknownEnds) {
        SCOPED_TRACE(row.members);
        restartLog();
        server.enqueue("/v4/auth", "",
                       Reply::json(fmt::format(R"({{"status":200,"GUID":"abc","wrrl":20,{}}})", row.members)));
        // A missing or unreadable expiry costs the day count in the account text, not the login.
        ASSERT_TRUE(qdr::authenticate(status));
        EXPECT_EQ(qdr::gf_windowGlobals().rtAccountText.get(), row.account);
        EXPECT_THAT(log(), HasSubstr(row.logged));
    }
}

// The login reads its pace by the rule of every reply; one that cannot be read is named and the
// default pace taken, and the login goes on.
TEST_F(LoginTest, APaceThatIsNoWholeNumberIsNamedAndTheDefaultTaken) {
    const struct {
        // Raw JSON, so the quotes decide the type: 20.5 is a number and "abc" a text. "500.0" is a
        // text too, but it holds a whole number and is taken as 500.
        const char* rrl;
        int32_t taken;
        const char* logged;
    } rows[] = {
        {"20.5", 2000, R"(RT login: "rrl" is 20.5, not a whole number: taken as 2000 ms)"},
        {R"("abc")", 2000, R"(RT login: "rrl" is a string ("abc"), not a number: taken as 2000 ms)"},
        {R"("500.0")", 500, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rrl);
        // No row expects 20, so the 2000 or 500 found afterwards must have been written by this
        // login.
        qdr::weatherReader.rrl.store(20);
        restartLog();
        server.enqueue("/v4/auth", "",
                       Reply::json(fmt::format(R"({{"status":200,"GUID":"abc","wrrl":20,"rrl":{}}})", row.rrl)));
        std::optional<int32_t> status;
        ASSERT_TRUE(qdr::authenticate(status));
        EXPECT_EQ(qdr::weatherReader.rrl.load(), row.taken);
        EXPECT_THAT(log(), HasSubstr(row.logged));
    }
}

// Every status the service refuses a login with is logged as it was sent, and the run is tried
// again: also those that look like no answer at all.
TEST_F(LoginTest, ARefusedLoginLogsTheStatusAsSent) {
    for (const char* sent : {"-200", "0", "503"}) {
        SCOPED_TRACE(sent);
        // Without the reset, the readerError of the round before would satisfy the check below
        // even if this login set nothing.
        qdr::gf_resetExitState();
        restartLog();
        server.enqueue("/v4/auth", "", Reply::json(fmt::format(R"({{"status":{}}})", sent)));
        qdr::Authenticater();
        EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
        // The line break closes the number: without it, "status: -200" would also be found in a
        // line with -2001.
        EXPECT_THAT(log(), HasSubstr(fmt::format("RT login failed, status: {}\n", sent)));
    }
}

// Authenticater has two ways to fail. For statuses 400 to 405 it throws a runtime_error with the
// status and the cause and leaves exitReason at notYetSet. For the other rows it returns normally
// and asks for a restart through exitReason. A thrown text must also stand in the status line.
TEST_F(LoginTest, AuthenticaterTellsTheUserWhyTheLoginFailed) {
    struct Case {
        const char* reply;
        std::optional<std::string> thrown;  // the exception's text
        qdr::ExitReason reason;
    };
    const Case cases[] = {
        {R"({"status":401})", "401: RT login refused: the license key was not accepted", qdr::ExitReason::notYetSet},
        {R"({"status":402})", "402: RT login refused: the license has expired", qdr::ExitReason::notYetSet},
        {R"({"status":403})", "403: RT login refused: no data for this license type", qdr::ExitReason::notYetSet},
        {R"({"status":404})", "404: RT login refused: the license key is unknown", qdr::ExitReason::notYetSet},
        {R"({"status":405})", "405: RT login refused: this login is not allowed", qdr::ExitReason::notYetSet},
        {R"({"status":400})", "400: RT login refused: parameter fault", qdr::ExitReason::notYetSet},
        // An error of the service may pass, and so may a reply that is no login: the run is tried
        // again.
        {R"({"GUID":"abc"})", std::nullopt, qdr::ExitReason::readerError},
        {R"({"status":200})", std::nullopt, qdr::ExitReason::readerError},
        {R"({"status":500})", std::nullopt, qdr::ExitReason::readerError},
        {R"({"status":503})", std::nullopt, qdr::ExitReason::readerError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        qdr::gf_resetExitState();
        qdr::gf_clearStatusError();
        server.enqueue("/v4/auth", "", Reply::json(c.reply));
        std::optional<std::string> thrown;
        try {
            qdr::Authenticater();
        } catch (const std::runtime_error& e) {
            // Copied into a string, because the text belongs to the exception, which is gone after
            // the handler.
            thrown = e.what();
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(qdr::exitReason.load(), c.reason);
        if (c.thrown) {
            // statusText is guarded by statusMutex, so the comparison runs under the lock.
            std::lock_guard lock(qdr::gf_windowGlobals().statusMutex);
            EXPECT_EQ(qdr::gf_windowGlobals().statusText, *c.thrown);
        }
    }
}

TEST_F(LoginTest, ALoginWithoutAnAnswerStopsTheRunForARestart) {
    // A default reply serves any number of requests, so the count of 1 below shows that
    // Authenticater does not try again by itself but leaves that to the restart.
    server.setDefault("/v4/auth", "", Reply::closeWithoutReply());
    qdr::Authenticater();
    EXPECT_EQ(server.requestCount("/v4/auth"), 1u);
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
    // The first delay, in seconds. Further failures in a row double it, up to 300.
    EXPECT_EQ(qdr::exitDelay.load(), 15);
    EXPECT_THAT(log(), HasSubstr("The Authenticater has stopped with an error"));
    EXPECT_TRUE(qdr::trafficReader.sessionGuidCopy().empty());
}

// A close while the service holds back the login's reply ends the login at once, long before
// the request's limit of a minute; the run ends as closed, without an error for the user.
TEST_F(LoginTest, ACloseEndsALoginThatTheServiceHoldsBack) {
    // The limit is far above the 10 s allowed below, so a login that ends in that time was not
    // ended by its own timeout.
    useTestService(server.baseUrl(), std::chrono::seconds(60));
    server.enqueue("/v4/auth", "", Reply::stalledBody(Reply::json(fixtureReply("login.json")), 20));
    auto login = std::async(std::launch::async, [] { qdr::Authenticater(); });
    // The close must meet a request that is already hanging, so the test goes on only once the
    // server holds the connection.
    ASSERT_TRUE(eventually([&] { return server.waitingConnections() == 1; }, std::chrono::seconds(10)));
    qdr::gf_requestClose();
    // If this fails the test returns here, but a future from std::async still blocks in its
    // destructor until the login has ended.
    ASSERT_EQ(login.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // get() rethrows what the login threw, so an exception on close fails the test.
    login.get();
    EXPECT_EQ(server.waitingConnections(), 1u) << "ended by the close, not by the server";
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::userClosedSim);
    EXPECT_THAT(log(), Not(HasSubstr("Authentication failed")));
    EXPECT_THAT(log(), Not(HasSubstr("has stopped with an error")));
    EXPECT_TRUE(qdr::weatherReader.sessionGuidCopy().empty());
}

TEST_F(LoginTest, ASuccessfulLoginSharesTheGuidWithTheTrafficReader) {
    server.enqueue("/v4/auth", "", Reply::json(fixtureReply("login.json")));
    // The tests of authenticate() look at the weather reader's GUID. This one goes through
    // Authenticater and checks that the traffic reader, which keeps its own copy, has the GUID
    // too.
    qdr::Authenticater();
    EXPECT_EQ(qdr::trafficReader.sessionGuidCopy(), "b1d4c1b0-3c2e-4f7a-9d55-6f1e2a9b7c31");
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::notYetSet);
}

// The server hands out the three queued replies in order: the first logout meets a refusal, the
// second a broken reply and the third the confirmation.
TEST_F(LoginTest, LogoutEndsTheSessionOnlyWhenTheServiceConfirms) {
    startSession("GUID-7");
    qdr::gf_windowGlobals().rtSessionActive.store(true);
    server.enqueue("/v4/deauth", "", Reply::json(R"({"status":400,"message":"unknown GUID"})"));
    server.enqueue("/v4/deauth", "", Reply::invalidJson());
    server.enqueue("/v4/deauth", "", Reply::json(R"({"status":200,"message":"Logged out","server":"rtw03a"})"));

    qdr::trafficReader.deauthenticate();
    EXPECT_THAT(log(), HasSubstr("Deauthentication failed, status: 400"));
    qdr::trafficReader.deauthenticate();
    EXPECT_THAT(log(), HasSubstr("Deauthentication: invalid JSON"));
    // Two failed logouts have left the flag and the GUID as they were, so the third can still be
    // sent for GUID-7.
    EXPECT_TRUE(qdr::gf_windowGlobals().rtSessionActive.load());
    EXPECT_EQ(qdr::trafficReader.sessionGuidCopy(), "GUID-7");

    qdr::trafficReader.deauthenticate();
    EXPECT_THAT(log(), HasSubstr("Logged out RT server 'rtw03a'"));
    EXPECT_FALSE(qdr::gf_windowGlobals().rtSessionActive.load());
    EXPECT_TRUE(qdr::trafficReader.sessionGuidCopy().empty());
    // The logout empties the traffic reader's copy of the GUID and leaves the weather reader's
    // alone.
    EXPECT_EQ(qdr::weatherReader.sessionGuidCopy(), "GUID-7");
}

}  // namespace
}  // namespace hmor::test
