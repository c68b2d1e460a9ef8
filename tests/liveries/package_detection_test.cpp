/*
 * Builds small Community folders in temporary directories and checks which package folders the
 * automatic scan takes, in which order, and what it logs or throws. The selector text is tested
 * alone first, then through the folder search, and at the end through the global settings that the
 * shorter overload and the manual folders read. The fixture holds the directory and the result
 * vector, and its derived class resets the settings, which outlive a single test. Links to folders
 * cannot be made everywhere, so the tests that need them adapt or skip.
 */
#include "liveries/package_detection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/errors.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using qdr::PackageFamily;

namespace {

// Reduces each path to its last component, keeping order and duplicates, so that the expectations
// need not know the temporary directory.
std::vector<std::string> names(const std::vector<fs::path>& folders) {
    std::vector<std::string> result;
    for (const auto& folder : folders) result.push_back(folder.filename().string());
    return result;
}

TEST(PackageDetection, SelectorValuesAreEveryOrderOfEveryNonEmptySubset) {
    // The position of a name here must equal the numeric value of its family, because the parsed
    // families are cast to int and compared with these indices.
    const std::array<std::string, 4> all = {"AIG", "FSLTL", "JF", "MTL"};
    int valid = 0;
    for (int mask = 1; mask < 16; ++mask) {
        std::vector<int> chosen;
        for (int i = 0; i < 4; ++i) {
            // Indices go in ascending order, which next_permutation needs as its start to reach
            // all the orders of the subset.
            if (mask & (1 << i)) chosen.push_back(i);
        }
        do {
            std::string value;
            for (const int i : chosen) value += (value.empty() ? "" : ", ") + all[static_cast<std::size_t>(i)];
            const auto families = qdr::gf_packageFamiliesOf(value);
            ASSERT_TRUE(families.has_value()) << value;
            // Must stop the test on a mismatch, since the loop below indexes the families by the
            // length of chosen.
            ASSERT_EQ(families->size(), chosen.size());
            for (std::size_t k = 0; k < chosen.size(); ++k) EXPECT_EQ(static_cast<int>((*families)[k]), chosen[k]);
            ++valid;
        } while (std::next_permutation(chosen.begin(), chosen.end()));
    }
    // Subsets of 1, 2, 3 and 4 names give 4*1 + 6*2 + 4*6 + 1*24 = 64 ordered selections.
    EXPECT_EQ(valid, 64);
    // The separator is a comma with one blank, names are case sensitive and may not repeat, and a
    // trailing separator is refused. USER is no selectable name, although user packages are found
    // by the scan.
    for (const char* bad : {"", "AIG,FSLTL", "AIG, AIG", "aig", "AIG, ", "AIG, FSLTL, JF, MTL, AIG", "USER"}) {
        EXPECT_FALSE(qdr::gf_packageFamiliesOf(bad).has_value()) << bad;
    }
}

class PackageDetectionTest : public ::testing::Test {
protected:
    // Starts the log afresh, so that searches in its text, above all those for a missing line, see
    // just the current test.
    void SetUp() override { hmor::test::restartLog(); }
    void makeFolders(std::initializer_list<const char*> list) {
        for (const char* name : list) fs::create_directories(dir / name);
    }
    TempDir dir;
    std::vector<fs::path> folders;
};

TEST_F(PackageDetectionTest, SelectorOrderThenUserPackage) {
    makeFolders({"aig-aitraffic-oci-beta", "fsltl-traffic-base", "justflight-aircraft-traffic-fleet",
                 "user-aitraffic-mine", "some-scenery"});
    // The FSLTL folder exists but is not selected, so it must be left out. The user package comes
    // last without being named in the selector.
    qdr::gf_findAutomaticFolders(dir.path(), "JF, AIG", folders);
    EXPECT_THAT(names(folders),
                ::testing::ElementsAre("justflight-aircraft-traffic-fleet", "aig-aitraffic-oci-beta", "user-aitraffic-mine"));
    const auto log = hmor::test::logText();
    EXPECT_NE(log.find("Automatic JF scan found folder: '" + hmor::test::genericSeparators((dir / "justflight-aircraft-traffic-fleet").string()) + "'"),
              std::string::npos);
    EXPECT_NE(log.find("Automatic user-aitraffic scan found folder: '"), std::string::npos);
    EXPECT_EQ(log.find("FSLTL scan"), std::string::npos);
}

// A link whose target cannot be reached may be a package moved away or a drive not mounted: it
// qualifies, so that the scan keeps the package's liveries of the last scan.
TEST_F(PackageDetectionTest, OnlyFoldersAndLinksQualify) {
    // None of these real folders may be taken: the _CVT_ one although it begins like an AIG
    // package, the lower-case ivao_mtl because the match is case sensitive, and real-aig because
    // it merely serves as a link target.
    makeFolders({"aig-aitraffic-oci_CVT_", "ivao_mtl", "real-aig"});
    hmor::test::writeFile(dir / "fsltl-traffic-base.zip", "not a folder");
    hmor::test::writeFile(dir / "justflight-fstraffic-module.txt", "not a folder");
    // The second link is tried just when the first succeeded. Where links cannot be made, the
    // expected result is an empty list.
    const bool linked = hmor::test::makeFolderLink(dir / "real-aig", dir / "aig-aitraffic-oci-linked") &&
                        hmor::test::makeFolderLink(dir / "nowhere", dir / "IVAO_MTL-dangling");
    qdr::gf_findAutomaticFolders(dir.path(), "AIG, FSLTL, JF, MTL", folders);
    if (linked) {
        EXPECT_THAT(names(folders), ::testing::ElementsAre("aig-aitraffic-oci-linked", "IVAO_MTL-dangling"));
    } else {
        EXPECT_THAT(names(folders), ::testing::IsEmpty());
    }
}

// An old link left beside the real package, before or after it in directory order, never hides
// it; alone it is still taken. Each layout is made in both orders of creation, and the test
// checks that the directory listed the link first at least once.
TEST_F(PackageDetectionTest, AReachablePackageWinsOverADanglingLinkOfItsFamily) {
    struct Layout {
        const char* folder;  // nullptr: none
        const char* link;    // a link to nothing; nullptr: none
        const char* taken;
    };
    // In the first two rows the names ending in a and b change places, so a listing sorted by name
    // puts the link first in one of them. The other rows have the link alone and the folder alone.
    const Layout layouts[] = {
        {"fsltl-traffic-base-b", "fsltl-traffic-base-a", "fsltl-traffic-base-b"},
        {"fsltl-traffic-base-a", "fsltl-traffic-base-b", "fsltl-traffic-base-a"},
        {nullptr, "fsltl-traffic-base", "fsltl-traffic-base"},
        {"fsltl-traffic-base", nullptr, "fsltl-traffic-base"},
    };
    bool linkListedFirst = false;
    for (const auto& layout : layouts) {
        for (const bool linkMadeFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (layout.folder ? layout.folder : "-") << " / "
                                              << (layout.link ? layout.link : "-") << (linkMadeFirst ? " link made first" : ""));
            TempDir community;
            // Stays true for the row without a link, so that row does not cause a skip.
            bool linked = true;
            const auto makeLink = [&] {
                if (layout.link != nullptr) linked = hmor::test::makeFolderLink(community / "gone", community / layout.link);
            };
            if (linkMadeFirst) makeLink();
            if (layout.folder != nullptr) fs::create_directories(community / layout.folder);
            if (!linkMadeFirst) makeLink();
            // Leaves the whole test, not just this round of the loop.
            if (!linked) GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
            if (layout.folder != nullptr && layout.link != nullptr) {
                // Reads the directory in its native order and stops at the real folder, so the
                // flag is set just when the link came before it.
                for (const auto& entry : fs::directory_iterator(community.path())) {
                    if (entry.path().filename() == layout.folder) break;
                    if (entry.path().filename() == layout.link) linkListedFirst = true;
                }
            }

            std::vector<fs::path> found;
            qdr::gf_findAutomaticFolders(community.path(), "FSLTL", found);
            EXPECT_THAT(names(found), ::testing::ElementsAre(layout.taken));
        }
    }
    EXPECT_TRUE(linkListedFirst) << "no layout put the link first in directory order: the test proves nothing here";
}

