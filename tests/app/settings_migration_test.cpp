/*
 * Runs gf_migrateParameters on settings files written by hand and checks what is carried over,
 * removed, backed up and logged. settingsFile makes a file of a given version with one user value
 * and all the old keys; the tests then read the result from disk as well as from the parameters in
 * memory. The version in the file steers the migration and is also its record of completion: it
 * decides which steps run, and it changes to the program's version only when they have succeeded.
 */
#include "app/settings_migration.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/window_port.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::writeFile;

namespace {

// Keys the migration has to delete. LOG must stay in the list, because a test looks for the log
// line about its removal.
constexpr std::string_view oldKeys[] = {
    "CALLSIGN_OBJECTIDS", "PARK_FAKE",     "SUPPRESS_STUB",   "LOG",      "LEARN_SOFT",
    "PROGRAM_INSTALL_PATH", "LATERAL_RANGE", "CUSTOM_MAX_PARK", "MAX_LIVE", "AIRPORT_RANGE",
    "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT", "MSFS_2020",   "AI_PACKAGE_ORDER"};

// A settings file of an earlier version: its version, one value of the user's and every old key.
std::string settingsFile(std::string_view version) {
    // An empty version still writes the PROGRAM_VERSION element, with an empty value.
    std::string text = "<?xml version=\"1.0\"?>\n<root><parameters>\n";
    text += fmt::format("<parameter name=\"PROGRAM_VERSION\" value=\"{}\"/>\n", version);
    text += "<parameter name=\"BLOCK_CALLSIGN\" value=\"KLM12\"/>\n";
    for (const auto key : oldKeys) text += fmt::format("<parameter name=\"{}\" value=\"1\"/>\n", key);
    return text + "</parameters></root>\n";
}

class SettingsMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::restartLog();
        // Without a settings file the migration sees a first start. The backup copy must go too,
        // or one left by an earlier case would pass for a new one.
        for (const auto& path : {qdr::gf_parametersPath(), qdr::gf_damagedParametersCopyPath()}) fs::remove(path);
        qdr::gf_installWindowPort(window);
    }
    void TearDown() override { qdr::gf_installWindowPort(nullptr); }

    static std::optional<std::string> stored(std::string_view key) {
        pugi::xml_document document;
        if (!document.load_file(qdr::gf_parametersPath().c_str())) return std::nullopt;
        return qdr::gf_readStringParameter(document, key);
    }
    static std::size_t oldKeysLeft() {
        std::size_t left = 0;
        // A settings file that is missing counts as no keys left, so a result of 0 means something
        // only together with a check that the file holds a value.
        for (const auto key : oldKeys) left += stored(key).has_value() ? 1 : 0;
        return left;
    }
    bool checked(const qdr::CheckBoxParameter& box) const {
        for (const auto& check : window->checks) {
            if (check.id == box.controlId && check.on) return true;
        }
        return false;
    }

    std::shared_ptr<hmor::test::RecordingWindow> window = std::make_shared<hmor::test::RecordingWindow>();
    const std::string program = qdr::programVersion.str();
};

TEST_F(SettingsMigrationTest, FirstStartTurnsBothScansOn) {
    // The parameters are shared by the whole process, so both are switched off first; only the
    // migration can then have turned them on.
    qdr::SCAN_LIVERIES.value = false;
    qdr::SCAN_AIRPORTS.value = false;
    qdr::gf_migrateParameters();
    EXPECT_TRUE(qdr::SCAN_LIVERIES.value && qdr::SCAN_AIRPORTS.value);
    EXPECT_TRUE(checked(qdr::SCAN_LIVERIES) && checked(qdr::SCAN_AIRPORTS));
    EXPECT_EQ(stored("SCAN_LIVERIES"), "true");
    EXPECT_EQ(stored("SCAN_AIRPORTS"), "true");
    EXPECT_EQ(stored("PROGRAM_VERSION"), program);
}

struct VersionCase {
    std::string stored;
    bool defaults;       // replaced by the defaults, the old file kept as parameters0.xml
    bool keysRemoved;    // the old keys are gone, the user's values stay
    bool updateLine;     // "This is a version update from ..." is logged
};

