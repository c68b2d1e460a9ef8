/*
 * Runs downloads against a local HTTP server and checks the destination, the log and what else is
 * left in the folder. Only a whole reply of status 200 may replace the destination; after any
 * failure tested here the old file has to be intact and no temporary file left. The site and the
 * timeouts are settings shared by the whole process, so the fixture points them at the server and
 * puts the defaults back. Tests of the overall limit use a manual clock, so that they need not
 * wait for it.
 */
#include "core/download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stop_token>

#include "core/app_shell.h"
#include "core/clock.h"
#include "platform/file_handle.h"

#include "tests/support/stalled_lookup.h"
#include "tests/support/test_env.h"
#include "tools/test_http_server.h"

namespace fs = std::filesystem;
using hmor::test::Reply;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::restartLog();
        qdr::gf_setDownloadSite(server.baseUrl());
        // The low-speed limit of one second lets a stalled transfer end quickly by itself.
        qdr::gf_setDownloadTimeouts({.connectSeconds = 5, .lowSpeedBytesPerSecond = 100, .lowSpeedSeconds = 1});
    }
    // Later tests in this process would otherwise keep using the address of a server that is gone.
    void TearDown() override {
        qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
        qdr::gf_setDownloadTimeouts({});
    }
    std::string url(std::string_view path) const { return server.baseUrl() + std::string(path); }
    bool logHas(std::string_view text) { return hmor::test::logText().find(text) != std::string::npos; }
    // Only the destination itself: no temporary file stays behind.
    void expectOnlyDestination() {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<fs::path>{"versions.json"});
    }

    hmor::test::TestHttpServer server;
    // `destination` is built from `dir`, so `dir` has to come first.
    TempDir dir;
    fs::path destination = dir / "versions.json";
};

TEST_F(DownloadTest, SiteFileArrivesByteForByte) {
    // The length is given because the body holds a zero byte, at which a plain C string would end
    // after 9 of the 15 bytes. The line ending and the byte 0xff would show any conversion as
    // text.
    const std::string body("{\"a\":1}\r\n\0\xff end", 15);
    server.setDefault("/downloads/11/versions.json", "", Reply::text(body, "application/octet-stream"));
    writeFile(destination, "old");
    // Only the file name is passed; the folder part of the URL comes from the function.
    ASSERT_TRUE(qdr::gf_downloadFromSite("versions.json", destination));
    EXPECT_EQ(readFile(destination), body);
    expectOnlyDestination();
    const auto url = this->url("/downloads/11/versions.json");
    EXPECT_TRUE(logHas("Downloaded '" + url + "' to '" + hmor::test::genericSeparators(destination.string()) + "'\n"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("user-agent"), "HMOR");
}

TEST_F(DownloadTest, HttpErrorKeepsTheOldFile) {
    writeFile(destination, "good old file");
    server.setDefault("/downloads/11/versions.json", "", Reply::text("not here", "text/plain", 404));
    EXPECT_FALSE(qdr::gf_downloadFromSite("versions.json", destination));
    EXPECT_EQ(readFile(destination), "good old file");
    expectOnlyDestination();
    const auto url = this->url("/downloads/11/versions.json");
    // libcurl itself reports a status from 400 up as an error, hence its wording here. Lower ones
    // such as 204 and 301 are no error to it and are logged by their number instead.
    EXPECT_TRUE(logHas("Download error: 'HTTP response code said error' for " + url + "\n"));
    EXPECT_TRUE(logHas("==> Downloading '" + url + "' failed !\n"));
}

// Replies that are no complete file: each fails and leaves the old file as it was.
TEST_F(DownloadTest, OnlyAWholeReplyOfStatus200ReplacesTheFile) {
    const struct {
        const char* what;
        Reply reply;
        const char* logged;
    } cases[] = {
        {"empty success", Reply::text("", "text/plain", 204), "Download error: 'HTTP status 204'"},
        {"redirect page", Reply::text("<html>moved</html>", "text/html", 301), "Download error: 'HTTP status 301'"},
        {"cut transfer", Reply::cutShort(Reply::text(std::string(5000, 'x'), "text/plain"), 1000),
         "Download error: 'Transferred a partial file'"},
    };
    // The 301 also shows that a redirect page is not saved as the file. The last reply breaks off
    // after 1000 of its 5000 bytes, so a status of 200 alone is not enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(destination, "good old file");
        server.enqueue("/file", "", c.reply);
        EXPECT_FALSE(qdr::gf_download(qdr::gf_newCurlEasy(), url("/file"), destination, true));
        EXPECT_EQ(readFile(destination), "good old file");
        expectOnlyDestination();
        EXPECT_TRUE(logHas(c.logged));
    }
}

