/*
 * Writes and reads the list of scanned liveries as XML and checks both directions, along with the
 * texts of errors and log lines. gf_writeLiveriesScanned stores the global scannedLiveries and
 * gf_readLiveriesScanned fills it again, throwing if nothing usable is found.
 * gf_readLastLiveryScan instead returns an optional result that also holds the source file of a
 * livery. Most tests put a handwritten file in the cache's place and then read it.
 */
#include "liveries/livery_cache.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "liveries/livery_data.h"
#include "tests/liveries/liveries_test_support.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A common header for the handwritten files, so that the cases differ in the part under test.
const std::string meta =
    "<meta><info name=\"author\" value=\"HMOR\"/><info name=\"version\" value=\"11.10.9\"/>"
    "<info name=\"copyright\" value=\"(c)\"/><info name=\"sim\" value=\"1\"/></meta>";

// The cache lies in "output" below the working directory, and each test starts by deleting that
// folder. Two of these tests must therefore not run at the same time in one directory. The global
// list is emptied before and after, so no livery reaches the next test.
class LiveryCache : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all("output");
        fs::create_directories("output");
        hmor::test::restartLog();
        qdr::scannedLiveries.clear();
    }
    void TearDown() override { qdr::scannedLiveries.clear(); }

    // The UserErrorException text of reading the cache (its path with "/"), or "read".
    std::string readError() {
        // Other exceptions are not caught here and fail the test.
        try {
            qdr::gf_readLiveriesScanned();
        } catch (const qdr::UserErrorException& e) {
            return hmor::test::genericSeparators(e.what());
        }
        return "read";
    }
};

