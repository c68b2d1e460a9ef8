// The local service's own rules: sessions, the order of the replies and what follows the last
// one, the synthesised weather answers, and the download site.
#include <gtest/gtest.h>

#include "core/download.h"
#include "core/time_version.h"
#include "tests/support/test_env.h"
#include "tools/local_service.h"

namespace hmor::test {
namespace {

using hmor::tools::ReplyKind;
using nlohmann::json;

// The service's fixed clock, so expected times are exact. The half second falls away where a test
// reads an epoch as int64_t, which gives 1718000100.
constexpr double serviceNow = 1718000100.5;

// Builds the request as if already parsed: the form holds plain values, and without a query the
// path and the target are the same.
RecordedRequest post(const std::string& path, std::map<std::string, std::string> form) {
    RecordedRequest request;
    request.method = "POST";
    request.path = path;
    request.target = path;
    request.form = std::move(form);
    return request;
}

RecordedRequest get(const std::string& target) {
    RecordedRequest request;
    request.method = "GET";
    request.target = target;
    // Without a '?' find gives npos and the whole target is the path. Percent escapes stay as
    // written, so decoding them is left to the service.
    request.path = target.substr(0, target.find('?'));
    return request;
}

// Parsing throws on a body that is not JSON, which fails the test. The "status" inside the body is
// separate from Reply::status, and most checks here read the former.
json body(const Reply& reply) { return json::parse(reply.body); }

// Starts a service on a chosen reply folder and calls answer() directly, so sessions and replies
// are tested without a network. The log callback writes into the fixture's lines, so a service
// must not outlive the fixture; the tests hold theirs in local variables.
class LocalServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<tools::LocalService> start(const std::filesystem::path& replies,
                                               const std::filesystem::path& airports = {}) {
        tools::LocalServiceOptions options;
        options.replies = replies;
        options.site = site.path();
        options.airports = airports;
        options.clock = [] { return serviceNow; };
        options.log = [this](std::string_view line) { lines.emplace_back(line); };
        return std::make_unique<tools::LocalService>(options);
    }
    // Opens a new session and gives its GUID, which the later traffic and weather requests must
    // carry.
    std::string login(tools::LocalService& service) {
        const json reply = body(service.answer(post("/v4/auth", {{"license", "KEY"}, {"software", "HMOR 11.10.9"}})));
        EXPECT_EQ(reply["status"], 200);
        return reply["GUID"].get<std::string>();
    }
    // Without a "buffercount" this asks for a live reply; adding that field turns it into a
    // request for buffered snapshots.
    static RecordedRequest liveRequest(const std::string& guid) {
        return post("/v4/traffic", {{"GUID", guid}, {"querytype", "locationtraffic"}, {"toffset", "0"}});
    }

    TempDir site;
    std::vector<std::string> lines;
};

TEST_F(LocalServiceTest, OnlyALoggedInSessionGetsTraffic) {
    const auto service = start(fixturePath("replies"));
    EXPECT_EQ(body(service->answer(post("/v4/auth", {{"license", ""}})))["status"], 404);
    const std::string guid = login(*service);
    // A second login gets a GUID of its own and leaves the first session valid, as the accepted
    // request with the first GUID shows below.
    const json again = body(service->answer(post("/v4/auth", {{"license", "KEY"}})));
    EXPECT_NE(again["GUID"], guid);
    EXPECT_GT(again["expiry"].get<double>(), serviceNow + 86400.0);

    EXPECT_EQ(body(service->answer(liveRequest("other")))["status"], 401);
    EXPECT_EQ(body(service->answer(post("/v4/weather", {{"GUID", "other"}})))["status"], 401);
    // The session is known, so the refusal is about the query: 400, not 401.
    EXPECT_EQ(body(service->answer(post("/v4/traffic", {{"GUID", guid}, {"querytype", "airporttraffic"}})))["status"], 400);
    EXPECT_EQ(body(service->answer(liveRequest(guid)))["status"], 200);

    EXPECT_EQ(body(service->answer(post("/v4/deauth", {{"GUID", guid}})))["status"], 200);
    // The first call ended the session, so its GUID is now as unknown as "other" was.
    EXPECT_EQ(body(service->answer(post("/v4/deauth", {{"GUID", guid}})))["status"], 401);
    EXPECT_EQ(body(service->answer(liveRequest(guid)))["status"], 401);
    // An unknown path is refused by the status of the reply itself, so the body is not parsed.
    EXPECT_EQ(service->answer(post("/v4/unknown", {})).status, 404);
}

TEST_F(LocalServiceTest, LiveRepliesPlayOnceInOrderThenTheTrafficEnds) {
    const TempDir replies;
    for (int n = 1; n <= 2; ++n) {
        // The paces differ, 3001 and 3002, so the checks below can tell which reply was played.
        tools::gf_writeReply(replies.path(), ReplyKind::live, static_cast<std::size_t>(n),
                             json{{"status", 200}, {"rrl", 3000 + n}, {"data", {{"n", json::array({n})}}}});
    }
    writeFile(replies / "live" / "000003.json", R"({"status":200,"data":{"n":)");  // cut short when recorded
    tools::gf_writeReply(replies.path(), ReplyKind::parked, 1, json{{"status", 200}, {"rrl", 2000}, {"data", {{"p", 1}}}});
    const auto service = start(replies.path());
    const std::string guid = login(*service);

    EXPECT_EQ(body(service->answer(liveRequest(guid)))["rrl"], 3001);
    EXPECT_EQ(body(service->answer(liveRequest(guid)))["rrl"], 3002);
    // The first round meets the broken third file, passes over it and gets the empty closing
    // reply; the second finds nothing left. Both keep the pace 3002 of the last good reply.
    for (int after = 0; after < 2; ++after) {
        const json end = body(service->answer(liveRequest(guid)));
        EXPECT_EQ(end["status"], 200);
        EXPECT_EQ(end["rrl"], 3002) << "the pace of the recording goes on";
        EXPECT_TRUE(end["data"].empty());
        EXPECT_EQ(end["dataepoch"].get<int64_t>(), 1718000100);
    }
    // Two requests came after the end, but it is logged once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "the recorded live traffic has ended"), 1);
    // The broken file counts as played too: two good replies and one passed over make 3.
    EXPECT_EQ(service->played(ReplyKind::live), 3u);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("reply passed over: ") && line.find("000003.json") != std::string::npos;
    }));

    // Parked traffic repeats its last reply; a missing buffered reply is an empty one.
    const auto parked = post("/v4/traffic", {{"GUID", guid}, {"querytype", "parkedtraffic"}});
    EXPECT_EQ(body(service->answer(parked))["data"]["p"], 1);
    EXPECT_EQ(body(service->answer(parked))["data"]["p"], 1);
    auto bufferedRequest = liveRequest(guid);
    // Five snapshots are asked for, so the answer holds five members, the last of them buffer_4,
    // all without aircraft.
    bufferedRequest.form["buffercount"] = "5";
    const json buffered = body(service->answer(bufferedRequest));
    EXPECT_EQ(buffered["status"], 200);
    EXPECT_EQ(buffered["data"].size(), 5u);
    EXPECT_TRUE(buffered["data"]["buffer_4"].empty());
}

