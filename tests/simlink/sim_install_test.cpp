/*
 * Checks how the packages folder of an installed simulator is found, by building small folder
 * trees in a temporary directory and running the detection against them. The roaming and local
 * application-data folders are redirected into that tree, so a result follows from what the case
 * builds. A table row names a builder that lays out the tree and returns the folder to be found;
 * the loop compares the return value, the settings written and the path helper with it. The
 * settings are globals that outlive a row, so they are cleared before each one.
 */
#include "simlink/sim_install.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_shell.h"
#include "core/settings_keys.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::ScopedKnownFolder;
using qdr::platform::KnownFolder;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

// The user's application-data folders point into a fresh folder tree for one case.
class InstallTree {
public:
    // The members are built before this body runs, so the two folder overrides were handed paths
    // that are only created here.
    InstallTree() {
        fs::create_directories(roaming());
        fs::create_directories(local());
    }

    fs::path roaming() const { return dir_ / "roaming"; }
    fs::path local() const { return dir_ / "local"; }
    fs::path root() const { return dir_.path(); }
    // A packages folder holding the given sub-folders.
    fs::path packages(const fs::path& at, std::initializer_list<const char*> subFolders) const {
        for (const char* sub : subFolders) fs::create_directories(at / sub);
        // The loop already creates the parent folder with each sub-folder; this call matters for
        // an empty list, where it alone makes the folder.
        fs::create_directories(at);
        return at;
    }

private:
    // Must stay ahead of the two overrides: members are initialised in the order of declaration,
    // and roaming() and local() read dir_.
    TempDir dir_;
    ScopedKnownFolder roamingFolder_{KnownFolder::RoamingAppData, roaming()};
    ScopedKnownFolder localFolder_{KnownFolder::LocalAppData, local()};
};

struct InstallCase {
    const char* name;
    const char* choice;
    // Builds the tree; returns the packages folder that should be found (empty: none).
    fs::path (*build)(const InstallTree& tree);
};

// Both folders are complete and UserCfg.opt names the other one, so the expected result shows
// which source takes precedence.
fs::path steamWins(const InstallTree& t) {
    const auto steam = t.packages(t.roaming() / "Microsoft Flight Simulator" / "Packages", {"Community", "Official"});
    const auto other = t.packages(t.root() / "Other", {"Community", "Official"});
    writeFile(t.local() / "Packages" / "Microsoft.FlightSimulator_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt",
              "InstalledPackagesPath \"" + other.string() + "\"\n");
    return steam;
}

// Without Official the roaming folder must be passed over. The file has a line before the key,
// text after the closing quote and a second key line, so only the quoted text of the first key
// line gives the right folder.
fs::path incompleteSteamFallsBackToUserCfg(const InstallTree& t) {
    t.packages(t.roaming() / "Microsoft Flight Simulator" / "Packages", {"Community"});
    const auto store = t.packages(t.root() / "Store Packages", {"Community", "Official"});
    writeFile(t.local() / "Packages" / "Microsoft.FlightSimulator_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt",
              "Version 1\nInstalledPackagesPath \"" + store.string() + "\" extra\nInstalledPackagesPath \"/x\"\n");
    return store;
}

fs::path steamUserCfg(const InstallTree& t) {
    const auto packages = t.packages(t.root() / "P", {"Community", "Official"});
    writeFile(t.roaming() / "Microsoft Flight Simulator" / "UserCfg.opt",
              "InstalledPackagesPath \"" + packages.string() + "\"\n");
    return packages;
}

// The folder exists and is complete, yet a path without quotes is expected to give no result.
fs::path lineWithoutQuotes(const InstallTree& t) {
    const auto packages = t.packages(t.root() / "P", {"Community", "Official"});
    writeFile(t.local() / "MSFSPackages" / "UserCfg.opt", "InstalledPackagesPath " + packages.string() + "\n");
    return {};
}

