/*
 * Checks which link and airport files the scan writes for an installed scenery, and which messages
 * it leaves. The fixture writes a made-up scenery file below a Community folder, walks its airport
 * records as a worker would, and returns the messages with the file names found in the two output
 * folders. The tests compare these with a table of cases, read back the contents of written files,
 * and make a link write fail. The last test works on the per-airport locks alone, with threads of
 * its own.
 */
#include "airport_scan/airport_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <thread>

#include "tests/airport_scan/scan_fixture.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

class AirportFiles : public hmor::test::AirportScanTest {
protected:
    // The two name lists are sorted and complete, so a test can compare them exactly and notice an
    // unexpected file.
    struct Outcome {
        std::vector<std::string> messages;
        std::vector<std::string> thirdparty;  // file names written
        std::vector<std::string> simaddon;
    };

    // Reads every airport of a scenery file below `package` as a scan worker does.
    Outcome process(const std::string& package, std::vector<hmor::tools::BglAirportSpec> airports, bool msfs2020) {
        const auto root = dir / "Community";
        const auto bgl = root / package / "scenery" / "APX1.bgl";
        hmor::test::writeScenery(bgl, std::move(airports));
        // The context keeps only a pointer to the locks, so they must live until the walk below
        // has ended.
        qdr::IdentLocks locks;
        const qdr::AirportScanContext context{root, dir / "tp", dir / "sa", msfs2020,
                                              &qdr::gf_isSupportedAirport, &locks, nullptr};
        const auto words = qdr::BglWords::load(bgl);
        // Drops messages left from before, so that the outcome holds only those of this walk.
        qdr::gf_takeScanMessages();
        qdr::gf_walkBglAirports(*words, context.isSupported, [&](const qdr::BglAirportRecord& record) {
            qdr::gf_processAirportRecord(*words, record, bgl, context);
        });
        return {qdr::gf_takeScanMessages(), names(dir / "tp"), names(dir / "sa")};
    }

    // The iterator gives entries in no fixed order, hence the sort, and would throw on a missing
    // folder, which here simply means that nothing was written. Folders are listed as well as
    // files.
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> result;
        if (!fs::exists(folder)) return result;
        for (const auto& entry : fs::directory_iterator(folder)) result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

    void TearDown() override {
        fs::remove_all(dir / "tp");
        fs::remove_all(dir / "sa");
        AirportScanTest::TearDown();
    }
};

