/*
 * Checks the reading of IVAO model packages, where the type comes from the folder name and the
 * airline from the title of each section. The tests cover the path rule of gf_ivaoModel, then a
 * fixture package read as a whole, then single sections passed to gf_procesIVAOFltSimSection.
 * Besides the liveries they compare the shared report lists, into which refused codes and sections
 * are put.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "liveries/cfg_parser.h"
#include "liveries/scan_lists.h"
#include "tests/liveries/liveries_test_support.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::describe;
using hmor::test::describeAll;
using hmor::test::linesOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

class IvaoReader : public ::testing::Test {
protected:
    void SetUp() override { hmor::test::loadLiveryTestDbase(); }
    qdr::LiveryScanSession session;
};

TEST_F(IvaoReader, TypeFromTheModelFolderWithEitherSeparator) {
    // The four characters after IVAO_ are the type, so IVAO_B738WLfa gives B738 and IVAO_A20Nabc
    // gives A20N. Folder names match in any case, but the type itself does not: b38m is refused.
    // The Airplanes folder must be there, and the package folder needs a folder above it, which
    // the last path lacks.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Community\\IVAO_MTL\\SimObjects\\Airplanes\\IVAO_B38M\\aircraft.cfg", "B38M"},
        {"/home/u/Community/IVAO_MTL/SimObjects/Airplanes/IVAO_B38M/aircraft.cfg", "B38M"},
        {"/c/ivao_mtl/simobjects/airplanes/ivao_B38M/AIRCRAFT.CFG", "B38M"},
        {"/c/ivao_x-csl/SimObjects/Airplanes/IVAO_A20Nabc/aircraft.cfg", "A20N"},
        {"/c/IVAO_MTL/SimObjects/Airplanes/IVAO_B738WLfa/aircraft.cfg", "B738"},
        {"/c/IVAO_MTL/SimObjects/Airplanes/IVAO_b38m/aircraft.cfg", ""},
        {"/c/IVAO_MTL/SimObjects/Airplanes/IVAO_ZZ99/aircraft.cfg", ""},
        {"/c/IVAO_MTL/SimObjects/Airplanes/B38M/aircraft.cfg", ""},
        {"/c/IVAO_MTL/SimObjects/IVAO_B38M/aircraft.cfg", ""},
        {"/IVAO_MTL/SimObjects/Airplanes/IVAO_B38M/aircraft.cfg", ""},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(qdr::gf_ivaoModel(path), type) << path;
    // Each of the five empty results above leaves one entry. It names the code if one was cut from
    // the path but is not known, and a blank field if the path did not fit. The exact comparison
    // needs a list that was empty when the test began.
    EXPECT_THAT(qdr::invalidAircraftCodes.snapshot(),
                ElementsAre("b38m             in /c/IVAO_MTL/SimObjects/Airplanes/IVAO_b38m/aircraft.cfg",
                            "ZZ99             in /c/IVAO_MTL/SimObjects/Airplanes/IVAO_ZZ99/aircraft.cfg",
                            "                 in /c/IVAO_MTL/SimObjects/Airplanes/B38M/aircraft.cfg",
                            "                 in /c/IVAO_MTL/SimObjects/IVAO_B38M/aircraft.cfg",
                            "                 in /IVAO_MTL/SimObjects/Airplanes/IVAO_B38M/aircraft.cfg"));
}

TEST_F(IvaoReader, FixturePackage) {
    const auto models = hmor::test::fixturePath("liveries/Community/IVAO_MTL/SimObjects/Airplanes");
    const auto b38m = models / "IVAO_B38M" / "aircraft.cfg";
    const auto special = models / "IVAO_B738WLfa" / "aircraft.cfg";
    // The third title holds no airline code. In such a section the registration is looked up
    // instead, as the "regcode unknown" message in SectionRules shows.
    EXPECT_THAT(describeAll(qdr::gf_searchLiveriesinIVAOFile(4, b38m)),
                ElementsAre("DLH|B38M|B38M DLH Lufthansa||pax", "KLM|B38M|B38M KLM Royal Dutch||pax",
                            "KLM|B38M|Boeing 737 MAX 8 Transavia|PH-BXA|pax"));
    // The livery gets the type B738 although its title says B738W. In this folder a title that
    // starts with plain B738 does not count as holding an airline code, which the second report
    // below shows.
    EXPECT_THAT(describeAll(qdr::gf_searchLiveriesinIVAOFile(4, special)),
                ElementsAre("SAS|B738|B738W SAS Scandinavian||pax"));
    // A missing texture folder is reported under its own path, an unusable title under the model
    // folder. The order of the two is left open.
    EXPECT_THAT(qdr::incompleteFltsimSections.snapshot(),
                UnorderedElementsAre((b38m.parent_path() / "texture.AFR").string() + " [fltsim.2] does not exist",
                                     special.parent_path().string() +
                                         " [fltsim.1] misses airlinecode in title: B738 SAS without W, and no regcode"));
    EXPECT_THAT(qdr::invalidAirlineCodes.snapshot(), ElementsAre("dlh          in " + b38m.string() + " [fltsim.3]"));
}

TEST_F(IvaoReader, SectionRules) {
    hmor::test::TempDir dir;
    const auto folder = dir / "IVAO_MTL" / "SimObjects" / "Airplanes" / "IVAO_B38M";
    // The sections below name texture=X. Without this folder they would be refused for the missing
    // texture and the rule meant by the case would not be reached.
    fs::create_directories(folder / "texture.X");
    const auto path = folder / "aircraft.cfg";
    const auto F = folder.string();
    // A null livery means that the section gives none; entries is what the list of incomplete
    // sections must hold afterwards.
    struct IvaoCase {
        const char* name;
        const char* text;
        const char* livery;
        std::vector<std::string> entries;
    };
    // The order of the cases matters: the last one is refused because the first has already taken
    // the title "B38M KLM x". A new case therefore needs a title of its own. A bad registration
    // costs the registration but not the livery, and PH-BXA is not rescued from "PH-BXA;x*".
    const IvaoCase cases[] = {
        {"spaces around a quoted title", "[fltsim.0]\ntitle=\" B38M KLM x \"\ntexture=X\n", "KLM|B38M|B38M KLM x||pax", {}},
        {"ZZZ drops the registration", "[fltsim.0]\ntitle=B38M ZZZ\ntexture=X\natc_id=PH-BXA\n", "ZZZ|B38M|B38M ZZZ||pax",
         {}},
        {"no code in the title, unknown registration", "[fltsim.0]\ntitle=Max\ntexture=X\natc_id=D-AXXX\n", nullptr,
         {F + " [fltsim.0] misses airlinecode in title: Max, and regcode unknown D-AXXX"}},
        {"registration with ';' is refused whole", "[fltsim.0]\ntitle=B38M KLM y\ntexture=X\natc_id=PH-BXA;x*\n",
         "KLM|B38M|B38M KLM y||pax", {"invalid atc_id=PH-BXA;x* in B38M KLM y"}},
        {"cargo parking is still a passenger livery", "[fltsim.0]\ntitle=B38M KLM z\ntexture=X\natc_parking_types=CARGO\n",
         "KLM|B38M|B38M KLM z||pax", {}},
        {"second title", "[fltsim.0]\ntitle=B38M KLM a\ntitle=B38M KLM b\ntexture=X\n", nullptr,
         {F + " [fltsim.0] has more than one title key"}},
        {"missing title", "[fltsim.0]\ntexture=X\n", nullptr, {F + " [fltsim.0] misses title"}},
        {"taken title", "[fltsim.0]\ntitle=B38M KLM x\ntexture=X\n", nullptr,
         {F + " [fltsim.0] title already exists: B38M KLM x"}},
    };
    hmor::test::restartLog();
    for (const auto& c : cases) {
        // Emptied for each case so that the comparison sees the entries of this section alone. The
        // titles already taken are not reset here.
        qdr::incompleteFltsimSections.clear();
        const auto livery = qdr::gf_procesIVAOFltSimSection(2, linesOf(c.text), "B38M", path, folder);
        // Both sides turn "no livery" into the word none, because a null pointer must not be
        // compared with a std::string.
        EXPECT_EQ(livery.empty() ? std::string("none") : describe(livery), c.livery ? c.livery : "none") << c.name;
        EXPECT_EQ(qdr::incompleteFltsimSections.snapshot(), c.entries) << c.name;
    }
    // The spaces inside the quotes are trimmed from the title, and the log keeps the old and the
    // new form.
    EXPECT_NE(hmor::test::logText().find("removed spaces around title ' B38M KLM x ' --> 'B38M KLM x'\n"),
              std::string::npos);
}

}  // namespace
