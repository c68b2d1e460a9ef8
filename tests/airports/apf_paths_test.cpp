#include "airports/apf_paths.h"

#include <gtest/gtest.h>

#include "airports/airports_db.h"
#include "core/encoding.h"
#include "platform/file_names.h"
#include "tests/airports/airports_fixture.h"

namespace {

namespace fs = std::filesystem;
using hmor::test::writeFile;

class ApfPathsTest : public hmor::test::AirportsTest {
protected:
    void TearDown() override {
        qdr::gf_clearAirports();
        AirportsTest::TearDown();
    }
};

TEST_F(ApfPathsTest, SearchOrderAndRedirects) {
    qdr::airportTable = {{"EGLL", "LHR", 51.47, -0.45, 83, 2}, {"KJFK", "JFK", 40.6, -73.8, 13, 0}};
    writeFile(qdr::myThirdpartyFolder / "EHAM.txt", "archive/thirdparty/Some%20Maker/EHAM.xml\r\nsecond line\n");
    writeFile(qdr::myThirdpartyFolder / "EHAM.xml", "<root/>");
    writeFile(qdr::myThirdpartyFolder / "EDDF.txt", "EDDF.XML  \n");
    writeFile(qdr::myThirdpartyFolder / "LFPG.txt", "airports\\my_thirdparty\\LFPG.txt\n");
    writeFile(qdr::mySimaddonFolder / "LFPG.xml", "<root/>");
    writeFile(qdr::mySimaddonFolder / "EGLL.txt", "archive/simaddon/EGLL.xml");
    writeFile(qdr::myThirdpartyFolder / "LIRF.txt", "");
    writeFile(qdr::mySimaddonFolder / "LIRF.txt", "no file named here\n");
    writeFile(qdr::myThirdpartyFolder / "LEMD.txt", "\xEF\xBB\xBF" "archive/thirdparty/Some%20Maker/LEMD.xml\r\n");

    struct Case {
        const char* icao;
        std::string found;
    };
#ifdef _WIN32
    constexpr bool sameFileInAnyCase = true;
#else
    constexpr bool sameFileInAnyCase = false;
#endif
    const Case cases[] = {
        {"EHAM", "archive/thirdparty/Some%20Maker/EHAM.xml"},  // the redirect before the file
        {"EDDF", "EDDF.XML"},
        {"LEMD", "archive/thirdparty/Some%20Maker/LEMD.xml"},  // saved with a byte order mark
        {"LFPG", (qdr::mySimaddonFolder / "LFPG.xml").string()},  // a redirect to a .txt is no redirect
        {"EGLL", "archive/simaddon/EGLL.xml"},
        {"KJFK", ""},  // listed without stands
        {"LIRF", ""},  // only unusable redirects
        // The code is used as given; on Windows a name in other letter case is the same file.
        {"eham", sameFileInAnyCase ? "archive/thirdparty/Some%20Maker/EHAM.xml" : ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icao);
        EXPECT_EQ(qdr::gf_findApf(c.icao), c.found);
        EXPECT_EQ(qdr::gf_apfExists(c.icao), !c.found.empty());
    }
    fs::remove(qdr::mySimaddonFolder / "EGLL.txt");
    EXPECT_EQ(qdr::gf_findApf("EGLL"), "archive/stock/EGLL.xml");
}

TEST_F(ApfPathsTest, AFileSystemErrorIsNoFileForTheParkAirportChoice) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C library reports every failed status query as a missing file";
#endif
    // A name longer than the file system allows: its status cannot be asked for.
    fs::create_directories(qdr::myThirdpartyFolder);
    const std::string code(300, 'E');
    qdr::airportTable = {{code, "", 52.0, 4.7, 0, 2}};
    EXPECT_THROW(qdr::gf_findApf(code), std::filesystem::filesystem_error);
    EXPECT_FALSE(qdr::gf_apfExists(code));
    EXPECT_NE(hmor::test::logText().find("==> gf_apfExists: "), std::string::npos);
}

