// The sample world's data files: each is read by the program's own reader where one exists, and
// the files agree with each other (registrations, livery titles, airport codes).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "airports/airports_db.h"
#include "airports/apf_file.h"
#include "airports/stands.h"
#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/xml_meta.h"
#include "liveries/package_detection.h"
#include "liveries/regcode_files.h"
#include "tests/support/test_env.h"
#include "tools/community_generator.h"
#include "tools/stream_encrypt.h"

namespace hmor::test {
namespace {

std::filesystem::path samplePath(std::string_view name) { return sourcePath("tools/sample_world") / name; }

// The reader takes a folder holding an encrypted dbase.enc, so the plain XML is encrypted into a
// temporary folder first. The records are global to the program, hence the clearing before the
// read. A failed ASSERT here leaves only this helper: the calling test runs on, and its own checks
// must cope with missing records.
void loadSampleDbase() {
    const TempDir dir;
    qdr::gf_clearDbase();
    qdr::tools::gf_encryptFile(samplePath("dbase.xml"), dir / "dbase.enc");
    ASSERT_TRUE(qdr::gf_readDbaseIn(dir.path()));
}

// Returns a value, so it can't use ASSERT, which needs a void function. After a failed load the
// caller still gets a document, and its loops may then run zero times; the minimum counts in the
// tests catch that.
pugi::xml_document loadXml(std::string_view name) {
    pugi::xml_document document;
    const auto result = document.load_file(samplePath(name).c_str());
    EXPECT_TRUE(result) << name << ": " << result.description();
    return document;
}

TEST(SampleWorld, AircraftDatabaseReadsWithKnownTypesAndAirlines) {
    loadSampleDbase();
    // Without this floor an empty database would pass, since the loop below would check nothing.
    ASSERT_GE(qdr::dbaseRecords.size(), 300u);
    for (const auto& record : qdr::dbaseRecords) {
        EXPECT_TRUE(qdr::gf_isKnownAcType(record.type)) << record.reg << " " << record.type;
        // A record may leave its airline empty, but one that is given must be known.
        if (!record.airl.empty()) {
            EXPECT_TRUE(qdr::gf_isKnownAirline(record.airl)) << record.reg << " " << record.airl;
        }
        EXPECT_GT(qdr::gf_getWingspan(record.type), 0.0) << record.type;
    }
}

TEST(SampleWorld, RegistrationCodesNameLiveriesOfTheListAndKnownRegistrations) {
    loadSampleDbase();
    qdr::RegcodeEntries entries;
    ASSERT_TRUE(qdr::gf_readAigRegcodesFrom(samplePath("AIG-regcodes.xml"), entries));
    ASSERT_FALSE(entries.empty());

    std::set<std::string> titles;
    for (const auto& livery : tools::readLiveryList(samplePath("liveries.txt"))) {
        // insert() gives false in second for a title already in the set, so a duplicate fails
        // here. The set is then what the registration entries are matched against.
        EXPECT_TRUE(titles.insert(livery.title).second) << "title twice: " << livery.title;
        EXPECT_TRUE(qdr::gf_isKnownAcType(livery.type)) << livery.title;
        if (!livery.atcId.empty()) {
            EXPECT_TRUE(qdr::gf_lookupDbaseReg(livery.atcId)) << livery.atcId;
        }
    }
    // An entry without codes marks a title not to be used. The inner loop passes over such an
    // entry silently, so the flag records that at least one exists.
    bool dontUse = false;
    for (const auto& entry : entries) {
        EXPECT_TRUE(titles.contains(entry.title)) << entry.title;
        dontUse = dontUse || entry.codes.empty();
        for (const auto& code : entry.codes) EXPECT_TRUE(qdr::gf_lookupDbaseReg(code)) << entry.title << ": " << code;
    }
    EXPECT_TRUE(dontUse) << "the sample shows a don't-use title too";
}

TEST(SampleWorld, AirportsDatabaseHoldsRealCodesOnce) {
    const auto document = loadXml("airports.xml");
    std::set<std::string> codes;
    bool sampleAirportHasStands = false;
    for (const auto airport : document.child("root").child("airports").children("airport")) {
        const std::string code = airport.attribute("code").as_string();
        EXPECT_EQ(code.size(), 4u) << code;
        EXPECT_EQ(std::string(airport.attribute("iata").as_string()).size(), 3u) << code;
        EXPECT_TRUE(codes.insert(code).second) << "twice: " << code;
        // The default of 1000 lies outside both ranges, so a missing coordinate fails. With the
        // usual default of 0 it would pass as a point on the equator or the prime meridian.
        const double lat = airport.attribute("lat").as_double(1000.0);
        const double lon = airport.attribute("lon").as_double(1000.0);
        EXPECT_TRUE(lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0) << code;
        // empty() on a pugixml attribute means that it is absent, so an altitude of 0 is accepted.
        EXPECT_FALSE(airport.attribute("alt").empty()) << code;
        if (code == "EGLL") sampleAirportHasStands = airport.attribute("stands").as_int() > 0;
    }
    EXPECT_GE(codes.size(), 300u);
    EXPECT_TRUE(sampleAirportHasStands);

    // The program reads it from its encrypted form.
    const TempDir dir;
    qdr::tools::gf_encryptFile(samplePath("airports.xml"), dir / "airports.enc");
    qdr::gf_clearAirports();
    ASSERT_TRUE(qdr::gf_readAirportsIn(dir.path()));
    // Equal sizes show that the reader dropped no airport; codes holds each code once.
    EXPECT_EQ(qdr::airportTable.size(), codes.size());
    EXPECT_TRUE(qdr::gf_hasAirportStands("EGLL"));
    ASSERT_NE(qdr::gf_findAirport("EGLL"), nullptr);
    EXPECT_EQ(qdr::gf_airportLabel(*qdr::gf_findAirport("EGLL")), "EGLL (LHR)");

    // The scenario's routes name airports of the database only.
    std::ifstream routes(samplePath("routes.txt"));
    std::string word;
    // Reads word by word, not line by line. A word starting with '#' discards the rest of its
    // line, so codes in a comment aren't checked. Elsewhere each word of exactly four characters
    // counts as an airport code, and words of other lengths are passed over.
    while (routes >> word) {
        if (word.front() == '#') {
            std::getline(routes, word);
        } else if (word.size() == 4) {
            EXPECT_TRUE(codes.contains(word)) << word;
        }
    }
}

TEST(SampleWorld, ArchivedAirportFileHasUniqueStandsAroundTheAirport) {
    loadSampleDbase();
    const auto document = loadXml("EGLL.xml");
    EXPECT_TRUE(qdr::gf_readXmlMeta(document, false));
    const auto root = document.child("root");
    EXPECT_FALSE(root.child("parameters").find_child_by_attribute("parameter", "name", "altitude").empty());

    const qdr::LatLon airport{51.4706, -0.461941};
    std::set<std::string> names;
    int flights = 0;
    for (const auto stand : root.child("parkpositions").children("parkpos")) {
        const std::string name = stand.attribute("id").as_string();
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        const qdr::LatLon position{stand.attribute("latitude").as_double(), stand.attribute("longitude").as_double()};
        EXPECT_LT(qdr::gf_distanceNM(airport, position), 1.5) << name;
        // A missing heading becomes -1 and fails. North must be written as 0, since 360 is
        // refused.
        const double heading = stand.attribute("heading").as_double(-1.0);
        EXPECT_TRUE(heading >= 0.0 && heading < 360.0) << name;
        EXPECT_GT(stand.attribute("radius").as_double(), 10.0) << name;
        for (const auto opt : stand.children("opt")) {
            ++flights;
            EXPECT_TRUE(qdr::gf_lookupDbaseReg(opt.attribute("reg").as_string())) << name;
            // A missing day reads as 0, which is outside 1 to 7.
            const int day = opt.attribute("day").as_int();
            EXPECT_TRUE(day >= 1 && day <= 7) << name;
            EXPECT_FALSE(std::string(opt.attribute("hh").as_string()).empty()) << name;
        }
    }
    EXPECT_GE(names.size(), 60u);
    EXPECT_GT(flights, 200);
    EXPECT_TRUE(names.contains("511") && names.contains("218R")) << "the stands the service's examples name";

    // The program's strict stand-list reader takes every stand and flight.
    qdr::gf_clearStands();
    qdr::gf_readParkpositions(document);
    ASSERT_EQ(qdr::standList.size(), names.size());
    // The options are summed over all stands and compared with the opt elements counted above, so
    // a single flight refused by the reader shows up as a difference.
    std::size_t read = 0;
    for (const auto& stand : qdr::standList) {
        read += stand.options.size();
        for (const auto& option : stand.options) EXPECT_FALSE(option.airline.empty() || option.type.empty()) << stand.name;
    }
    EXPECT_EQ(read, static_cast<std::size_t>(flights));
    // The stand list is global, so it is emptied again for the tests that follow.
    qdr::gf_clearStands();
}

TEST(SampleWorld, CommunityFromTheLiveryListIsFoundByThePackageSearch) {
    const TempDir dir;
    const auto community = dir / "Community";
    tools::writeCommunityFromList(community, tools::readLiveryList(samplePath("liveries.txt")));
    std::vector<std::filesystem::path> folders;
    qdr::gf_findAutomaticFolders(community, "AIG, FSLTL, JF, MTL", folders);
    // Must be an ASSERT, because folders[0] is read next. The first folder found is expected to be
    // the one with the A388.
    ASSERT_EQ(folders.size(), 2u);
    const std::string cfg = readFile(folders[0] / "SimObjects" / "Airplanes" / "Sample_A388" / "aircraft.cfg");
    EXPECT_NE(cfg.find("title = \"Sample A388 Emirates Expo 2020\""), std::string::npos);
    EXPECT_NE(cfg.find("icao_type_designator = \"A388\""), std::string::npos);
}

TEST(SampleWorld, LiveryListRefusesMalformedLines) {
    const TempDir dir;
    // In turn: no title field, an unknown word in the fifth field, an empty type and an empty
    // title. The airline and the registration are the fields that may be left out, as the valid
    // list below shows.
    for (const char* line : {"A320;BAW", "A320;BAW;Title;G-EUUA;freight", ";BAW;Title", "A320;BAW;;G-EUUA"}) {
        writeFile(dir / "list.txt", std::string("# comment\n\n") + line + "\n");
        EXPECT_THROW(tools::readLiveryList(dir / "list.txt"), std::runtime_error) << line;
    }
    // The first line ends in CRLF, so its last field is "cargo" only if the carriage return is
    // dropped. The second has no airline and stops after the title: it gets RAMP parking and an
    // empty registration.
    writeFile(dir / "list.txt", "B744;CLX;Cargo Title;LX-ECV;cargo\r\nC172;;Private Title\n");
    const auto liveries = tools::readLiveryList(dir / "list.txt");
    ASSERT_EQ(liveries.size(), 2u);
    EXPECT_EQ(liveries[0].parkingTypes, "CARGO");
    EXPECT_EQ(liveries[1].parkingTypes, "RAMP");
    EXPECT_EQ(liveries[1].atcId, "");
}

}  // namespace
}  // namespace hmor::test