TEST_F(PackageDetectionTest, ErrorsOfSelectorAndCommunityFolder) {
    makeFolders({"aig-aitraffic-oci-beta"});
    try {
        // One bad name spoils the whole selector: the AIG folder exists and AIG is valid, yet
        // nothing is collected.
        qdr::gf_findAutomaticFolders(dir.path(), "AIG, aig", folders);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AI_PACKAGE_SELECTOR not set");
    }
    EXPECT_TRUE(folders.empty());
    // A missing Community folder is an error of its own kind, not an empty result.
    EXPECT_THROW(qdr::gf_findAutomaticFolders(dir / "missing", "AIG", folders), fs::filesystem_error);
    EXPECT_TRUE(folders.empty());
}

// Restores the settings a test changes.
class DetectionSettings : public PackageDetectionTest {
protected:
    // The settings are globals, so a value left here would reach later tests in the same process.
    void TearDown() override {
        qdr::AI_PACKAGE_SELECTOR.value.set(qdr::AI_PACKAGE_SELECTOR.defaultValue);
        for (auto* setting : manual) setting->value.set("");
    }
    const std::array<qdr::StringParameter*, 10> manual = {&qdr::lfolder0, &qdr::lfolder1, &qdr::lfolder2, &qdr::lfolder3,
                                                          &qdr::lfolder4, &qdr::lfolder5, &qdr::lfolder6, &qdr::lfolder7,
                                                          &qdr::lfolder8, &qdr::lfolder9};
};