TEST(ApfPaths, LearnedFileOfAnAirportFile) {
    struct Case {
        const char* apfPath;
        const char* publisher;
        const char* learned;
        int32_t sim = 1;
    };
    const Case cases[] = {
        {"archive/thirdparty/Some%20Maker/EHAM.xml", "", "airports/learned/thirdparty/Some Maker/EHAM.xml"},
        // Each simulator keeps its own file of an add-on airport; stock and its add-ons share one.
        {"archive/thirdparty/Some%20Maker/EHAM.xml", "", "airports/learned/thirdparty2024/Some Maker/EHAM.xml", 2},
        {"airports\\my_thirdparty\\EHAM.xml", "Maker", "airports/learned/thirdparty2024/Maker/EHAM.xml", 2},
        {"archive/stock/EHAM.xml", "stock", "airports/learned/stock/EHAM.xml", 2},
        {"airports/my_thirdparty/C:EHAM.xml", "Maker", ""},
        {"airports/stock/EHAM.xml", "stock", "airports/learned/stock/EHAM.xml"},
        {"airports\\my_thirdparty\\EHAM.xml", "Some/Maker", "airports/learned/thirdparty/Some Maker/EHAM.xml"},
        {"airports\\my_thirdparty2024\\EHAM.xml", " ../Maker ", "airports/learned/thirdparty/Maker/EHAM.xml"},
        {"airports\\my_thirdparty\\EHAM.xml", "", ""},
        {"archive/thirdparty/%20%20/EHAM.xml", "", ""},
        {"archive/thirdparty/EHAM.xml", "", ""},
        // Learned where the writer of learned files puts them for stock and simulator add-ons.
        {"archive/stock/EHAM.xml", "stock", "airports/learned/stock/EHAM.xml"},
        {"archive/simaddon/EHAM.xml", "simaddon", "airports/learned/simaddon/EHAM.xml"},
        {"airports\\my_simaddon\\EHAM.xml", "simaddon", "airports/learned/simaddon/EHAM.xml"},
        {"airports/my_thirdparty/EHAM.json", "Maker", ""},
        {"airports\\..\\..\\EHAM.xml", "", ""},
        {"", "stock", ""},
        {"C:/elsewhere/EHAM.xml", "stock", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apfPath);
        EXPECT_EQ(qdr::gf_learnedApfPath(c.apfPath, c.publisher, c.sim).generic_string(), c.learned);
    }
    EXPECT_EQ(qdr::gf_sharedLearnedApfPath(qdr::learnedFolder / "thirdparty2024" / "Maker" / "EHAM.xml"),
              qdr::learnedFolder / "thirdparty" / "Maker" / "EHAM.xml");
    EXPECT_EQ(qdr::gf_sharedLearnedApfPath(qdr::learnedFolder / "stock" / "EHAM.xml"), fs::path());
    EXPECT_EQ(qdr::gf_msfs2024LearnedApfPath(qdr::learnedFolder / "thirdparty" / "Maker" / "EHAM.xml"),
              qdr::learnedFolder / "thirdparty2024" / "Maker" / "EHAM.xml");
    EXPECT_EQ(qdr::gf_msfs2024LearnedApfPath(qdr::learnedFolder / "thirdparty2024" / "Maker" / "EHAM.xml"), fs::path());
}

