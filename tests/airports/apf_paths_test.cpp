#include "airports/apf_paths.h"

#include <gtest/gtest.h>

#include "airports/airports_db.h"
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
        const char* found;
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
        {"LFPG", "airports/my_simaddon/LFPG.xml"},  // a redirect to a .txt is no redirect
        {"EGLL", "archive/simaddon/EGLL.xml"},
        {"KJFK", ""},  // listed without stands
        {"LIRF", ""},  // only unusable redirects
        // The code is used as given; on Windows a name in other letter case is the same file.
        {"eham", sameFileInAnyCase ? "archive/thirdparty/Some%20Maker/EHAM.xml" : ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icao);
        EXPECT_EQ(qdr::gf_findApf(c.icao), c.found);
        EXPECT_EQ(qdr::gf_apfExists(c.icao), std::string(c.found) != "");
    }
    fs::remove(qdr::mySimaddonFolder / "EGLL.txt");
    EXPECT_EQ(qdr::gf_findApf("EGLL"), "archive/stock/EGLL.xml");
}

TEST(ApfPaths, LearnedFileOfAnAirportFile) {
    struct Case {
        const char* apfPath;
        const char* publisher;
        const char* learned;
    };
    const Case cases[] = {
        {"archive/thirdparty/Some%20Maker/EHAM.xml", "", "airports/learned/thirdparty/Some Maker/EHAM.xml"},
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
        EXPECT_EQ(qdr::gf_learnedApfPath(c.apfPath, c.publisher).generic_string(), c.learned);
    }
}

TEST(ApfPaths, PathsAndNames) {
    EXPECT_EQ(qdr::gf_apfPath("airports\\my_thirdparty/EHAM.xml"), fs::path("airports") / "my_thirdparty" / "EHAM.xml");
    EXPECT_EQ(qdr::gf_apfXmlName("eDdf"), fs::path("eDdf.xml"));
    EXPECT_EQ(qdr::gf_apfTxtName("EDDF"), fs::path("EDDF.txt"));
    EXPECT_TRUE(qdr::gf_isLocalApfPath("airports\\my_thirdparty\\EHAM.xml"));
    EXPECT_FALSE(qdr::gf_isLocalApfPath("archive/stock/EHAM.xml"));
    EXPECT_EQ(qdr::gf_trimBlanks("  a b \t "), "a b \t");
    EXPECT_EQ(qdr::gf_trimBlanks("   "), "");
    EXPECT_EQ(qdr::gf_publisherFolderName(".."), "");
    EXPECT_EQ(qdr::gf_publisherFolderName(" A\\B "), "A B");
}

}  // namespace
