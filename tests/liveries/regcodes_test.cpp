/*
 * Checks how registration codes from the AIG file and from the user's own text files are read and
 * merged into the livery tables. The first tests call the two readers directly on files in
 * temporary directories. The fixture tests write the input folder, with the AIG data encrypted,
 * build the tables from a small livery list, and compare the global tables, the report files and
 * the log. Codes inside the liveries come first, then the AIG file, then the own files, each
 * source replacing earlier ones. The input and output folders lie in the working directory and are
 * removed around each fixture test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "liveries/regcode_files.h"
#include "liveries/regcode_tables.h"
#include "liveries/scan_lists.h"
#include "tests/liveries/livery_tables_fixture.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;
using hmor::test::livery;
using hmor::test::logText;
using hmor::test::readFile;
using hmor::test::sortedLiveries;
using hmor::test::TempDir;
using hmor::test::writeFile;
using qdr::RegcodeEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Wraps livery elements in the root, meta and AIG-regcodes nodes. The reader refuses a file
// without the meta block, so tests of other features need this frame.
std::string aigXml(std::string_view liveries) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <meta>
    <info name="author" value="HMOR"/>
    <info name="copyright" value="Copyright HMOR developers"/>
    <info name="sim" value="1"/>
  </meta>
  <AIG-regcodes>
{}
  </AIG-regcodes>
</root>
)",
                       liveries);
}

// Writes the encrypted form that the program expects in its input folder; the plain XML exists
// just while the program works on it.
void writeAigEnc(std::string_view plainXml) {
    fs::create_directories("input");
    writeFile(qdr::gf_aigRegcodesEncPath(), qdr::tools::gf_encryptBytes(plainXml));
}

void writeOwnFile(std::string_view name, std::string_view text) {
    fs::create_directories(qdr::gf_myRegcodesFolder());
    writeFile(qdr::gf_myRegcodesFolder() / name, text);
}

// Paths are relative to the working directory. A folder that does not exist is no error for
// remove_all, so this can run before anything was made.
void removeProgramFolders() {
    fs::remove_all("input");
    fs::remove_all("output");
}

// The flag valid is the reader's return value and is independent of expected: a line can yield an
// entry and still count as faulty.
struct LineCase {
    std::string line;
    std::vector<RegcodeEntry> expected;
    bool valid;
};

TEST(RegcodeTextFiles, EachLineForm) {
    const std::string title = "Some Livery Title";
    // Codes come out sorted. A lone code makes the livery special, several need a # in the third
    // field. Lengths 3 and 12 pass, 2 and 13 fail. With ABC,CD the entry keeps ABC but is not
    // special, so the number of codes written decides, not the number kept. A line with a fourth
    // field gives no entry, yet is not counted as an error.
    const std::vector<LineCase> cases = {
        {title + ";N12345", {{title, {"N12345"}, true}}, true},
        {title + ";N202,N101,N101", {{title, {"N101", "N202"}, false}}, true},
        {title + ";N101,N202;#", {{title, {"N101", "N202"}, true}}, true},
        {title + ";N101,N202;x", {{title, {"N101", "N202"}, false}}, true},
        {title + ";N101,N202;", {{title, {"N101", "N202"}, false}}, true},
        {title + ";N101, N202", {{title, {"N101", "N202"}, false}}, true},  // blanks around codes do not count
        {title, {{title, {}, false}}, true},
        {"Title", {}, true},
        {title + ";", {}, true},
        {title + ";N101;#;x", {}, true},
        {title + ";AB", {}, false},
        {title + ";AB,CD", {}, false},
        {title + ";ABC,CD", {{title, {"ABC"}, false}}, false},
        {title + ";ABCDEFGHIJKL", {{title, {"ABCDEFGHIJKL"}, true}}, true},
        {title + ";ABCDEFGHIJKLM", {}, false},
    };
    for (const auto& [line, expected, valid] : cases) {
        // A new directory for each line, because the reader takes in all the text files of the
        // folder it is given.
        TempDir dir;
        writeFile(dir / "codes.txt", line + "\n");
        qdr::RegcodeEntries entries;
        EXPECT_EQ(qdr::gf_readRegcodeFiles(dir.path(), entries), valid) << line;
        EXPECT_EQ(entries, expected) << line;
    }
}

TEST(RegcodeTextFiles, WarningsAndWhichFilesAreRead) {
    hmor::test::restartLog();
    TempDir dir;
    // The CRLF endings check that no carriage return sticks to a code: N101 must come out bare.
    writeFile(dir / "codes.txt", "Bad Codes Title;AB,CD\r\nGood Title;N101\r\n");
    // The extension matches in any letter case. The .csv file and the text file in the subfolder
    // below must not be read.
    writeFile(dir / "MORE.Txt", "Other Title;N202,N303;#\n");
    writeFile(dir / "codes.csv", "Csv Title;N404\n");
    fs::create_directories(dir / "sub");
    writeFile(dir / "sub" / "deep.txt", "Deep Title;N505\n");

    qdr::RegcodeEntries entries;
    EXPECT_FALSE(qdr::gf_readRegcodeFiles(dir.path(), entries));
    // MORE.Txt was written second but its entry comes first, as in a byte-wise name order where
    // capitals precede small letters. The faulty line costs just itself.
    EXPECT_EQ(entries, (qdr::RegcodeEntries{{"Other Title", {"N202", "N303"}, true}, {"Good Title", {"N101"}, true}}));

    const auto path = hmor::test::genericSeparators((dir / "codes.txt").string());
    const auto log = logText();
    EXPECT_THAT(log, HasSubstr(fmt::format("==> wrong regcode length 'AB' in {}", path)));
    EXPECT_THAT(log, HasSubstr(fmt::format("==> wrong regcode length 'CD' in {}", path)));
    EXPECT_THAT(log, HasSubstr(fmt::format("==> {} ; regs empty?", path)));
    EXPECT_THAT(log, HasSubstr("2 liveries\n"));
    EXPECT_THROW(qdr::gf_readRegcodeFiles(dir / "missing", entries), fs::filesystem_error);
}

TEST(RegcodeAigFile, EntriesDuplicatesAndBrokenFiles) {
    hmor::test::restartLog();
    TempDir dir;
    const auto path = dir / "AIG-regcodes.xml";
    // A title equal to the one before it is dropped with a warning, while the later One, after
    // Two, is kept. An empty reg keeps the entry without codes, and an empty title drops it. Six
    // elements thus give four entries. Unlike in text files, a single code such as G-ABCD does not
    // make a livery special.
    writeFile(path, aigXml(R"(
    <livery title="One" reg="D-AIAB,D-AIAA" special="true"/>
    <livery title="One" reg="D-AIAC"/>
    <livery title="Two" reg=""/>
    <livery title="" reg="D-XXXX"/>
    <livery title="One" reg="D-AIAD"/>
    <livery title="Three" reg="G-ABCD"/>)"));
    qdr::RegcodeEntries entries;
    EXPECT_FALSE(qdr::gf_readAigRegcodesFrom(path, entries));
    EXPECT_EQ(entries, (qdr::RegcodeEntries{{"One", {"D-AIAA", "D-AIAB"}, true},
                                            {"Two", {}, false},
                                            {"One", {"D-AIAD"}, false},
                                            {"Three", {"G-ABCD"}, false}}));
    EXPECT_THAT(logText(), HasSubstr("==> Duplicate title 'One' (same as previous)"));
    EXPECT_THAT(logText(), HasSubstr("4 liveries read from AIG-regcodes.xml"));

    writeFile(path, R"(<root><meta><info name="copyright" value="c"/><info name="sim" value="1"/></meta></root>)");
    // Removes the four entries read before, so that the emptiness check further down speaks for
    // the failing reads.
    entries.clear();
    EXPECT_FALSE(qdr::gf_readAigRegcodesFrom(path, entries));
    EXPECT_THAT(logText(), HasSubstr("==> No <AIG-regcodes> node found in XML."));

    writeFile(path, "<root><AIG-regcodes><livery title=\"One\" reg=\"ABC\"/></AIG-regcodes></root>");
    EXPECT_FALSE(qdr::gf_readAigRegcodesFrom(path, entries));  // no meta block
    EXPECT_THAT(entries, IsEmpty());

    writeFile(path, "<root><unclosed>");
    EXPECT_FALSE(qdr::gf_readAigRegcodesFrom(path, entries));
    EXPECT_THAT(logText(), HasSubstr("==> Failed to load " + hmor::test::genericSeparators(path.string())));
    // A file that cannot be parsed is deleted by the reader.
    EXPECT_FALSE(fs::exists(path));
}

class RegcodesInTables : public hmor::test::LiveryTablesTest {
protected:
    void SetUp() override {
        // The base sets up first, and TearDown goes the other way round, with the base last.
        LiveryTablesTest::SetUp();
        removeProgramFolders();
    }
    void TearDown() override {
        removeProgramFolders();
        qdr::gf_clearScanReportLists();
        LiveryTablesTest::TearDown();
    }
    // Both Alpha liveries claim REG-1, which provokes the inline clash; the others bring no code,
    // so theirs can come just from the files.
    static qdr::LiveryList liveries() {
        return sortedLiveries({livery("AAA", "A320", "Alpha One", "REG-1"), livery("AAA", "A320", "Alpha Two", "REG-1"),
                               livery("BBB", "A320", "Bravo"), livery("CCC", "A320", "Charlie"),
                               livery("DDD", "A320", "Delta Special")});
    }
    static std::vector<std::string> offlineReport() {
        // Paths in it as genericSeparators gives them.
        return hmor::test::linesOfText(
            hmor::test::genericSeparators(readFile(fs::path("output") / "info" / "OfflineRegcodes.txt")));
    }
};

TEST_F(RegcodesInTables, InlineThenAigThenOwnFilesEachOverriding) {
    // Bravo takes REG-1 from Alpha One and adds REG-2, and Delta Special adds REG-4: two new, one
    // replaced, one special. Not Installed matches no livery in the list, so REG-9 is ignored.
    writeAigEnc(aigXml(R"(
    <livery title="Bravo" reg="REG-1,REG-2"/>
    <livery title="Not Installed" reg="REG-9"/>
    <livery title="Delta Special" reg="REG-4" special="1"/>
    <livery title="Dont Use Me"/>)"));
    // A lone code, so Charlie takes REG-1 from Bravo and also becomes special. Three codes remain
    // in the table: REG-1, REG-2 and REG-4.
    writeOwnFile("mine.txt", "Charlie;REG-1\n");

    qdr::gf_buildLiveryTables(liveries());

    EXPECT_EQ(qdr::regcodeLiveries.at("REG-1"), "Charlie");
    EXPECT_EQ(qdr::regcodeLiveries.at("REG-2"), "Bravo");
    EXPECT_EQ(qdr::regcodeLiveries.at("REG-4"), "Delta Special");
    EXPECT_FALSE(qdr::regcodeLiveries.contains("REG-9"));
    EXPECT_THAT(qdr::specialLiveries, ElementsAre("REG-1", "REG-4"));
    EXPECT_THAT(qdr::specialLiveryTitles, ElementsAre("Delta Special", "Charlie"));
    EXPECT_TRUE(qdr::gf_isSpecialLiveryTitle("Charlie"));
    EXPECT_FALSE(qdr::gf_isSpecialLiveryTitle("Bravo"));

    // Among the inline codes the first livery keeps the code and the later one is reported, the
    // opposite of the files, where the later source wins.
    EXPECT_EQ(readFile(fs::path("output") / "errors" / "InlineRegcodes.txt"),
              "REG-1 'Alpha Two' => already in use by 'Alpha One'\n");
    EXPECT_THAT(offlineReport(),
                ElementsAre("Processing file input/AIG-regcodes.xml",
                            "   regcode REG-1 for 'Bravo', instead of the same for 'Alpha One'",
                            "2 new regcodes added, 1 regcode replaced, 1 regcode defined as special",
                            "Processing files in input/my_regcodes",
                            "   regcode REG-1 for 'Charlie', instead of the same for 'Bravo'",
                            "0 new regcodes added, 1 regcode replaced, 1 regcode defined as special"));
    const auto log = logText();
    EXPECT_THAT(log, HasSubstr("1 in-line regcode clashes, see 'output/errors/InlineRegcodes.txt'"));
    EXPECT_THAT(log, HasSubstr("Offline regcode files processed, results can be found in "
                               "'output/info/OfflineRegcodes.txt'\n2 special liveries\n2 unique liveries\n"));
    EXPECT_THAT(log, HasSubstr("3 registration codes"));
    // The decrypted copy must be gone once the tables are built.
    EXPECT_FALSE(fs::exists(qdr::gf_aigRegcodesXmlPath()));
}

TEST_F(RegcodesInTables, OwnFilesApplyWhenTheAigFileIsMissingOrBroken) {
    writeOwnFile("mine.txt", "Bravo;REG-7\n");
    fs::create_directories(fs::path("output") / "info");
    // An old report that must be replaced, not extended: the check below compares all its lines.
    writeFile(fs::path("output") / "info" / "OfflineRegcodes.txt", "stale\n");

    qdr::gf_buildLiveryTables(liveries());
    EXPECT_EQ(qdr::regcodeLiveries.at("REG-7"), "Bravo");
    // The failed AIG file leaves the inline codes in force.
    EXPECT_EQ(qdr::regcodeLiveries.at("REG-1"), "Alpha One");
    EXPECT_THAT(offlineReport(),
                ElementsAre("There were errors processing the AIG-regcode file 'input/AIG-regcodes.enc', see Log.txt",
                            "Processing files in input/my_regcodes", "1 new regcode added, 1 regcode defined as special"));

    // Empties the tables so that REG-7 below must come from the second build.
    qdr::gf_clearLiveryTables();
    writeAigEnc("this is not XML <");
    qdr::gf_buildLiveryTables(liveries());
    EXPECT_EQ(qdr::regcodeLiveries.at("REG-7"), "Bravo");
    EXPECT_FALSE(fs::exists(qdr::gf_aigRegcodesXmlPath()));
    // The error is now the second line of the report; with the file missing it was the first.
    EXPECT_THAT(offlineReport().at(1), HasSubstr("There were errors processing the AIG-regcode file"));
}

TEST_F(RegcodesInTables, DontUseTitlesFromBothSources) {
    // A livery without a reg attribute is a title not to be used, while Kept has one and is left
    // out. In the own file a line without codes plays the same part.
    writeAigEnc(aigXml(R"(<livery title="Aig Refuses This"/><livery title="Kept" reg="REG-1"/>)"));
    writeOwnFile("mine.txt", "User Refuses This\nOther;REG-2\n");
    qdr::gf_readDontUseTitles();
    EXPECT_THAT(qdr::dontUseTitles.snapshot(), ElementsAre("Aig Refuses This", "User Refuses This"));
    EXPECT_FALSE(fs::exists(qdr::gf_aigRegcodesXmlPath()));
    // The line break matters: without it the longer message about the own files would satisfy this
    // check too.
    EXPECT_THAT(logText(), HasSubstr("1 don't use title read\n"));
    EXPECT_THAT(logText(), HasSubstr("1 don't use title read from files in input/my_regcodes\n"));

    // Cleared first, so that the second reading has to find the user's title again without the AIG
    // file.
    qdr::dontUseTitles.clear();
    fs::remove(qdr::gf_aigRegcodesEncPath());
    qdr::gf_readDontUseTitles();
    EXPECT_THAT(qdr::dontUseTitles.snapshot(), ElementsAre("User Refuses This"));
}

}  // namespace
