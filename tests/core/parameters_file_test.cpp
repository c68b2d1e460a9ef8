/*
 * Checks how settings travel between the program's global parameter objects, parameters.xml, the
 * log and the window. Tests write a file, load it or save a key, then compare the objects with the
 * elements read back by a separate XML reader. Loading also repairs: it adds missing keys, and
 * copies an unusable file aside before writing a new one. Because the parameters, exit state,
 * window and status text are shared by the whole process, the fixture or the test itself must put
 * them back.
 */
#include "core/parameters_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/app_shell.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::readFile;
using hmor::test::writeFile;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every stored key with its default, in the order the file holds them.
const Entries defaultFile = {
    {"SIM_TIME", "false"},
    {"KEEP_SIM_TIME_PAR", "false"},
    {"RT_PARKTRAFFIC_ONLY", "false"},
    {"LIG_AUTOMATIC", "true"},
    {"COLLISION_USER_AIR", "true"},
    {"COLLISION_USER_GND", "true"},
    {"COLLISION_LIVE_PARKED_GND", "false"},
    {"ALWAYS_ON_TOP", "false"},
    {"SCAN_LIVERIES", "true"},
    {"LIG_PRIORITIZE", "true"},
    {"AIRBORNE_ONLY", "false"},
    {"SCAN_AIRPORTS", "true"},
    {"LIGHT_AIRCRAFT", "true"},
    {"HELICOPTERS", "true"},
    {"HIGH_PERF_AIRCRAFT", "true"},
    {"NAV_LIGHTS_WHILE_PARKED", "true"},
    {"AUTO_RANGE", "true"},
    {"STRAIGHT_PBS_ONLY", "false"},
    {"PARK_SOFT", "false"},
    {"WEEK", "false"},
    {"INITIAL_LOAD_ONLY", "false"},
    {"GUID_CHANGES", "true"},
    {"CUSTOM_PARKING_PERCENTAGE", "-1"},
    {"MAIN_WINDOW_X", "400"},
    {"MAIN_WINDOW_Y", "20"},
    {"AIRP_HEIGHT", "18000"},
    {"LAST_EPOCH_TIME:", "0"},
    {"HOLDING_THRESHOLD_METERS", "250"},
    {"MAX_HOLDING_MINUTES", "20"},
    {"MAX_FIT", "47"},
    {"MATCHING_DEPTH", "4"},
    {"RANGE", "40"},
    {"AR_ABOVE_HEIGHT", "48000"},
    {"MAX_PARK_SEL", "500"},
    {"MAX_LIVE_SEL", "500"},
    {"AIRP_RANGE", "20"},
    {"AIRP_HEIGHT", "18000"},
    {"TIME_SHIFT_DAYS", "0"},
    {"TIME_SHIFT_HOURS", "0"},
    {"TIME_SHIFT_MINS", "0"},
    {"PROGRAM_VERSION", "11.10.9"},
    {"MSFS_INSTALL_PATH", ""},
    {"lfolder0", ""},
    {"lfolder1", ""},
    {"lfolder2", ""},
    {"lfolder3", ""},
    {"lfolder4", ""},
    {"lfolder5", ""},
    {"lfolder6", ""},
    {"lfolder7", ""},
    {"lfolder8", ""},
    {"lfolder9", ""},
    {"AIG_VERSION", ""},
    {"DBASE_VERSION", ""},
    {"AIRPORTS_VERSION", ""},
    {"LIV_SCAN_VERSION", ""},
    {"ADDONS_SCAN_VERSION", ""},
    {"MYSIMADDON24_VERSION", ""},
    {"RT_API_HOST", ""},
    {"RT_LICENSE_KEY", ""},
    {"DOWNLOAD_SITE", ""},
    {"MSFS_2024_INSTALL_PATH", ""},
    {"AI_PACKAGE_SELECTOR", "AIG, FSLTL, JF, MTL"},
    {"DESTINATION", ""},
    {"BLOCK_CALLSIGN", ""},
    {"SIM_CHOICE", "MSFS 2020"},
};