TEST_F(LocalServiceTest, WithoutRecordedWeatherTheNearestStationAndStandardPressureAnswer) {
    const TempDir replies;
    // The folder has a live reply but no weather, so the answers below have to be made up from the
    // airport list.
    writeFile(replies / "live" / "000001.json", R"({"status":200,"data":{}})");
    const auto service = start(replies.path(), sourcePath("tools/sample_world/airports.xml"));
    const std::string guid = login(*service);

    const json metar = body(service->answer(post("/v4/nearestmetar", {{"GUID", guid}, {"lat", "51.5020"}, {"lon", "0.0500"}})));
    ASSERT_EQ(metar["data"].size(), 1u);
    EXPECT_EQ(metar["data"][0]["ICAO"], "EGLC");
    // Without a position there is no nearest station: the list is empty, not an error.
    EXPECT_EQ(body(service->answer(post("/v4/nearestmetar", {{"GUID", guid}})))["data"].size(), 0u);

    const json weather = body(service->answer(post("/v4/weather", {{"GUID", guid}, {"querytype", "locwx"}, {"airports", "EGLC"}})));
    // 1013 is the standard pressure in whole hectopascals.
    EXPECT_EQ(weather["data"]["QNH"], 1013);
    EXPECT_EQ(weather["data"]["METAR"].get<std::string>().substr(0, 5), "EGLC ");

    // A folder's own weather replies are played instead, the last one repeated.
    const auto recorded = start(fixturePath("replies"));
    // Sessions belong to one service, so this second one needs its own login.
    const std::string session = login(*recorded);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(body(recorded->answer(post("/v4/weather", {{"GUID", session}})))["data"]["QNH"], 1021);
    }
}

TEST_F(LocalServiceTest, TheDownloadSiteServesItsFilesOnly) {
    writeFile(site / "downloads" / "versions.json", R"({"dbase":{"major":1,"minor":0,"patch":0}})");
    writeFile(site / "downloads" / "MSFS" / "archive" / "thirdparty" / "Some Maker" / "EGLL.xml", "<root/>");
    // Lies beside the downloads folder, so a single step up from there would reach it.
    writeFile(site / "secret.txt", "outside");
    const auto service = start(fixturePath("replies"));

    const Reply versions = service->answer(get("/downloads/versions.json"));
    EXPECT_EQ(versions.status, 200);
    EXPECT_EQ(versions.contentType, "application/json");
    EXPECT_EQ(service->answer(get("/downloads/MSFS/archive/thirdparty/Some%20Maker/EGLL.xml")).body, "<root/>");
    // Dot-dot steps are refused both plain and percent-coded, as are a missing file and the bare
    // folder. The last two name a file that exists, so they are refused for the form of the path:
    // an empty part and a backslash.
    for (const char* refused : {"/downloads/../secret.txt", "/downloads/%2e%2e/secret.txt", "/downloads/missing.json",
                                "/downloads", "/downloads//versions.json", "/downloads\\versions.json"}) {
        EXPECT_EQ(service->answer(get(refused)).status, 404) << refused;
    }

    // The program's own download client fetches from it.
    qdr::gf_setDownloadSite(service->baseUrl());
    // The client asks below a folder named after the program's major version. The explicit length
    // 3 is needed because the text starts with a null character and would otherwise be empty.
    writeFile(site / "downloads" / std::to_string(qdr::programVersion.major) / "dbase.enc", std::string("\0\1\2", 3));
    const TempDir destination;
    const bool downloaded = qdr::gf_downloadFromSite("dbase.enc", destination / "dbase.enc");
    // The site is process-wide, so it is put back before the assertion: a failing ASSERT leaves
    // the test at once and later tests would still use this service.
    qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(readFile(destination / "dbase.enc"), std::string("\0\1\2", 3));
}

}  // namespace
}  // namespace hmor::test
