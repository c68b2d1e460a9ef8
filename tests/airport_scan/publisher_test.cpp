#include "airport_scan/publisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_text.h"
#include "core/dbase.h"
#include "core/encoding.h"
#include "platform/file_names.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using hmor::test::writeFile;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

// A text file in UTF-16 LE with its byte order mark (ASCII text only).
std::string utf16le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

class Publisher : public ::testing::Test {
protected:
    void SetUp() override {
        qdr::dbasePublishers = {{"Aerosoft", "aerosoft-"}, {"FlyTampa", "flytampa"}, {"Some Maker", "somemaker"}};
        qdr::gf_takeScanMessages();
    }
    void TearDown() override { qdr::dbasePublishers.clear(); }

    // A package with a scenery file; the manifest is written when given.
    fs::path package(const fs::path& root, const std::string& name, const std::string& manifest) {
        const auto folder = root / name;
        if (!manifest.empty()) writeFile(folder / "manifest.json", manifest);
        const auto bgl = folder / "scenery" / "global" / "APX1.bgl";
        writeFile(bgl, "x");
        return bgl;
    }

    TempDir dir;
    fs::path community = dir / "Community";
};

TEST_F(Publisher, FromThePathAndTheManifest) {
    struct Case {
        const char* what;
        std::string packageName;
        std::string manifest;
        std::string publisher;
        std::string manufacturer;
        std::string creator;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"simulator add-on by its folder name", "Microsoft-Airport-EGLL", R"({"manufacturer":"FlyTampa"})",
         "simaddon", "", "", "from filename => publisher simaddon"},
        {"publisher in the path", "aerosoft-eddf", "", "Aerosoft", "", "", "publisher 'Aerosoft' found"},
        {"manufacturer of the manifest", "boston-airport", "{\n\"manufacturer\": \"FlyTampa Studios\",\n\"creator\": \"x\"\n}",
         "FlyTampa", "FlyTampa Studios", "x",
         "from manifest.json: manufacturer 'FlyTampa Studios' => publisher 'FlyTampa'"},
        {"creator of the manifest", "airport-eham", R"({"manufacturer":"Nobody","creator":"SomeMaker Ltd"})",
         "Some Maker", "Nobody", "SomeMaker Ltd", "from manifest.json: creator 'SomeMaker Ltd' => publisher 'Some Maker'"},
        {"unknown maker: kept for the file", "airport-lfpg", R"({"manufacturer":"Nobody","creator":"Anyone","title":null})",
         "", "Nobody", "Anyone", "no valid info found in manifest about publisher, manufacturer:'Nobody', creator:'Anyone' "},
        {"empty values", "airport-kbos", R"({"manufacturer":{},"creator":[],"title":"T"})", "", "", "",
         "no valid info found in manifest about publisher, manufacturer:'', creator:'' "},
        {"a number as creator", "airport-ksfo", R"({"manufacturer":"Nobody","creator":17})", "", "", "",
         "exception in gf_searchManifest: "},
        {"no JSON at all", "airport-kord", "{ not json", "", "", "", "exception in gf_searchManifest: "},
        {"no manifest", "airport-klax", "", "", "", "", "===> No publisher found"},
        {"manifest in the Windows code page", "airport-lfpo", "{\"manufacturer\":\"Soci\xE9t\xE9 FlyTampa\"}",
         "FlyTampa", "Soci\u00E9t\u00E9 FlyTampa", "", "manufacturer 'Soci\u00E9t\u00E9 FlyTampa' => publisher 'FlyTampa'"},
        {"manifest in UTF-16", "airport-lfpb", utf16le("{\n  \"creator\": \"SomeMaker\"\n}"), "Some Maker", "",
         "SomeMaker", "creator 'SomeMaker' => publisher 'Some Maker'"},
        {"folder name not in UTF-8", "a\xE9roport-lfml", R"({"creator":"FlyTampa"})", "FlyTampa", "", "FlyTampa",
         "from manifest.json: creator 'FlyTampa' => publisher 'FlyTampa'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bgl = package(community, c.packageName, c.manifest);
        const auto result = qdr::gf_findPublisher(bgl, community);
        EXPECT_EQ(result.publisher, c.publisher);
        EXPECT_EQ(result.manufacturer, c.manufacturer);
        EXPECT_EQ(result.creator, c.creator);
        const auto messages = qdr::gf_takeScanMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "\nTry to find publisher in: " + qdr::gf_pathText(bgl));
        EXPECT_THAT(messages, Contains(HasSubstr(c.message)));
        if (c.publisher == "simaddon") {
            EXPECT_THAT(messages, Not(Contains(HasSubstr("found"))));
        }
    }
}

TEST_F(Publisher, ManifestSearchStaysInsideTheScannedFolder) {
    // The user's own folders above the scanned one: neither their names nor their manifests count.
    const auto root = dir / "aerosoft-fan" / "Official";
    writeFile(dir / "aerosoft-fan" / "manifest.json", R"({"manufacturer":"FlyTampa"})");
    const auto lone = package(root / "OneStore", "airport-eddm", "");
    auto result = qdr::gf_findPublisher(lone, root);
    EXPECT_EQ(result.publisher, "");
    EXPECT_THAT(qdr::gf_takeScanMessages(), Contains("===> No publisher found"));

    // Outside any Community folder the manifest of an enclosing folder is found by walking up.
    const auto nested = package(root / "OneStore", "airport-eddf-pack", R"({"creator":"FlyTampa"})");
    result = qdr::gf_findPublisher(nested, root);
    EXPECT_EQ(result.publisher, "FlyTampa");

    // Only a file named manifest.json, in any letter case where names ignore it (Windows); a
    // manifest that is no object is passed by.
    const auto upper = package(community, "airport-lirf", "");
    writeFile(upper.parent_path().parent_path().parent_path() / "Manifest.json", R"({"creator":"FlyTampa"})");
    EXPECT_EQ(qdr::gf_searchManifest(upper, community).found, qdr::platform::fileNamesIgnoreCase);
    const auto array = package(community, "airport-lirn", R"({"creator":"Outer"})");
    writeFile(array.parent_path() / "manifest.json", R"(["FlyTampa"])");
    const auto info = qdr::gf_searchManifest(array, community);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.creator, "Outer");
}

}  // namespace