// The rows 11.0.1 and 11.0.2 mark the border: the first loses the user's KLM12 to the defaults and
// gets a backup, the second keeps it and loses just the old keys. "11.x" is treated like the first
// but logs no update line.
TEST_F(SettingsMigrationTest, StoredVersionDecidesWhatIsCarriedOver) {
    const VersionCase cases[] = {
        {"11.0.1", true, true, true},            // too old to convert
        {"11.0.2", false, true, true},           // the oldest that is converted key by key
        {"11.9.30", false, true, true},
        {program, false, false, false},          // the same version again
        {"99.0.0", false, false, false},         // an older program over newer settings
        {"11.x", true, true, false},             // not a version: too old
        {"", false, false, false},               // older than the version key itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored version \"" + c.stored + "\"");
        // Restarts the log and removes the files of the row before, including a backup that would
        // upset the rows that expect none.
        SetUp();
        writeFile(qdr::gf_parametersPath(), settingsFile(c.stored));

        qdr::gf_migrateParameters();

        // The program's version is stored in every row, even over the newer 99.0.0.
        EXPECT_EQ(stored("PROGRAM_VERSION"), program);
        EXPECT_EQ(qdr::PROGRAM_VERSION.value.get(), program);
        EXPECT_EQ(stored("BLOCK_CALLSIGN"), c.defaults ? "" : "KLM12");
        EXPECT_EQ(qdr::BLOCK_CALLSIGN.value.get(), c.defaults ? "" : "KLM12");
        // Replacing the file by the defaults also removes the old keys, so keysRemoved is true in
        // those rows as well.
        EXPECT_EQ(oldKeysLeft(), c.keysRemoved ? 0u : std::size(oldKeys));
        EXPECT_EQ(fs::exists(qdr::gf_damagedParametersCopyPath()), c.defaults);
        if (c.defaults) {
            // The backup holds the values of the old file.
            pugi::xml_document backup;
            ASSERT_TRUE(backup.load_file(qdr::gf_damagedParametersCopyPath().c_str()));
            EXPECT_EQ(qdr::gf_readStringParameter(backup, "PROGRAM_VERSION"), c.stored);
            EXPECT_EQ(qdr::gf_readStringParameter(backup, "BLOCK_CALLSIGN"), "KLM12");
        }
        const auto log = logText();
        EXPECT_EQ(log.find("This is a version update from " + c.stored + " -> " + program) != std::string::npos,
                  c.updateLine);
        EXPECT_EQ(log.find("re-starts with default parameter values") != std::string::npos, c.defaults);
        // Keys are logged one by one only when the file is converted; a file replaced by the
        // defaults drops them without such lines.
        EXPECT_EQ(log.find("Parameter 'LOG' removed") != std::string::npos, c.keysRemoved && !c.defaults);
    }
}

TEST_F(SettingsMigrationTest, SameVersionTwiceLogsTheUpdateOnce) {
    writeFile(qdr::gf_parametersPath(), settingsFile("11.5.0"));
    qdr::gf_migrateParameters();
    // The first call has stored the program's version, so this one finds equal versions and must
    // not log an update.
    qdr::gf_migrateParameters();
    const auto log = logText();
    const auto first = log.find("This is a version update from 11.5.0");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("This is a version update", first + 1), std::string::npos);
}

TEST_F(SettingsMigrationTest, LeftoversOfEarlierVersionsAreRemoved) {
    writeFile(qdr::gf_parametersPath(), settingsFile("11.5.0"));
    const fs::path removed[] = {"ABCD.xml", "Callsign2ObjectId.txt", "TO_BE_LEARNED_OFFLINE/EGLL.xml", "versions.json",
                                "input/airports_msfs.xml", "input/airports_msfs_names.xml", "new_version/setup.exe"};
    // Near misses of ABCD.xml: three or five letters, another extension, and a folder whose name
    // fits the pattern. airports.enc shows that the input folder is not cleared as a whole.
    const fs::path kept[] = {"ABC.xml", "ABCDE.xml", "WXYZ.xml/inside.txt", "ABCD.txt", "input/airports.enc"};
    for (const auto& path : removed) writeFile(path, "x");
    for (const auto& path : kept) writeFile(path, "x");

    qdr::gf_migrateParameters();

    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists("TO_BE_LEARNED_OFFLINE"));
    EXPECT_FALSE(fs::exists("new_version"));
    for (const auto& path : kept) fs::remove_all(*path.begin());
}

TEST_F(SettingsMigrationTest, FailedMigrationIsTriedAgainAtTheNextStart) {
    writeFile(qdr::gf_parametersPath(), settingsFile("11.5.0"));
    // A leftover that cannot be removed: a folder, not empty, under the name of an old file.
    writeFile("versions.json/blocker", "x");

    EXPECT_THROW(qdr::gf_migrateParameters(), fs::filesystem_error);
    // The old version must survive the exception, since it is what makes the next start migrate
    // again.
    EXPECT_EQ(stored("PROGRAM_VERSION"), "11.5.0");

    fs::remove_all("versions.json");
    // With a new log, the update line found below can only come from the second attempt.
    hmor::test::restartLog();
    qdr::gf_migrateParameters();
    EXPECT_NE(logText().find("This is a version update from 11.5.0"), std::string::npos);
    EXPECT_EQ(stored("PROGRAM_VERSION"), program);
}

}  // namespace