// The "parameter" elements of parameters.xml under root/parameters (empty without root).
Entries storedEntries() {
    // Elements are returned in file order with their duplicates, so a comparison also checks order
    // and copies. A file that does not parse gives an empty list, and so does one without root,
    // because pugixml lets child() be called on a missing node. A missing "value" attribute reads
    // as an empty text.
    pugi::xml_document document;
    if (!document.load_file(qdr::gf_parametersPath().c_str())) return {};
    Entries entries;
    for (const auto element : document.child("root").child("parameters").children("parameter")) {
        entries.emplace_back(element.attribute("name").value(), element.attribute("value").value());
    }
    return entries;
}

// The first element with the key wins. An absent key gives nullopt, which keeps it apart from a
// key stored with an empty value.
std::optional<std::string> storedValue(const Entries& entries, std::string_view key) {
    for (const auto& [name, value] : entries) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// The elements are pasted in as they are, so the caller must pass XML that is already escaped.
std::string parametersXml(std::string_view elements) {
    return "<?xml version=\"1.0\"?>\n<root><parameters>" + std::string(elements) + "</parameters></root>\n";
}

// The parameters are globals and keep what an earlier test loaded into them. Without this reset a
// test could pass on a value left in memory instead of one read from its file.
void resetSettingsToDefaults() {
    for (auto* p : qdr::boolParameters) p->value = p->defaultValue;
    for (auto* p : qdr::intParameters) p->value = p->defaultValue;
    for (auto* p : qdr::comboParameters) p->value = p->defaultValue;
    for (auto* p : qdr::stringParameters) p->value.set(p->defaultValue);
    for (auto* p : qdr::editParameters) p->value.set(p->defaultValue);
    // The version is emptied in its default as well, so the 11.10.9 expected in a new file has to
    // be supplied by the code under test.
    qdr::PROGRAM_VERSION.defaultValue.clear();
    qdr::PROGRAM_VERSION.value.set("");
}

class ParametersFileTest : public ::testing::Test {
protected:
    // The data folder must exist before a test writes its file there. Both the settings file and
    // the backup copy are removed, so a test that writes no file is a first start. The log is
    // restarted last, so that it holds just the lines of the test itself.
    void SetUp() override {
        qdr::gf_resetExitState();
        resetSettingsToDefaults();
        fs::create_directories(qdr::gf_dataFolder());
        fs::remove(path);
        fs::remove(qdr::gf_damagedParametersCopyPath());
        hmor::test::restartLog();
    }
    void TearDown() override {
        // Takes out the window a test installed, so that later loads and saves do not report to
        // it.
        qdr::gf_installWindowPort(nullptr);
        qdr::gf_resetExitState();
        resetSettingsToDefaults();
    }

    const fs::path path = qdr::gf_parametersPath();
};

TEST_F(ParametersFileTest, FirstStartWritesEveryKeyWithItsDefault) {
    // True tells that no settings were taken from a file; the tests below get false as soon as
    // some could be read, even from a damaged one.
    EXPECT_TRUE(qdr::gf_loadParameters());

    // The comparison covers order and duplicates: AIRP_HEIGHT is expected twice, once after
    // MAIN_WINDOW_Y and once after AIRP_RANGE.
    EXPECT_EQ(storedEntries(), defaultFile);
    // Searching backwards from position 0 can match just at the start, so this is a test for the
    // file's first bytes.
    EXPECT_EQ(readFile(path).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <parameters>\n", 0), 0u);
    const auto log = logText();
    EXPECT_NE(log.find(hmor::test::genericSeparators(path.string()) + " not found, creating new with default values:"), std::string::npos);
    // The title line is as wide as the closing line: 34 stars, 12 characters for the word with its
    // spaces, and 34 stars make 80.
    EXPECT_NE(log.find("\n" + std::string(34, '*') + " parameters " + std::string(34, '*') + "\n"), std::string::npos);
    EXPECT_NE(log.find("RANGE=40\n"), std::string::npos);
    EXPECT_NE(log.find("SIM_CHOICE=\"MSFS 2020\"\n"), std::string::npos);
    EXPECT_NE(log.find("\n" + std::string(80, '*') + "\n\n"), std::string::npos);
}

// The service key is used as stored but never written to the log; the addresses are.
TEST_F(ParametersFileTest, TheServiceKeyNeverReachesTheLog) {
    writeFile(path, parametersXml(R"(<parameter name="RT_LICENSE_KEY" value="k3y-0f-th3-us3r"/>)"
                                  R"(<parameter name="RT_API_HOST" value="http://127.0.0.1:8080"/>)"));
    qdr::gf_loadParameters();
    EXPECT_EQ(qdr::RT_LICENSE_KEY.value.get(), "k3y-0f-th3-us3r");
    // The second key takes the other way in, through a single-key save, so neither loading nor
    // saving may log the text.
    qdr::RT_LICENSE_KEY.setStringParameter("an0th3r");
    EXPECT_EQ(storedValue(storedEntries(), "RT_LICENSE_KEY"), "an0th3r");
    const auto log = logText();
    EXPECT_EQ(log.find("k3y-0f-th3-us3r"), std::string::npos);
    EXPECT_EQ(log.find("an0th3r"), std::string::npos);
    EXPECT_NE(log.find("RT_LICENSE_KEY=\"(set, not shown)\""), std::string::npos);
    EXPECT_NE(log.find("RT_API_HOST=\"http://127.0.0.1:8080\""), std::string::npos);
}

TEST_F(ParametersFileTest, PartialFileGetsMissingKeysAndKeepsUnknownOnes) {
    auto window = std::make_shared<hmor::test::RecordingWindow>();
    qdr::gf_installWindowPort(window);
    // The file has a key stored twice with different values, a key the program does not know, and
    // one that differs from a known key just by its missing colon. Most known keys are absent.
    writeFile(path, parametersXml(R"(<parameter name="RANGE" value="25"/>)"
                                  R"(<parameter name="MY_OWN_KEY" value="kept"/>)"
                                  R"(<parameter name="LAST_EPOCH_TIME" value="77"/>)"
                                  R"(<parameter name="SIM_CHOICE" value="MSFS 2024"/>)"
                                  R"(<parameter name="RANGE" value="30"/>)"
                                  R"(<parameter name="WEEK" value="true"/>)"));

    EXPECT_FALSE(qdr::gf_loadParameters());

    EXPECT_EQ(qdr::RANGE.value, 25);           // the first of two elements counts
    EXPECT_EQ(qdr::LAST_EPOCH_TIME.value, 0);  // a key without its colon is another key
    EXPECT_EQ(qdr::SIM_CHOICE.value.get(), "MSFS 2024");
    EXPECT_TRUE(qdr::WEEK.value);
    EXPECT_EQ(qdr::HOLDING_THRESHOLD_METERS.value, 250);

    const auto entries = storedEntries();
    EXPECT_EQ(storedValue(entries, "MY_OWN_KEY"), "kept");
    EXPECT_EQ(storedValue(entries, "LAST_EPOCH_TIME"), "77");
    EXPECT_EQ(storedValue(entries, "RANGE"), "25");
    // This loop asks just for the presence of each key, since some values in this file differ from
    // the defaults.
    for (const auto& [key, value] : defaultFile) EXPECT_TRUE(storedValue(entries, key)) << key;
    EXPECT_EQ(storedValue(entries, "LAST_EPOCH_TIME:"), "0");
    EXPECT_NE(logText().find("from '" + hmor::test::genericSeparators(path.string()) + "'"), std::string::npos);

    // The window shows what was loaded.
    EXPECT_EQ(window->checks.size(), qdr::boolParameters.size());
    // Finds the first text the window received for a control. The fallback text makes a control
    // that was never filled fail with a readable message.
    const auto shown = [&](uint16_t id) {
        for (const auto& text : window->shown) {
            if (text.id == id) return text.text;
        }
        return std::string("(not shown)");
    };
    EXPECT_EQ(shown(qdr::RANGE.controlId), "25");
    EXPECT_EQ(shown(qdr::SIM_CHOICE.controlId), "MSFS 2024");
    // Combo and edit parameters are sent to the window as text. The plain string parameters are
    // not part of this count, so one shown by mistake would make it too high.
    EXPECT_EQ(window->shown.size(), qdr::comboParameters.size() + qdr::editParameters.size());
}

// A window whose controls are all missing: each shown key's complaint follows its own value line.
// With a real window, showing a value is a send to the GUI thread, and the GUI thread may be
// saving a key of its own at that moment: a load or save that held the file lock while showing
// would wait for it for ever. The window here answers each call as such a GUI thread would.
TEST_F(ParametersFileTest, ControlsAreShownAfterTheFileLockIsReleased) {
    struct SavingWindow : hmor::test::RecordingWindow {
        // The save runs on a second thread, as one from the GUI thread would while another thread
        // loads. It needs the file itself, so it can finish within the five seconds just when the
        // caller is not holding the file lock.
        void answerAfterASave() {
            auto save = std::async(std::launch::async, [] { qdr::WEEK.saveBoolParameter(); });
            if (save.wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++blockedSaves;
        }
        void setCheckBox(uint16_t controlId, bool checked) override {
            answerAfterASave();
            // The base class still records the call, which the count of check boxes below relies
            // on.
            RecordingWindow::setCheckBox(controlId, checked);
        }
        bool showControlText(uint16_t, std::string_view) override {
            answerAfterASave();
            // False stands for a missing control, which makes the caller write its complaint to
            // the log.
            return false;
        }
        int blockedSaves = 0;
    };
    auto window = std::make_shared<SavingWindow>();
    qdr::gf_installWindowPort(window);
    writeFile(path, parametersXml(R"(<parameter name="RANGE" value="25"/>)"));

    EXPECT_FALSE(qdr::gf_loadParameters());
    // A full save shows the values again, like the load before it. That is why twice the number of
    // check boxes is expected below.
    qdr::gf_saveParameters(false);

    EXPECT_EQ(window->blockedSaves, 0);
    EXPECT_EQ(window->checks.size(), 2 * qdr::boolParameters.size());
    // The many saves of WEEK during the load rewrite the same file and must not lose the stored
    // RANGE.
    EXPECT_EQ(storedValue(storedEntries(), "RANGE"), "25");
    // A list without its control is logged when its value is shown.
    EXPECT_NE(logText().find("GetDlgItem failed for ID 32818\n"), std::string::npos);
}

// Without a backup copy an unusable file is left alone, and so is every later save of a key:
// the user is told in the status line, not only in the log.
TEST_F(ParametersFileTest, AnUnusableFileThatCannotBeBackedUpIsAStatusError) {
    writeFile(path, "<root><parameters>");
    fs::remove(qdr::gf_damagedParametersCopyPath());
    // The folder inside makes the blocking folder non-empty, so a plain remove cannot clear it out
    // of the way either.
    fs::create_directories(qdr::gf_damagedParametersCopyPath() / "blocked");  // a folder: no copy

    EXPECT_TRUE(qdr::gf_loadParameters());
    qdr::RANGE.value = 65;
    // The new value stays in memory: with no backup possible, writing it would destroy the one
    // copy of the user's file.
    qdr::RANGE.saveIntParameter();

    EXPECT_EQ(readFile(path), "<root><parameters>");
    {
        auto& g = qdr::gf_windowGlobals();
        std::lock_guard lock(g.statusMutex);
        EXPECT_NE(g.statusErrorText.find("could not be backed up: settings changes are not saved"), std::string::npos)
            << g.statusErrorText;
        // The status text is shared and guarded by statusMutex. It is emptied here so that a later
        // test cannot find this message and take it for its own.
        g.statusErrorText.clear();
    }
    // The whole tree has to go: the plain fs::remove in SetUp throws on a folder that is not
    // empty.
    fs::remove_all(qdr::gf_damagedParametersCopyPath());
}

TEST_F(ParametersFileTest, StoredValuesAreClampedAndConverted) {
    struct IntCase {
        qdr::IntParameter* parameter;
        const char* stored;  // nullptr: the element has no "value"
        int32_t expected;
    };
    // A number outside its limits moves to the nearest one: 99 becomes 47 for MAX_FIT, and
    // 9999999999, too large for 32 bits, ends at 30000. Text that is no number and a missing value
    // do not bring back the defaults 4 and 20, but end at 1.
    const std::vector<IntCase> ints = {
        {&qdr::MAX_FIT, "99", 47},
        {&qdr::HOLDING_THRESHOLD_METERS, "5", 10},
        {&qdr::CUSTOM_PARKING_PERCENTAGE, "-5", -1},
        {&qdr::RANGE, "7", 7},  // not in the list, but inside its first and last value
        {&qdr::AR_ABOVE_HEIGHT, "99999", 48000},
        {&qdr::AIRP_RANGE, "1", 5},
        {&qdr::MATCHING_DEPTH, "abc", 1},
        {&qdr::MAX_HOLDING_MINUTES, nullptr, 1},
        {&qdr::gf_windowGlobals().MAIN_WINDOW_X, "-40000", -30000},
        {&qdr::gf_windowGlobals().MAIN_WINDOW_Y, "9999999999", 30000},
        {&qdr::LAST_EPOCH_TIME, "-3", 0},
        {&qdr::TIME_SHIFT_MINS, "59", 59},
    };
    struct BoolCase {
        qdr::BoolParameter* parameter;
        const char* stored;
        bool expected;
    };
    // Each expected value is the opposite of the parameter's default, so an element that was
    // skipped would show up. A missing value counts as false, even where the default is true.
    const std::vector<BoolCase> bools = {
        {&qdr::GUID_CHANGES, nullptr, false},
        {&qdr::SIM_TIME, "yes", true},
        {&qdr::SCAN_LIVERIES, "0", false},
        {&qdr::AIRBORNE_ONLY, "True", true},
    };
    struct TextCase {
        qdr::StringParameter* parameter;
        const char* stored;
        std::string expected;
    };
    // An element without a value empties the text instead of leaving the default list in place.
    // That differs from a key whose element is absent, which gets its default.
    const std::vector<TextCase> texts = {
        {&qdr::AI_PACKAGE_SELECTOR, nullptr, ""},
        {&qdr::SIM_CHOICE, "msfs 2024", "msfs 2024"},  // kept as stored, also when not an option
        {&qdr::lfolder3, "D:\\Liveries \"A&B\"", "D:\\Liveries \"A&B\""},
    };

    // The file is built through pugixml so that the quotes and the ampersand in the folder name
    // are escaped properly.
    pugi::xml_document document;
    auto parameters = document.append_child("root").append_child("parameters");
    const auto add = [&](const std::string& name, const char* stored) {
        auto element = parameters.append_child("parameter");
        element.append_attribute("name").set_value(name.c_str());
        // A null pointer leaves the attribute out altogether, which is another case than an empty
        // value.
        if (stored) element.append_attribute("value").set_value(stored);
    };
    for (const auto& c : ints) add(c.parameter->name, c.stored);
    for (const auto& c : bools) add(c.parameter->name, c.stored);
    for (const auto& c : texts) add(c.parameter->name, c.stored);
    ASSERT_TRUE(document.save_file(path.c_str()));

    EXPECT_FALSE(qdr::gf_loadParameters());

    for (const auto& c : ints) EXPECT_EQ(c.parameter->value, c.expected) << c.parameter->name;
    for (const auto& c : bools) EXPECT_EQ(c.parameter->value, c.expected) << c.parameter->name;
    for (const auto& c : texts) EXPECT_EQ(c.parameter->value.get(), c.expected) << c.parameter->name;
}

TEST_F(ParametersFileTest, OldLayoutWithoutRootLoadsAndGetsRootOnTheFirstSave) {
    writeFile(path, R"(<?xml version="1.0"?><parameters><parameter name="RANGE" value="12"/>)"
                    R"(<parameter name="OTHER" value="x"/></parameters>)");

    EXPECT_FALSE(qdr::gf_loadParameters());
    EXPECT_EQ(qdr::RANGE.value, 12);

    // Saving one key is enough to bring the old layout into the new one, with the elements it
    // already had.
    qdr::DESTINATION.setStringParameter("EHAM");

    // The reader looks under root alone, so finding any entry here already proves that the new
    // level is in the file.
    const auto entries = storedEntries();
    EXPECT_EQ(storedValue(entries, "RANGE"), "12");
    EXPECT_EQ(storedValue(entries, "OTHER"), "x");
    EXPECT_EQ(storedValue(entries, "DESTINATION"), "EHAM");
    // Loading appended each missing key once (AIRP_HEIGHT too), OTHER stays.
    EXPECT_EQ(entries.size(), defaultFile.size() - 1 + 1);
    EXPECT_NE(logText().find("\nPlacing a root level around a new parameters.xml"), std::string::npos);
}

TEST_F(ParametersFileTest, UnusableFileIsKeptAsBackupBeforeDefaultsAreWritten) {
    // Nothing can be recovered from these. In the first, the cut falls inside the value, so the 12
    // must not be taken over and RANGE is expected back at its default 40.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut inside its only element", R"(<root><parameters><parameter name="RANGE" value="12)"},
        {"no parameters element", "<root><other/></root>"},
        {"empty file", ""},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        // Each case must make its own copy; one left from the case before could hide that none was
        // made.
        fs::remove(qdr::gf_damagedParametersCopyPath());
        writeFile(path, bytes);

        EXPECT_TRUE(qdr::gf_loadParameters());

        EXPECT_EQ(readFile(qdr::gf_damagedParametersCopyPath()), bytes);
        EXPECT_EQ(storedEntries(), defaultFile);
        EXPECT_NE(logText().find("==> " + hmor::test::genericSeparators(path.string()) + " cannot be used ("), std::string::npos);
    }
}

// A damaged file (cut short by a full disk or a kill, an element broken by hand) is kept byte
// for byte as the backup, and every setting that can still be read from it stays, the
// service's address and key among them: it is no first start, and the status line says so.
TEST_F(ParametersFileTest, ADamagedFileKeepsTheSettingsThatCanStillBeRead) {
    qdr::RT_API_HOST.value.set("https://rt.example.net");
    qdr::RT_LICENSE_KEY.value.set("KEY-123");
    qdr::SCAN_AIRPORTS.value = false;
    qdr::RANGE.value = 65;
    qdr::BLOCK_CALLSIGN.value.set("KLM1");
    // Saving values that differ from the defaults gives a valid file to damage. Settings read from
    // it later can then be told from defaults.
    qdr::gf_saveParameters(false);
    const std::string whole = readFile(path);
    std::string brokenElement = whole;
    const std::string maxFit = R"(name="MAX_FIT" value="47")";
    ASSERT_NE(whole.find(maxFit), std::string::npos);
    // Taking the quotes off 47 makes just this element invalid XML. The elements behind it,
    // BLOCK_CALLSIGN among them, must still be found.
    brokenElement.replace(brokenElement.find(maxFit), maxFit.size(), R"(name="MAX_FIT" value=47)");
    struct Case {
        const char* label;
        std::string bytes;
        std::string blockCallsign;  // after the cut it is lost
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.find(R"(<parameter name="DESTINATION")") + 25), ""},
        {"a broken element", brokenElement, "KLM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Memory still holds the values set above. Without the reset, the checks below would pass
        // even if nothing was read from the damaged file.
        resetSettingsToDefaults();
        fs::remove(qdr::gf_damagedParametersCopyPath());
        writeFile(path, c.bytes);

        EXPECT_FALSE(qdr::gf_loadParameters());

        EXPECT_EQ(qdr::RT_API_HOST.value.get(), "https://rt.example.net");
        EXPECT_EQ(qdr::RT_LICENSE_KEY.value.get(), "KEY-123");
        EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
        EXPECT_EQ(qdr::RANGE.value.load(), 65);
        EXPECT_EQ(qdr::BLOCK_CALLSIGN.value.get(), c.blockCallsign);
        EXPECT_EQ(readFile(qdr::gf_damagedParametersCopyPath()), c.bytes);
        const auto entries = storedEntries();
        EXPECT_EQ(storedValue(entries, "RT_LICENSE_KEY"), "KEY-123");
        // In the cut file this key was lost, so its default must have been written back. The
        // repair leaves a complete file, not just the readable rest.
        EXPECT_EQ(storedValue(entries, "SIM_CHOICE"), "MSFS 2020");
        auto& g = qdr::gf_windowGlobals();
        std::lock_guard lock(g.statusMutex);
        EXPECT_NE(g.statusErrorText.find("parameters.xml was damaged (kept as parameters0.xml): "), std::string::npos)
            << g.statusErrorText;
        g.statusErrorText.clear();
    }
}

TEST_F(ParametersFileTest, SingleKeySaveOnAnUnusableOrMissingFileWritesEverySetting) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"malformed", std::string("<root><parameters>")},
        {"missing", std::nullopt},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        fs::remove(path);
        if (bytes) writeFile(path, *bytes);
        // Changed in memory first: a save writes the parameter's current value and takes no value
        // of its own.
        qdr::RANGE.value = 65;

        qdr::RANGE.saveIntParameter();

        const auto entries = storedEntries();
        // With no usable file to change, one key alone would leave the others unstored. The full
        // set is therefore written, with 65 for RANGE and the current values for the rest.
        EXPECT_EQ(entries.size(), defaultFile.size());
        EXPECT_EQ(storedValue(entries, "RANGE"), "65");
        EXPECT_EQ(storedValue(entries, "SIM_CHOICE"), "MSFS 2020");
        if (bytes) {
            EXPECT_EQ(readFile(qdr::gf_damagedParametersCopyPath()), *bytes);
        }
    }
}