TEST_F(DetectionSettings, AutomaticFoldersFollowTheSelectorSetting) {
    makeFolders({"aig-aitraffic-oci-beta", "fsltl-traffic-base", "user-aitraffic-mine"});
    qdr::AI_PACKAGE_SELECTOR.value.set("FSLTL, AIG");
    qdr::gf_findAutomaticFolders(dir.path(), folders);
    EXPECT_THAT(names(folders), ::testing::ElementsAre("fsltl-traffic-base", "aig-aitraffic-oci-beta", "user-aitraffic-mine"));
    // The overload without a selector argument reads the setting at each call, so the new invalid
    // value takes effect at once.
    qdr::AI_PACKAGE_SELECTOR.value.set("fsltl");
    EXPECT_THROW(qdr::gf_findAutomaticFolders(dir.path(), folders), std::runtime_error);
}

TEST_F(DetectionSettings, ManualFoldersInSettingsOrder) {
    makeFolders({"three", "seven", "zero"});
    // Number 7 is set before number 3, so the expected order three, seven can come from the
    // settings' numbering but not from the order of assignment. The folder named zero has no
    // setting pointing to it and stays out.
    qdr::lfolder7.value.set((dir / "seven").string());
    qdr::lfolder3.value.set((dir / "three").string());
    qdr::gf_collectManualFolders(folders);
    EXPECT_THAT(names(folders), ::testing::ElementsAre("three", "seven"));

    // Without this the emptiness check after the failing call would see the two folders found
    // before.
    folders.clear();
    // lfolder3 and lfolder7 still hold valid folders, yet the one bad path makes the call throw
    // with nothing collected.
    qdr::lfolder0.value.set((dir / "nowhere").string());
    try {
        qdr::gf_collectManualFolders(folders);
        FAIL() << "no error";
    } catch (const qdr::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "243: the path pointed to by parameter 'lfolder0' does not exist, see Log.txt!");
    }
    EXPECT_TRUE(folders.empty());
    // The exception names just the parameter; the path itself is found in the log.
    EXPECT_NE(hmor::test::logText().find("==> lfolder0: '" + hmor::test::genericSeparators((dir / "nowhere").string()) + "' does not exist\n"),
              std::string::npos);
}

}  // namespace