TEST_F(AirportFiles, LinksComparisonsAndGeneratedFiles) {
    using V = std::vector<std::string>;
    // `messages` must each match a whole message, while `absent` holds fragments that may not
    // occur in any message.
    struct Case {
        const char* what;
        std::string package;
        std::string ident;
        int stands;
        int helipads;
        bool msfs2020;
        V thirdparty;
        V simaddon;
        V messages;
        V absent;
    };
    // The installed count is stands plus helipads, as in LOWI with 2 + 1 = 3 positions. For a
    // third-party airport with an archive, an XML file is expected beside the link only when more
    // is installed than archived: 45 against 40 gives both, 38 only the link. An archive entry
    // without a count is taken as 0, so 3 stands already exceed it. With msfs2020 false the same
    // 45 stands give the link alone.
    const std::vector<Case> cases = {
        {"archive of 40, installed 38: the link only", "somemaker-eham", "EHAM", 38, 0, true, {"EHAM.txt"}, {},
         {"thirdparty airport EHAM linked to archive/thirdparty/Some%20Maker/EHAM.xml"},
         {"parkpos", "Generated"}},
        {"archive of 40, installed 45: link, message and file", "somemaker-eham", "EHAM", 45, 0, true,
         {"EHAM.txt", "EHAM.xml"}, {},
         {"===> EHAM has 45 parkpos while archived one has 40", "Generated EHAM.xml: 45 positions"}, {}},
        {"2024: the link only", "somemaker-eham", "EHAM", 45, 0, false, {"EHAM.txt"}, {}, {}, {"parkpos", "Generated"}},
        {"archive entry without a count", "aerosoft-eddf", "EDDF", 3, 0, true, {"EDDF.txt", "EDDF.xml"}, {},
         {"===> EDDF has 3 parkpos while archived one has 0"}, {}},
        {"publisher without an archive of the airport", "aerosoft-lowi", "LOWI", 2, 1, true, {"LOWI.xml"}, {},
         {"thirdparty Aerosoft LOWI does not exist", "Generated LOWI.xml: 3 positions, of which 1 helipad"}, {}},
        {"no publisher", "some-scenery-lfpg", "LFPG", 1, 3, true, {"LFPG.xml"}, {},
         {"===> No publisher found", "Generated LFPG.xml: 4 positions, of which 3 helipads"}, {}},
        {"simulator add-on without archive", "microsoft-airport-eham", "EHAM", 5, 0, true, {}, {"EHAM.xml"},
         {"EHAM does not exist as simaddon", "Generated EHAM.xml: 5 positions"}, {"parkpos"}},
        {"simulator add-on with archive", "Microsoft-Airport-EGLL", "EGLL", 90, 0, true, {}, {"EGLL.txt"},
         {"simaddon airport EGLL linked to archive/simaddon/EGLL.xml"}, {"parkpos", "Generated"}},
        {"no stands: no file", "some-scenery-kjfk", "KJFK", 0, 0, true, {}, {}, {}, {"Generated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = process(c.package, {hmor::test::sceneryAirport(c.ident, c.stands, c.helipads)}, c.msfs2020);
        EXPECT_EQ(outcome.thirdparty, c.thirdparty);
        EXPECT_EQ(outcome.simaddon, c.simaddon);
        for (const auto& message : c.messages) EXPECT_THAT(outcome.messages, Contains(message));
        for (const auto& text : c.absent) EXPECT_THAT(outcome.messages, Not(Contains(HasSubstr(text))));
        // Several rows use EHAM, so an EHAM.xml left by one row would show up in the file list of
        // the next.
        fs::remove_all(dir / "tp");
        fs::remove_all(dir / "sa");
        fs::remove_all(dir / "Community");
    }
}

TEST_F(AirportFiles, RedirectAndGeneratedFileContents) {
    qdr::dbasePublishers.push_back({"Blank Space Ltd", "blankspace"});
    // The entry carries the archive's count behind the ident: 2, fewer than the 3 stands and 1
    // helipad installed below. That is why both the link and the generated file are expected.
    qdr::thirdpartyAirports20.push_back({"Blank Space Ltd", {"EHAM2"}});
    auto airport = hmor::test::sceneryAirport("EHAM", 3, 1);
    // -3000 mm is -9.84 ft, which the file must give as -10; cutting off the decimals would give
    // -9.
    airport.altitudeMm = -3000;
    process("blankspace-eham", {airport}, true);
    // The spaces in the publisher's name must be percent-encoded in the link.
    EXPECT_EQ(readFile(dir / "tp" / "EHAM.txt"), "archive/thirdparty/Blank%20Space%20Ltd/EHAM.xml\n");

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((dir / "tp" / "EHAM.xml").c_str()));
    // pugixml returns empty nodes and an empty string for what it cannot find, so a missing
    // parameter fails the comparison instead of crashing.
    const auto parameter = [&](const char* name) {
        return document.child("root").child("parameters").find_child_by_attribute("parameter", "name", name)
            .attribute("value").as_string();
    };
    EXPECT_STREQ(parameter("publisher"), "Blank Space Ltd");
    EXPECT_STREQ(parameter("altitude"), "-10");
    EXPECT_STREQ(parameter("num_parkpos"), "4");
    std::vector<std::string> ids;
    // Reads the ids in document order, so the comparison also checks the order in which they were
    // written.
    for (const auto parkpos : document.child("root").child("parkpositions").children("parkpos")) {
        ids.push_back(parkpos.attribute("id").as_string());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"g1", "g2", "g3", "helipad1"}));  // sorted by name
}

TEST_F(AirportFiles, FailedRedirectWriteGeneratesTheAirport) {
    fs::create_directories(dir / "tp" / "EHAM.txt");  // a folder where the redirect file goes
    // 38 stands are fewer than the 40 archived, which normally gives the link alone, so an
    // EHAM.xml here can only come from the failed link. The blocking folder is itself listed in
    // thirdparty, hence Contains rather than an exact list.
    const auto outcome = process("somemaker-eham", {hmor::test::sceneryAirport("EHAM", 38)}, true);
    EXPECT_THAT(outcome.thirdparty, Contains("EHAM.xml"));
    EXPECT_THAT(outcome.messages, Contains(HasSubstr("EHAM.txt did not succeed")));
    EXPECT_THAT(outcome.messages, Not(Contains(HasSubstr("linked to"))));
}

TEST_F(AirportFiles, OneAirportIsProcessedByOneWorkerAtATime) {
    qdr::IdentLocks locks;
    auto held = locks.lock("EHAM");
    // Atomic because the threads write these flags while the test reads them.
    std::atomic<bool> otherIdent{false};
    std::atomic<bool> sameIdent{false};
    std::jthread other([&] {
        auto lock = locks.lock("EGLL");
        otherIdent = true;
    });
    std::jthread same([&] {
        auto lock = locks.lock("EHAM");
        sameIdent = true;
    });
    // Returns only if EGLL can be locked while EHAM is held; with one lock for both idents the
    // test would hang here.
    other.join();
    EXPECT_TRUE(otherIdent);
    // Gives the second thread time to reach the lock, so that the flag would be set by now if EHAM
    // were not exclusive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(sameIdent);
    // Must come before the join, since the thread cannot end until it gets the lock.
    held.unlock();
    same.join();
    EXPECT_TRUE(sameIdent);
}

}  // namespace