TEST_F(DownloadTest, StalledServerEndsByTimeoutAndKeepsTheOldFile) {
    writeFile(destination, "good old file");
    server.setDefault("/stalled", "", Reply::stall());
    const auto handle = qdr::gf_newCurlEasy();
    // The connection is made but no bytes arrive, so it is the low-speed limit that ends the
    // transfer, not the connect timeout.
    EXPECT_FALSE(qdr::gf_download(handle, url("/stalled"), destination, true));
    EXPECT_EQ(readFile(destination), "good old file");
    expectOnlyDestination();
    EXPECT_TRUE(logHas("Download error: 'Timeout was reached' for " + url("/stalled") + "\n"));
}

// A download that stalls, with a low-speed limit far away: it ends at its overall limit on the
// program's clock, or on a stop, and within 2 s of either. `stalled` waits until the download
// has stalled.
void lf_expectEndAtTheLimitOrOnAStop(const std::string& url, const fs::path& destination,
                                     const std::function<bool()>& stalled) {
    qdr::gf_setDownloadTimeouts({.connectSeconds = 5, .lowSpeedBytesPerSecond = 100, .lowSpeedSeconds = 600});
    // This clock stands still until it is advanced, so the 30 s limit cannot run out by itself
    // while a case waits for the stall.
    qdr::ManualClock clock;
    const qdr::ScopedClock useClock(clock);
    // Advancing by 31 s passes the limit of 30 s and counts as a timeout. The two stops are logged
    // differently: a close request concerns the whole program, the stop source only this one
    // download.
    const struct {
        const char* what;
        std::function<void(std::stop_source&)> end;
        const char* logged;
    } cases[] = {
        {"overall limit", [&](std::stop_source&) { clock.advance(std::chrono::seconds(31)); },
         "Download error: 'Timeout was reached' for "},
        {"close request", [](std::stop_source&) { qdr::gf_requestClose(); }, "Download stopped: "},
        {"caller's stop", [](std::stop_source& stop) { stop.request_stop(); }, "Download stopped: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hmor::test::restartLog();
        writeFile(destination, "good old file");
        // Declared before the future, whose destructor waits for the task. So it outlives the
        // download even if an ASSERT below leaves the function early.
        std::stop_source stop;
        // The download blocks its thread, so it runs in another one while this one brings about
        // its end.
        auto download = std::async(std::launch::async, [&] {
            return qdr::gf_download(qdr::gf_newCurlEasy(), url, destination, true,
                                    {std::chrono::seconds(30), stop.get_token()});
        });
        // Waits for the stall first, so that the end meets a transfer under way and not one that
        // has yet to start.
        ASSERT_TRUE(hmor::test::eventually(stalled, std::chrono::seconds(10)));
        c.end(stop);
        // This wait is in real time, whatever the manual clock says.
        ASSERT_EQ(download.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_FALSE(download.get());
        // The close request stays set until it is reset, and would end the download of the next
        // case too. It is reset only after the download has finished, so that the stop cannot be
        // missed.
        qdr::gf_resetExitState();
        EXPECT_EQ(readFile(destination), "good old file");
        EXPECT_NE(hmor::test::logText().find(std::string(c.logged) + url), std::string::npos);
    }
}

// A server that accepts and never answers.
TEST_F(DownloadTest, StalledServerEndsAtTheOverallLimitOrOnAStop) {
    server.setDefault("/stalled", "", Reply::stall());
    std::size_t requests = 0;
    // Returns true once for each new request. In the second case the count is still 1, equal to
    // `requests`, until the second download arrives; then it is 2 and `requests` follows.
    lf_expectEndAtTheLimitOrOnAStop(url("/stalled"), destination, [&] {
        if (server.requestCount("/stalled") == requests) return false;
        ++requests;
        return true;
    });
    expectOnlyDestination();
}

// A name lookup that does not return: the download is left without waiting for it.
TEST_F(DownloadTest, ALookupThatHangsEndsAtTheOverallLimitOrOnAStop) {
    if (!hmor::test::StalledLookup::supported()) {
        GTEST_SKIP() << "Windows' name lookup cannot be made to hang from inside the test";
    }
    // The lookup hangs for 20 s, far beyond the 2 s a download has to end in, so one that waited
    // for it would fail the test.
    const hmor::test::StalledLookup lookup(std::chrono::seconds(20));
    std::size_t lookups = 0;
    // No request reaches the server here, so the stall is recognised by the number of lookups
    // begun, counted in the same way as the requests above.
    lf_expectEndAtTheLimitOrOnAStop(hmor::test::StalledLookup::baseUrl(server.port()) + "/file", destination, [&] {
        if (lookup.begun() == lookups) return false;
        ++lookups;
        return true;
    });
    expectOnlyDestination();
}

TEST_F(DownloadTest, MissingOutputFolderFailsWithoutATransfer) {
    server.setDefault("/file", "", Reply::text("x", "text/plain"));
    const auto output = dir / "no such folder" / "file";
    const auto handle = qdr::gf_newCurlEasy();
    EXPECT_FALSE(qdr::gf_download(handle, url("/file"), output, true));
    EXPECT_TRUE(logHas("Could not open output file: " + hmor::test::genericSeparators(output.string()) + "\n"));
    // The output is opened before anything is sent, so a folder that does not exist costs no
    // request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, EmptyHandleDoesNothing) {
    const auto before = hmor::test::logText();
    // A default-made handle holds no curl handle. The call returns false before it logs anything
    // or touches the destination.
    EXPECT_FALSE(qdr::gf_download(qdr::CurlEasyHandle(), url("/file"), destination, true));
    EXPECT_EQ(hmor::test::logText(), before);
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(DownloadTest, TemporaryFilesLeftByAnEarlierRunGoWhenTheFileIsDownloadedAgain) {
    // Temporary files are named after the destination, a process id and a number, ending in
    // ".part". The id tells leftovers of another run from a download that this process may still
    // be writing, so `crashed` must differ from our own id.
    const uint32_t self = qdr::platform::gf_processId();
    const uint32_t crashed = self == 4242 ? 4243 : 4242;
    const auto name = [&](const std::string& text) { return dir / text; };
    const fs::path stale[] = {name(fmt::format("versions.json.{}.0.part", crashed)),
                              name(fmt::format("versions.json.{}.17.part", crashed + 1))};
    // Each name misses the pattern in one point. The last two have no process id and number, or go
    // on after ".part".
    const fs::path kept[] = {
        name(fmt::format("versions.json.{}.9999.part", self)),  // a download of this process
        name(fmt::format("other.json.{}.0.part", crashed)),     // another file's
        name("versions.json.notes.part"),
        name(fmt::format("versions.json.{}.0.part.txt", crashed)),
    };
    for (const auto& path : stale) writeFile(path, "half a fi");
    for (const auto& path : kept) writeFile(path, "mine");
    server.setDefault("/downloads/11/versions.json", "", Reply::text("not here", "text/plain", 404));
    // The server answers 404, so the leftovers go even when the new download fails.
    EXPECT_FALSE(qdr::gf_downloadFromSite("versions.json", destination));
    for (const auto& path : stale) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_TRUE(logHas("Removed an unfinished download: " + hmor::test::genericSeparators(path.string()) + "\n"));
    }
    for (const auto& path : kept) EXPECT_EQ(readFile(path), "mine") << path;
}

TEST_F(DownloadTest, OneHandleServesSeveralDownloads) {
    server.setDefault("/a", "", Reply::text("first", "text/plain"));
    server.setDefault("/b", "", Reply::text("second", "text/plain"));
    const auto handle = qdr::gf_newCurlEasy();
    ASSERT_TRUE(qdr::gf_download(handle, url("/a"), dir / "a", true));
    // The second transfer reuses the handle of the first, so neither its address nor its output
    // file may carry over.
    ASSERT_TRUE(qdr::gf_download(handle, url("/b"), dir / "b", false));
    EXPECT_EQ(readFile(dir / "a"), "first");
    EXPECT_EQ(readFile(dir / "b"), "second");
}

}  // namespace