TEST_F(ParametersFileTest, SingleKeySaveChangesEveryCopyAndAppendsAMissingKey) {
    writeFile(path, parametersXml(R"(<parameter name="RANGE" value="12"/>)"
                                  R"(<parameter name="MY_OWN_KEY" value="kept"/>)"
                                  R"(<parameter name="RANGE"/>)"));
    // Both RANGE elements become 65, the second gaining the value it lacked, so a reader gets the
    // same answer from either. Keys not in the file are appended in the order of the saves, and
    // unlike a load, a save does not fill in the other missing ones.
    qdr::RANGE.value = 65;
    qdr::RANGE.saveIntParameter();
    qdr::WEEK.value = true;
    qdr::WEEK.saveBoolParameter();
    qdr::BLOCK_CALLSIGN.setStringParameter("KLM1");

    EXPECT_EQ(
        storedEntries(),
        (Entries{
            {"RANGE", "65"}, {"MY_OWN_KEY", "kept"}, {"RANGE", "65"}, {"WEEK", "true"}, {"BLOCK_CALLSIGN", "KLM1"}}));
}

TEST_F(ParametersFileTest, TwoThreadsSavingDifferentKeysEndWithBothValues) {
    // Starting from a complete file means that both threads change existing elements, so the
    // number of entries must stay the same to the end.
    qdr::gf_saveParameters(false);
    constexpr int rounds = 25;
    std::thread numbers([] {
        for (int i = 1; i <= rounds; ++i) {
            qdr::RANGE.value = i;
            qdr::RANGE.saveIntParameter();
        }
    });
    std::thread texts([] {
        // Every save rewrites a file that also holds the other thread's key. If two saves could
        // overlap, one would put back an old value of the other, and the final 25 or D25 might be
        // lost.
        for (int i = 1; i <= rounds; ++i) qdr::DESTINATION.setStringParameter(fmt::format("D{}", i));
    });
    std::thread reader([] {
        for (int i = 0; i < rounds; ++i) {
            const auto text = qdr::DESTINATION.value.get();
            // The text is empty until the first save and starts with D afterwards. Anything else
            // would mean that a read met a half-written text.
            EXPECT_TRUE(text.empty() || text.starts_with("D")) << text;
        }
    });
    numbers.join();
    texts.join();
    reader.join();

    const auto entries = storedEntries();
    EXPECT_EQ(storedValue(entries, "RANGE"), std::to_string(rounds));
    EXPECT_EQ(storedValue(entries, "DESTINATION"), fmt::format("D{}", rounds));
    EXPECT_EQ(entries.size(), defaultFile.size());
}

TEST_F(ParametersFileTest, SettingsLinesAreSkippedWhileAStopIsPending) {
    // The pending stop silences just the settings lines in the log. Loading still creates the
    // complete file, as the last check shows.
    qdr::closeRequested = 1;
    EXPECT_TRUE(qdr::gf_loadParameters());
    qdr::RANGE.saveIntParameter();
    const auto log = logText();
    EXPECT_EQ(log.find("RANGE="), std::string::npos);
    EXPECT_EQ(log.find("not found"), std::string::npos);
    EXPECT_EQ(storedEntries().size(), defaultFile.size());
}

}  // namespace
