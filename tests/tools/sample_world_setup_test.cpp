// The sample world's set-up script, run with this build's tools: the program's own readers take
// what it writes where the program looks for it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "airports/airports_db.h"
#include "core/dbase.h"
#include "core/decrypt.h"
#include "core/time_version.h"
#include "liveries/package_detection.h"
#include "liveries/regcode_files.h"
#include "simlink/sim_install.h"
#include "tests/support/test_env.h"
#include "tools/reply_folder.h"

namespace hmor::test {
namespace {

TEST(SampleWorldSetup, WritesEveryFileWhereTheProgramLooksForIt) {
    const TempDir dir;
    const auto world = dir / "world";
    const auto program = dir / "program";
    const std::string command = "bash '" + sourcePath("tools/sample_world/setup.sh").string() + "' --tools '" +
                                HMOR_TOOLS_DIR + "' --world '" + world.string() + "' --program '" + program.string() +
                                "' --minutes 1 --seed 2 --qnh 1025 > '" + (dir / "setup.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "setup.log");

    // The data files decrypt and read with the program's key and readers.
    qdr::gf_clearDbase();
    EXPECT_TRUE(qdr::gf_readDbaseIn(world / "config" / "HMOR"));
    EXPECT_GE(qdr::dbaseRecords.size(), 300u);
    qdr::gf_clearAirports();
    EXPECT_TRUE(qdr::gf_readAirportsIn(program / "input"));
    EXPECT_TRUE(qdr::gf_hasAirportStands("EGLL"));
    ASSERT_TRUE(qdr::gf_streamDecrypt(program / "input" / "AIG-regcodes.enc", dir / "AIG-regcodes.xml"));
    qdr::RegcodeEntries entries;
    EXPECT_TRUE(qdr::gf_readAigRegcodesFrom(dir / "AIG-regcodes.xml", entries));

    // The download site holds the same files, the archived airport file and a version list
    // whose program version is this one.
    const auto site = world / "site" / "downloads";
    const auto versions = nlohmann::json::parse(readFile(site / "versions.json"));
    EXPECT_EQ(versions["msfs"]["major"], qdr::programVersion.major);
    EXPECT_EQ(versions["msfs"]["minor"], qdr::programVersion.minor);
    EXPECT_EQ(versions["msfs"]["patch"], qdr::programVersion.patch);
    const auto dataFolder = site / std::to_string(qdr::programVersion.major);
    EXPECT_EQ(readFile(dataFolder / "airports.enc"), readFile(program / "input" / "airports.enc"));
    EXPECT_TRUE(std::filesystem::exists(dataFolder / "dbase.enc") && std::filesystem::exists(dataFolder / "AIG-regcodes.enc"));
    EXPECT_EQ(readFile(site / "MSFS" / "archive" / "stock" / "EGLL.xml"), readFile(sourcePath("tools/sample_world/EGLL.xml")));

    // The simulator's UserCfg.opt in the run's roaming folder names the installation, whose
    // Community folder holds the sample liveries.
    {
        const hmor::test::ScopedKnownFolder roaming(qdr::platform::KnownFolder::RoamingAppData, world / "config");
        const hmor::test::ScopedKnownFolder local(qdr::platform::KnownFolder::LocalAppData, world / "data");
        EXPECT_EQ(qdr::gf_readInstalledPackagesPath(), world / "sim");
    }
    std::vector<std::filesystem::path> packages;
    qdr::gf_findAutomaticFolders(world / "sim" / "Community", "AIG, FSLTL, JF, MTL", packages);
    EXPECT_EQ(packages.size(), 2u);

    const tools::ReplyFolder replies(world / "replies");
    EXPECT_EQ(replies.count(tools::ReplyKind::live), 30u);
    EXPECT_EQ(replies.count(tools::ReplyKind::buffered), 1u);
    EXPECT_EQ(replies.count(tools::ReplyKind::parked), 1u);
    // The world's weather is the QNH asked for.
    EXPECT_EQ(replies.reply(tools::ReplyKind::weather, 0)["data"]["QNH"], 1025);
}

}  // namespace
}  // namespace hmor::test