TEST_F(LiveryCache, RoundTrip) {
    // Deliberately out of order: the list is expected back sorted by airline. The titles bring in
    // characters that XML has to escape and a UTF-8 letter.
    qdr::scannedLiveries = {
        {"DLH", "A320", "Pax & \"friends\"", "", 3, false},
        {"BER", "B738", "Air Berlin Caf\xC3\xA9", "D-ABCD", 1, true},
        {"AFR", "A320", "Z last", "F-HBNA", 2, false},
    };
    qdr::gf_writeLiveriesScanned(1);
    const auto text = readFile(qdr::liveriesScannedPath);
    EXPECT_THAT(text, HasSubstr("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // An empty registration and a cargo value of false are left out, so a plain passenger livery
    // has just three attributes.
    EXPECT_THAT(text, HasSubstr("<liv airl=\"DLH\" type=\"A320\" title=\"Pax &amp; &quot;friends&quot;\" />"));
    EXPECT_THAT(text, HasSubstr("<liv airl=\"BER\" type=\"B738\" cargo=\"true\" title=\"Air Berlin Caf\xC3\xA9\" "
                                "atcid=\"D-ABCD\" />"));
    EXPECT_LT(text.find("<meta>"), text.find("<liveries>"));
    EXPECT_THAT(hmor::test::logText(), HasSubstr("3 liveries in output/LiveriesScanned.xml\n"));

    // Without this the entries compared below could be those from before the write.
    qdr::scannedLiveries.clear();
    qdr::gf_readLiveriesScanned();
    EXPECT_THAT(hmor::test::describeAll(qdr::scannedLiveries),
                ElementsAre("AFR|A320|Z last|F-HBNA|pax", "BER|B738|Air Berlin Caf\xC3\xA9|D-ABCD|cargo",
                            "DLH|A320|Pax & \"friends\"||pax"));
    // The rank is not part of the file: AFR went in with 2 and comes back with 0.
    EXPECT_EQ(qdr::scannedLiveries.front().rank, 0);
    EXPECT_THAT(hmor::test::logText(), HasSubstr("3 liveries read from output/LiveriesScanned.xml\n"));
}

TEST_F(LiveryCache, NeverStoresALiveryWithoutAirlineOrType) {
    // Two of the three liveries lack a key field. They are skipped one by one with a log line, and
    // the good one is still stored.
    qdr::scannedLiveries = {{"", "A320", "No airline", "", 1, false},
                            {"DLH", "", "No type", "", 1, false},
                            {"DLH", "A320", "Good", "", 1, false}};
    qdr::gf_writeLiveriesScanned(1);
    const auto text = readFile(qdr::liveriesScannedPath);
    EXPECT_THAT(text, ::testing::Not(HasSubstr("airl=\"\"")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("type=\"\"")));
    EXPECT_THAT(hmor::test::logText(), HasSubstr("==> livery 'No airline' without airline or type not stored\n"));
    // The written file has to pass the reader's own check, which skips entries with an empty
    // airline or type.
    EXPECT_EQ(readError(), "read");
    EXPECT_THAT(hmor::test::describeAll(qdr::scannedLiveries), ElementsAre("DLH|A320|Good||pax"));
}

TEST_F(LiveryCache, FailedSaveIsAnErrorAndKeepsTheOldFile) {
    writeFile(qdr::liveriesScannedPath, "old cache");
    qdr::scannedLiveries = {{"DLH", "A320", "Good", "", 1, false}};
    // Without write permission on the folder no file can be created or replaced in it, while the
    // old cache stays readable. Some users, such as root, are not bound by this, so the outcome is
    // noted in a flag and demanded only where permissions count.
    fs::permissions("output", fs::perms::owner_read | fs::perms::owner_exec);
    bool failed = false;
    try {
        qdr::gf_writeLiveriesScanned(1);
    } catch (const qdr::UserErrorException& e) {
        failed = true;
        EXPECT_STREQ(e.what(), "Saving output/LiveriesScanned.xml failed, the scanned liveries were not stored");
    }
    // Restored before the checks, as the steps below and the next SetUp have to change the folder
    // again.
    fs::permissions("output", fs::perms::owner_all);
    if (hmor::test::permissionsBind()) {
        EXPECT_TRUE(failed);
    }
    if (failed) {
        EXPECT_EQ(readFile(qdr::liveriesScannedPath), "old cache");
    }

    // A folder in the file's place cannot be replaced, whoever runs the test.
    fs::remove(qdr::liveriesScannedPath);
    // The subfolder keeps the folder from being empty, so a plain remove could not clear the way
    // either.
    fs::create_directories(qdr::liveriesScannedPath / "x");
    EXPECT_THROW(qdr::gf_writeLiveriesScanned(1), qdr::UserErrorException);
}

TEST_F(LiveryCache, ReadingErrors) {
    EXPECT_EQ(readError(), "51: File output/LiveriesScanned.xml not found");
    // The number at the front tells the cases apart: 51 for a file that is missing or cannot be
    // parsed, 52 for a root without a <liveries> section, 533 when no usable livery is found. A
    // file whose single entry has an empty type belongs to the last group. Just the start of the
    // text is compared, because the parser's own words follow in the first case.
    const std::pair<std::string, std::string> cases[] = {
        {"<root><liveries><liv airl=\"DLH\"", "51: File output/LiveriesScanned.xml not read: "},
        {"", "51: File output/LiveriesScanned.xml not read: No document element found at byte 0; tick \"Scan for "
             "liveries\" to write the file anew"},
        {"<root>" + meta + "</root>", "52: output/LiveriesScanned.xml does not contain a <liveries> section"},
        {"<root>" + meta + "<liveries><liv airl=\"DLH\" type=\"\" title=\"T\"/></liveries></root>",
         "533: output/LiveriesScanned.xml does not contain liveries"},
        {"<root>" + meta + "<liveries/></root>", "533: output/LiveriesScanned.xml does not contain liveries"},
        {"<other/>", "533: output/LiveriesScanned.xml does not contain liveries"},
    };
    for (const auto& [content, error] : cases) {
        writeFile(qdr::liveriesScannedPath, content);
        EXPECT_THAT(readError(), ::testing::StartsWith(error)) << content;
    }
    // An explicit cargo="false" reads the same as a missing one. With airline and type equal the
    // title decides the order, so C comes before T.
    writeFile(qdr::liveriesScannedPath, "<root>" + meta +
                                            "<liveries><liv airl=\"DLH\" type=\"A320\" title=\"T\" cargo=\"false\"/>"
                                            "<liv airl=\"DLH\" type=\"A320\" title=\"C\" cargo=\"true\"/></liveries></root>");
    EXPECT_EQ(readError(), "read");
    EXPECT_THAT(hmor::test::describeAll(qdr::scannedLiveries), ElementsAre("DLH|A320|C||cargo", "DLH|A320|T||pax"));
}

// A damaged entry costs only itself: the others are read, whatever the elements are called,
// and one warning names the file, the entries and the remedy.
TEST_F(LiveryCache, DamagedEntriesAreSkippedWithOneWarning) {
    // Entries are counted from 1 over all elements, whatever their name. The <other> element is
    // number 3, which makes the one with the empty type number 4. An empty attribute is reported
    // like a missing one.
    writeFile(qdr::liveriesScannedPath,
              "<root>" + meta +
                  "<liveries><liv type=\"A320\" title=\"No airline\"/><liv airl=\"DLH\" type=\"A320\" title=\"T\"/>"
                  "<other airl=\"SAS\" type=\"B738\" title=\"U\"/><liv airl=\"DLH\" type=\"\" title=\"Empty type\"/>"
                  "</liveries></root>");
    EXPECT_EQ(readError(), "read");
    EXPECT_THAT(hmor::test::describeAll(qdr::scannedLiveries), ElementsAre("DLH|A320|T||pax", "SAS|B738|U||pax"));
    const auto log = hmor::test::logText();
    EXPECT_THAT(log, HasSubstr("==> 2 damaged entries of output/LiveriesScanned.xml skipped: entry 1 ('No airline') has "
                               "no 'airl'; entry 4 ('Empty type') has no 'type'; tick \"Scan for liveries\" to write the "
                               "file anew\n"));
    EXPECT_THAT(log, HasSubstr("2 liveries read from output/LiveriesScanned.xml\n"));
    // The first and the last place of the word are the same, so it occurs once.
    EXPECT_EQ(log.find("damaged"), log.rfind("damaged")) << "one warning";
}

// The last scan as a scan that has to keep part of it reads it: every entry it can use, with the
// source its "src" names when that is a valid index; the damaged ones are named in one line.
TEST_F(LiveryCache, LastScanUsesEveryReadableEntryAndOnlyValidSources) {
    // The sources section below lists three files, numbered from 0, the last without a path. A src
    // must consist of digits alone, so a sign, a space or a trailing letter makes it invalid,
    // while "01" still means 1. The index 3 is past the end, and the long row of nines fits no
    // 64-bit number.
    const std::pair<const char*, const char*> srcCases[] = {
        {"0", "a/aircraft.cfg"}, {"1", "b/aircraft.cfg"}, {"01", "b/aircraft.cfg"},
        {"-1", nullptr},         {"abc", nullptr},        {"", nullptr},
        {"3", nullptr},          {"2", nullptr},  // a listed file without a path
        {"1x", nullptr},         {" 1", nullptr},         {"+1", nullptr},
        {"99999999999999999999999", nullptr},
    };
    std::string entries;
    for (std::size_t i = 0; i < std::size(srcCases); ++i) {
        // The row number in the title links each livery to its case, because the sources are
        // looked up by title.
        entries += fmt::format("<liv airl=\"DLH\" type=\"A320\" title=\"T{}\" src=\"{}\"/>", i, srcCases[i].first);
    }
    entries += "<liv airl=\"DLH\" type=\"A320\" title=\"No src\"/>";
    // Damaged: five entries without airline, type or title, between the good ones.
    entries += "<liv type=\"A320\" title=\"No airline\" src=\"0\"/><liv airl=\"DLH\" title=\"No type\"/>"
               "<liv airl=\"DLH\" type=\"A320\"/><liv airl=\"\" type=\"B738\" title=\"Empty\"/>"
               "<liv airl=\"SAS\" type=\"B738\" title=\"Last\" src=\"1\"/><liv/>";
    writeFile(qdr::liveriesScannedPath,
              "<root>" + meta + "<liveries>" + entries +
                  "</liveries><sources><file path=\"a/aircraft.cfg\"/><file path=\"b/aircraft.cfg\"/><file/>"
                  "</sources></root>");

    const auto last = qdr::gf_readLastLiveryScan();
    ASSERT_TRUE(last.has_value());
    // An invalid src costs the source but not the livery: the 12 rows all count, plus "No src" and
    // "Last".
    EXPECT_EQ(last->liveries.size(), std::size(srcCases) + 2);
    for (std::size_t i = 0; i < std::size(srcCases); ++i) {
        SCOPED_TRACE(fmt::format("src=\"{}\"", srcCases[i].first));
        const auto source = last->sources.find(fmt::format("T{}", i));
        if (srcCases[i].second == nullptr) {
            EXPECT_EQ(source, last->sources.end());
        } else {
            ASSERT_NE(source, last->sources.end());
            EXPECT_EQ(source->second, srcCases[i].second);
        }
    }
    EXPECT_FALSE(last->sources.contains("No src"));
    EXPECT_EQ(last->sources.at("Last"), "b/aircraft.cfg");
    // Where the damaged entries came from, as far as they say.
    EXPECT_THAT(last->damagedSources, ElementsAre("a/aircraft.cfg", "", "", "", ""));
    // The 12 rows and "No src" come first, so the first damaged entry is number 14. Three are
    // described and the rest counted: 5 - 3 = 2. Entry 16 has no title to show in brackets.
    EXPECT_THAT(hmor::test::logText(),
                HasSubstr("==> 5 damaged entries of output/LiveriesScanned.xml skipped: entry 14 ('No airline') has "
                          "no 'airl'; entry 15 ('No type') has no 'type'; entry 16 has no 'title'; and 2 more\n"));

    // One damaged entry; a file that cannot be read at all is said so.
    hmor::test::restartLog();
    writeFile(qdr::liveriesScannedPath, "<root>" + meta + "<liveries><liv airl=\"DLH\" title=\"T\"/>"
                                        "<liv airl=\"DLH\" type=\"A320\" title=\"U\"/></liveries></root>");
    ASSERT_TRUE(qdr::gf_readLastLiveryScan().has_value());
    EXPECT_THAT(hmor::test::logText(),
                HasSubstr("==> 1 damaged entry of output/LiveriesScanned.xml skipped: entry 1 ('T') has no 'type'\n"));
    writeFile(qdr::liveriesScannedPath, "<root><liveries><liv airl=\"DLH\"");
    // Where gf_readLiveriesScanned throws, this reader logs the reason and returns no value. The
    // caller has to test the result before using it.
    EXPECT_FALSE(qdr::gf_readLastLiveryScan().has_value());
    EXPECT_THAT(hmor::test::logText(), HasSubstr("==> output/LiveriesScanned.xml not read ("));
    fs::remove(qdr::liveriesScannedPath);
    // A missing file is handled the same way but has its own log text.
    EXPECT_FALSE(qdr::gf_readLastLiveryScan().has_value());
    EXPECT_THAT(hmor::test::logText(),
                HasSubstr("==> output/LiveriesScanned.xml not found: no livery of the last scan can be kept\n"));
}

}  // namespace
