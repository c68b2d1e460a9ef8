// A folder of service replies: its layout and order, the move of data times to now and the box.
#include <gtest/gtest.h>

#include "tests/support/test_env.h"
#include "tools/reply_folder.h"

namespace hmor::test {
namespace {

using hmor::tools::ReplyKind;
using nlohmann::json;

// A live record with the given data time (index 10) and position time (index 47).
json liveRecord(const std::string& id, double lat, double lon, json dataTime, json positionTime) {
    json record = json::array();
    // Index 47 is the last one used, so the record needs 48 members; those not set below stay
    // null.
    for (int i = 0; i < 48; ++i) record.push_back(nullptr);
    record[0] = id;
    record[1] = lat;
    record[2] = lon;
    record[10] = std::move(dataTime);
    record[47] = std::move(positionTime);
    return record;
}

TEST(ReplyFolder, PlaysEachKindInFileNameOrderAndNamesABrokenFile) {
    const TempDir dir;
    // Written in reverse, so the order checked below must come from the names, not from the time
    // of writing.
    writeFile(dir / "live" / "000002.json", R"({"status":200,"n":2})");
    writeFile(dir / "live" / "000001.json", R"({"status":200,"n":1})");
    writeFile(dir / "live" / "notes.txt", "not a reply");
    // A reply that reports a failure is still a reply and counts like the others.
    writeFile(dir / "parked" / "a.json", R"({"status":406,"message":"no parked traffic"})");
    const tools::ReplyFolder folder(dir.path());
    ASSERT_EQ(folder.count(ReplyKind::live), 2u);
    EXPECT_EQ(folder.reply(ReplyKind::live, 0)["n"], 1);
    EXPECT_EQ(folder.reply(ReplyKind::live, 1)["n"], 2);
    EXPECT_EQ(folder.count(ReplyKind::parked), 1u);
    // A kind without a folder has no replies; that is no error.
    EXPECT_EQ(folder.count(ReplyKind::buffered), 0u);

    tools::gf_writeReply(dir.path(), ReplyKind::weather, 7, json{{"status", 200}});
    // One file counts as one reply, although it was written with the number 7: gaps in the
    // numbering add nothing.
    EXPECT_EQ(tools::ReplyFolder(dir.path()).count(ReplyKind::weather), 1u);

    // The first text is cut short, the second is valid JSON but not an object. Both must throw an
    // error that names the file.
    for (const char* broken : {R"({"status":200,"data":{)", "[1,2]"}) {
        writeFile(dir / "buffered" / "000001.json", broken);
        try {
            tools::ReplyFolder(dir.path()).reply(ReplyKind::buffered, 0);
            ADD_FAILURE() << broken;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("000001.json"), std::string::npos) << e.what();
        }
    }
    // Only a missing kind is allowed; a missing reply folder throws.
    EXPECT_THROW(tools::ReplyFolder(dir / "missing"), std::runtime_error);
}

TEST(ReplyFolder, DataTimesMoveSoThatTheNewestIsNow) {
    const double now = 1718000100.25;
    {
        SCOPED_TRACE("live: fractional and integral times, the position time and the data epoch");
        // The newest record time is b's 1725117294, so that becomes now and everything moves by
        // the same amount. For a, 1725117290.5 lies 3.5 s earlier and its position time 3.9 s
        // earlier. The data epoch is 2 s later than b and so ends at 1718000102; it does not count
        // as the newest. Record c is too short to have a time and stays as it is.
        json reply{{"status", 200},
                   {"dataepoch", 1725117296},
                   {"data",
                    {{"a", liveRecord("a", 51.4, -0.4, 1725117290.5, 1725117290.1)},
                     {"b", liveRecord("b", 51.4, -0.4, 1725117294, nullptr)},
                     {"c", json::array({"c", 51.4})}}}};
        tools::gf_moveDataTimesTo(reply, ReplyKind::live, now);
        EXPECT_NEAR(reply["data"]["a"][10].get<double>(), now - 3.5, 1e-6);
        EXPECT_NEAR(reply["data"]["a"][47].get<double>(), now - 3.9, 1e-6);
        // A whole number stays whole: now is 1718000100.25, and b gets 1718000100.
        EXPECT_TRUE(reply["data"]["b"][10].is_number_integer());
        EXPECT_EQ(reply["data"]["b"][10].get<int64_t>(), 1718000100);
        EXPECT_TRUE(reply["data"]["b"][47].is_null());
        EXPECT_EQ(reply["dataepoch"].get<int64_t>(), 1718000102);
        EXPECT_EQ(reply["data"]["c"].size(), 2u);
    }
    {
        SCOPED_TRACE("buffered: the newest of all snapshots is now, the others keep their spacing");
        // One shift serves all snapshots: 1725117294.37 in buffer_0 becomes now, so 1725117288.37
        // in buffer_1 becomes now - 6.0 and its position time now - 6.4. The empty snapshot has no
        // say in it.
        json reply{{"status", 200},
                   {"data",
                    {{"buffer_0", {{"a", liveRecord("a", 51.4, -0.4, 1725117294.37, 1725117293.97)}}},
                     {"buffer_1", {{"a", liveRecord("a", 51.4, -0.4, 1725117288.37, 1725117287.97)}}},
                     {"buffer_2", json::object()}}}};
        ASSERT_EQ(tools::gf_newestDataTime(reply, ReplyKind::buffered), 1725117294.37);
        tools::gf_moveDataTimesTo(reply, ReplyKind::buffered, now);
        EXPECT_NEAR(reply["data"]["buffer_0"]["a"][10].get<double>(), now, 1e-6);
        EXPECT_NEAR(reply["data"]["buffer_1"]["a"][10].get<double>(), now - 6.0, 1e-6);
        EXPECT_NEAR(reply["data"]["buffer_1"]["a"][47].get<double>(), now - 6.4, 1e-6);
    }
    {
        SCOPED_TRACE("parked: the time at index 5");
        json reply{{"status", 200},
                   {"data",
                    {{"400a11", {51.47, -0.48, "EGLL_511", "A319", "G-EUPA", 1725117281.99, "BAW117"}},
                     {"400a12", {51.47, -0.45, "EGLL_218R", "A359", "G-XWBA", 1725110000, "BAW15"}}}}};
        tools::gf_moveDataTimesTo(reply, ReplyKind::parked, now);
        EXPECT_NEAR(reply["data"]["400a11"][5].get<double>(), now, 1e-6);
        // The older time lies 7281.99 s before the newest, which gives 1717992818.26, kept as the
        // whole number 1717992818.
        EXPECT_EQ(reply["data"]["400a12"][5].get<int64_t>(), 1718000100 - 7282);
    }
    json weather{{"status", 200}, {"data", {{"QNH", 1019}}}};
    // The move changes its argument in place, so a copy is needed to show that a weather reply
    // stays untouched.
    const json before = weather;
    tools::gf_moveDataTimesTo(weather, ReplyKind::weather, now);
    EXPECT_EQ(weather, before);
}

TEST(ReplyFolder, OnlyRecordsInsideTheBoxStay) {
    // In the order top, bottom, left, right: latitudes 51.42 to 51.52 and longitudes -0.54 to
    // -0.38.
    const tools::TrafficBox box{51.52, 51.42, -0.54, -0.38};
    json live{{"data",
               {{"in", liveRecord("in", 51.47, -0.46, 1, 1)},
                {"north", liveRecord("north", 51.60, -0.46, 1, 1)},
                {"west", liveRecord("west", 51.47, -0.60, 1, 1)},
                {"unplaced", json::array({"unplaced", nullptr, nullptr})}}}};
    tools::gf_keepInBox(live, ReplyKind::live, box);
    // North (51.60) and west (-0.60) fall outside. The record without a position cannot be judged
    // and is kept.
    EXPECT_EQ(live["data"].size(), 2u);
    EXPECT_TRUE(live["data"].contains("in") && live["data"].contains("unplaced"));

    // The data may also be an array; the record taken out leaves no gap, so the other is at index
    // 0.
    json listed{{"data", json::array({liveRecord("in", 51.47, -0.46, 1, 1), liveRecord("east", 51.47, -0.30, 1, 1)})}};
    tools::gf_keepInBox(listed, ReplyKind::live, box);
    ASSERT_EQ(listed["data"].size(), 1u);
    EXPECT_EQ(listed["data"][0][0], "in");

    // Parked records have their position at indexes 0 and 1, where live ones have it at 1 and 2.
    // Record b, at 51.553, lies above the top of 51.52.
    json parked{{"data",
                 {{"a", {51.468, -0.483, "EGLL_511", "A319", "G-EUPA", 1, "BAW1"}},
                  {"b", {51.553, -0.418, "EGWU_12", "A319", "G-EUPB", 1, "null"}}}}};
    tools::gf_keepInBox(parked, ReplyKind::parked, box);
    EXPECT_EQ(parked["data"].size(), 1u);
    EXPECT_TRUE(parked["data"].contains("a"));
}

}  // namespace
}  // namespace hmor::test