// With the closing quote missing, the rest of the line must not be taken as the path.
fs::path lineWithOneQuote(const InstallTree& t) {
    const auto packages = t.packages(t.root() / "P", {"Community", "Official"});
    writeFile(t.local() / "MSFSPackages" / "UserCfg.opt", "InstalledPackagesPath \"" + packages.string() + "\n");
    return {};
}

// The two sub-folders that satisfy the MSFS 2020 cases are not enough here, where Official2024 is
// wanted.
fs::path msfs2024NeedsOfficial2024(const InstallTree& t) {
    t.packages(t.roaming() / "Microsoft Flight Simulator 2024" / "Packages", {"Community", "Official"});
    return {};
}

fs::path msfs2024FromDashboardUserCfg(const InstallTree& t) {
    const auto packages = t.packages(t.root() / "P24", {"Community", "Official2024"});
    writeFile(t.local() / "Packages" / "Microsoft.FlightDashboard_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt",
              "InstalledPackagesPath \"" + packages.string() + "\"\n");
    return packages;
}

fs::path nothing(const InstallTree&) { return {}; }

TEST(SimInstall, DetectionTable) {
    const std::vector<InstallCase> cases = {
        {"steam wins", "MSFS 2020", steamWins},
        {"incomplete steam, then UserCfg.opt", "MSFS 2020", incompleteSteamFallsBackToUserCfg},
        {"UserCfg.opt of the steam edition", "MSFS 2020", steamUserCfg},
        {"line without quotes", "MSFS 2020", lineWithoutQuotes},
        {"line with one quote", "MSFS 2020", lineWithOneQuote},
        {"2024 needs Official2024", "MSFS 2024", msfs2024NeedsOfficial2024},
        {"2024 from the dashboard's UserCfg.opt", "MSFS 2024", msfs2024FromDashboardUserCfg},
        {"nothing installed", "MSFS 2020", nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hmor::test::restartLog();
        qdr::SIM_CHOICE.value.set(c.choice);
        qdr::MSFS_INSTALL_PATH.value.set({});
        qdr::MSFS_2024_INSTALL_PATH.value.set({});
        qdr::ALL_INSTALL_PATH.value.set({});
        const InstallTree tree;
        const fs::path expected = c.build(tree);
        // An empty expected path means no installation, so it also gives the expected return
        // value, false.
        EXPECT_EQ(qdr::gf_detectSimInstallation(), !expected.empty());
        auto& setting = std::string(c.choice) == "MSFS 2020" ? qdr::MSFS_INSTALL_PATH : qdr::MSFS_2024_INSTALL_PATH;
        EXPECT_EQ(setting.value.get(), expected.string());
        EXPECT_EQ(qdr::ALL_INSTALL_PATH.value.get(), expected.string());
        // With nothing found the helper hands back the bare relative name, Community, and not a
        // path below some default folder.
        EXPECT_EQ(qdr::gf_simInstallPath("Community"), expected.empty() ? fs::path("Community") : expected / "Community");
    }
    qdr::SIM_CHOICE.value.set("MSFS 2020");
    qdr::MSFS_INSTALL_PATH.value.set({});
    qdr::MSFS_2024_INSTALL_PATH.value.set({});
    // The log is restarted for each row, so both texts must come from the last one, "nothing
    // installed"; another row at the end would change what is checked here.
    EXPECT_NE(logText().find("No UserCfg.opt found?"), std::string::npos);
    EXPECT_NE(logText().find("MSFS detection, not found: "), std::string::npos);
}

TEST(SimInstall, UserCfgWithoutTheKeyGivesNothing) {
    const InstallTree tree;
    qdr::SIM_CHOICE.value.set("MSFS 2020");
    writeFile(tree.local() / "MSFSPackages" / "UserCfg.opt", "Graphics {\n}\nInstalledPackages\n");
    hmor::test::restartLog();
    EXPECT_TRUE(qdr::gf_readInstalledPackagesPath().empty());
    EXPECT_NE(logText().find("UserCfg.opt: InstalledPackagesPath=???"), std::string::npos);
}

}  // namespace
