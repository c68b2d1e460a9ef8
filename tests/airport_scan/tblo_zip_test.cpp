#include "airport_scan/tblo_zip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "airports/apf_file.h"
#include "core/zip_archive.h"
#include "tests/airport_scan/scan_fixture.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::readFile;
using hmor::test::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

class TbloZip : public hmor::test::AirportScanTest {
protected:
    void SetUp() override {
        AirportScanTest::SetUp();
        fs::create_directories(folder);
        fs::create_directories(qdr::tbloFolder);
    }

    // A generated airport file as the scan writes it.
    void generated(const std::string& ident, const std::string& publisher, const std::string& manufacturer = {}) {
        qdr::BglAirport airport;
        airport.ident = ident;
        airport.publisher = publisher;
        airport.manufacturer = manufacturer;
        airport.stands.emplace_back("g1", std::vector<qdr::StandOption>{}, qdr::LatLon{52.3, 4.76}, 1.0, 20.0, false,
                                    false, false);
        ASSERT_TRUE(qdr::gf_writeLearned(airport, folder / (ident + ".xml"), qdr::ApfWriteMode::generated, 1));
    }

    void collect() {
        std::vector<std::string> idents;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".xml") idents.push_back(entry.path().stem().string());
        }
        std::sort(idents.begin(), idents.end());
        qdr::gf_collectUnrecognisedAirports(idents, folder, &qdr::gf_isSupportedAirport);
    }

    static std::vector<std::string> zipEntries(const fs::path& zip) {
        qdr::ZipReader reader(zip);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < reader.entryCount(); ++i) names.push_back(reader.entry(i).name);
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> files(const fs::path& where) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder = fs::path("airports") / "my_thirdparty.scan";
};

TEST_F(TbloZip, WhatIsPackedKeptAndDeleted) {
    generated("KMCI", "TropicalSim");           // withheld: deleted, not packed
    generated("ZZZZ", "Some Maker");           // not an airport of the service: untouched
    generated("EGLL", "", "abc");              // names no publisher: untouched
    generated("EHAM", "Some Maker");           // has its redirect: packed, then removed
    writeFile(folder / "EHAM.txt", "archive/thirdparty/Some%20Maker/EHAM.xml\n");
    generated("LFPG", "Some Maker");           // packed and kept
    generated("EDDM", "", "Long Name Studios");  // a manufacturer names it: packed
    collect();

    EXPECT_EQ(qdr::tbloZipMade.load(), 3U);
    EXPECT_THAT(files(folder), ElementsAre("EDDM.xml", "EGLL.xml", "EHAM.txt", "LFPG.xml", "ZZZZ.xml"));
    EXPECT_THAT(files(qdr::tbloFolder), ElementsAre("tblo.zip"));
    EXPECT_THAT(zipEntries(qdr::tbloFolder / "tblo.zip"), ElementsAre("EDDM.xml", "EHAM.xml", "LFPG.xml"));
    qdr::ZipReader reader(qdr::tbloFolder / "tblo.zip");
    std::string packed;
    for (std::size_t i = 0; i < reader.entryCount(); ++i) {
        if (reader.entry(i).name != "LFPG.xml") continue;
        reader.readEntry(i, [&](std::span<const char> block) {
            packed.append(block.data(), block.size());
            return true;
        });
    }
    EXPECT_EQ(packed, readFile(folder / "LFPG.xml"));
    EXPECT_THAT(logText(), HasSubstr("EHAM copied to tblo/EHAM.xml"));
    EXPECT_THAT(logText(), HasSubstr("tblo.zip to "));
    EXPECT_THAT(window->enables, ElementsAre(testing::Field(&hmor::test::RecordingWindow::Flag::on, true)));
}

TEST_F(TbloZip, FailedZipKeepsTheCopiesAndTheOriginals) {
    generated("EHAM", "Some Maker");
    writeFile(folder / "EHAM.txt", "archive/thirdparty/Some%20Maker/EHAM.xml\n");
    fs::create_directories(qdr::tbloFolder / "tblo.zip");  // the zip cannot be written
    collect();
    EXPECT_EQ(qdr::tbloZipMade.load(), 0U);
    EXPECT_TRUE(fs::exists(qdr::tbloFolder / "EHAM.xml"));
    EXPECT_TRUE(fs::exists(folder / "EHAM.xml"));
    EXPECT_THAT(logText(), HasSubstr("[zip] Could not open archive for writing\n"));
    EXPECT_THAT(logText(), HasSubstr("==> Zippen TBLO folder failed\nthe 1 copied airport file stay in "));
    EXPECT_TRUE(window->enables.empty());
}

TEST_F(TbloZip, NothingToPack) {
    collect();  // no airport file at all: not a word
    EXPECT_EQ(qdr::tbloZipMade.load(), 0U);
    EXPECT_THAT(logText(), Not(HasSubstr("recognised")));

    generated("EHAM", "Some Maker");
    fs::remove_all(qdr::tbloFolder);  // every copy fails
    collect();
    EXPECT_EQ(qdr::tbloZipMade.load(), 0U);
    EXPECT_THAT(logText(), HasSubstr("failed to copy"));
    EXPECT_THAT(logText(), HasSubstr("All your third party airports are recognised, no off line learning needed."));
    EXPECT_TRUE(fs::exists(folder / "EHAM.xml"));
}

TEST_F(TbloZip, OldZipIsReplacedAndNotPackedIntoItself) {
    {
        qdr::ZipWriter old(qdr::tbloFolder / "tblo.zip");
        old.addData("OLD1.xml", {'o'});
        old.close();
    }
    writeFile(qdr::tbloFolder / "EHAM.xml", "<root/>");
    EXPECT_TRUE(qdr::gf_zipFolder(qdr::tbloFolder / "tblo.zip"));
    EXPECT_THAT(zipEntries(qdr::tbloFolder / "tblo.zip"), ElementsAre("EHAM.xml"));
    EXPECT_THAT(logText(), HasSubstr("[zip] Added 1 files, ok_close=true, exists=true, size="));

    fs::remove(qdr::tbloFolder / "EHAM.xml");
    fs::remove(qdr::tbloFolder / "tblo.zip");
    EXPECT_FALSE(qdr::gf_zipFolder(qdr::tbloFolder / "tblo.zip"));  // an empty folder gives no zip
    fs::remove_all(qdr::tbloFolder);
    EXPECT_FALSE(qdr::gf_zipFolder(qdr::tbloFolder / "tblo.zip"));
    EXPECT_THAT(logText(), HasSubstr("[zip] Not a directory: tblo"));
}

}  // namespace