// Windows refuses these names or takes them for something else: a drive ("C:evil" would leave
// airports\learned), a device, a name it silently shortens.
TEST(ApfPaths, PublisherFolderNamesAreSafeOnWindows) {
    struct Case {
        const char* publisher;
        const char* folder;
    };
    const Case cases[] = {
        {"C:evil", "C evil"},
        {"C:\\Windows", "C  Windows"},
        {"Maker.", "Maker"},
        {"Maker . . ", "Maker"},
        {"Ma*ker?", "Ma ker"},
        {"<Ma|ker>\"", "Ma ker"},
        {"Ma\tker\r\n", "Ma ker"},
        {"CON", "CON_"},
        {"con.Maker", "con_.Maker"},
        {"nul ", "nul_"},
        {"COM1", "COM1_"},
        {"lpt9.x", "lpt9_.x"},
        {"COM\u00B9", "COM\u00B9_"},
        {"COM10", "COM10"},
        {"CONNECT", "CONNECT"},
        {"Aux Airports", "Aux Airports"},
        {"...", ""},
        {"..", ""},
        {" A\\B ", "A B"},
        {"Fly.Tampa", "Fly.Tampa"},
        {"\u00C5rhus Sim", "\u00C5rhus Sim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publisher);
        EXPECT_EQ(qdr::gf_publisherFolderName(c.publisher), c.folder);
        // The reader's and the writer's path: one folder below learned/thirdparty, or none.
        const fs::path learned = qdr::gf_learnedApfPath("airports/my_thirdparty/EHAM.xml", c.publisher, 1);
        if (std::string(c.folder).empty()) {
            EXPECT_TRUE(learned.empty());
        } else {
            // The folder is the UTF-8 text's, not that of the system's narrow code page.
            EXPECT_EQ(learned, qdr::learnedFolder / "thirdparty" / qdr::gf_utf82path(c.folder) / "EHAM.xml");
        }
    }
}

// A name longer than a folder name may be keeps its first 100 bytes, cut before a character, and
// gets a hash of the whole name: the same folder at every visit, another one for another name.
TEST(ApfPaths, LongPublisherNamesAreCutAndMarkedWithAHashOfTheWhole) {
    std::string longName;
    for (int i = 0; i < 13; ++i) longName += "Very Long Scenery Maker ";
    const std::string folder = qdr::gf_publisherFolderName(longName);
    EXPECT_EQ(folder, longName.substr(0, 100) + "~883ae9b4");
    EXPECT_NE(qdr::gf_publisherFolderName(longName + "2"), folder);
    const std::string accented = std::string(99, 'A') + "\u00E9" + std::string(50, 'B');
    EXPECT_EQ(qdr::gf_publisherFolderName(accented).substr(0, 100), std::string(99, 'A') + "~");
    EXPECT_EQ(qdr::gf_publisherFolderName(std::string(100, 'C')), std::string(100, 'C'));
    EXPECT_EQ(qdr::gf_learnedApfPath("airports/my_thirdparty/EHAM.xml", longName, 2),
              qdr::learnedFolder / "thirdparty2024" / folder / "EHAM.xml");
}

TEST(ApfPaths, PathsAndNames) {
    EXPECT_EQ(qdr::gf_apfPath("airports\\my_thirdparty/EHAM.xml"), fs::path("airports") / "my_thirdparty" / "EHAM.xml");
    EXPECT_EQ(qdr::gf_apfXmlName("eDdf"), fs::path("eDdf.xml"));
    EXPECT_EQ(qdr::gf_apfTxtName("EDDF"), fs::path("EDDF.txt"));
    EXPECT_TRUE(qdr::gf_isLocalApfPath("airports\\my_thirdparty\\EHAM.xml"));
    EXPECT_FALSE(qdr::gf_isLocalApfPath("archive/stock/EHAM.xml"));
    EXPECT_FALSE(qdr::gf_isLocalApfPath("airport"));
    // A redirect written by hand: the same folder where names ignore letter case.
    EXPECT_EQ(qdr::gf_isLocalApfPath("Airports\\my_thirdparty\\EHAM.xml"), qdr::platform::fileNamesIgnoreCase);
    EXPECT_EQ(qdr::gf_trimBlanks("  a b \t "), "a b \t");
    EXPECT_EQ(qdr::gf_trimBlanks("   "), "");
}

}  // namespace
