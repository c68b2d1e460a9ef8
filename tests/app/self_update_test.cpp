/*
 * Runs gf_checkForUpdates against a local HTTP server and compares the files, settings, log and
 * requests it leaves behind. The work is table driven: each UpdateCase arranges the server's
 * replies and the local files, the loop runs the update check once, and the case then checks the
 * outcome. SetUp builds the same starting point for every case, with old data files and the
 * versions in `stored`, and points the program's download site, window port and shell hook at test
 * doubles; TearDown takes these process-wide hooks out again. The code works on relative paths, so
 * the current folder is emptied and refilled as the cases run.
 */
#include "app/self_update.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "core/app_shell.h"
#include "core/dbase.h"
#include "core/download.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/window_port.h"
#include "core/zip_archive.h"
#include "liveries/livery_cache.h"
#include "liveries/regcode_files.h"
#include "platform/shell.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"
#include "tools/test_http_server.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::readFile;
using hmor::test::Reply;
using hmor::test::writeFile;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip made by the project's writer, as the download site would serve it.
std::string zipBytes(const Entries& entries) {
    // The writer works on a file, so the zip is made in a temporary folder and read back. It is
    // closed before reading because a zip's directory stands at its end.
    hmor::test::TempDir dir;
    const auto path = dir / "made.zip";
    qdr::ZipWriter writer(path);
    for (const auto& [name, bytes] : entries) writer.addData(name, std::vector<char>(bytes.begin(), bytes.end()));
    writer.close();
    return readFile(path);
}

// Bytes that do not compress, so the stored data keep their place in the zip.
std::string randomBytes(std::size_t count) {
    // The fixed seed gives the same bytes on every run, so a byte damaged at a given place in the
    // zip hits the same data each time.
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

std::string encrypted(std::string_view plain) { return qdr::tools::gf_encryptBytes(plain); }

// Has to be newer than programVersion, or the installer cases would find nothing to fetch. The
// number also stands in installerPath and installerEntry, so the three change together.
const std::string newProgram = "11.11.0";
const std::string installerPath = "/downloads/release/setup_HMOR_d_v11.11.0.zip";
const std::string installerEntry = "setup_HMOR_d_v11.11.0.exe";
const std::string addonPath = "/downloads/mysimaddon24/my_simaddon2024.zip";
const std::string sitePath = "/downloads/11/";

// Fixture with the test doubles and the helpers that the case table uses. Its members are public
// because the case lambdas reach them through a SelfUpdateTest&, which protected access from the
// derived test class would not allow.
class SelfUpdateTest : public ::testing::Test {
public:
    // Runs before every case, not just once per test. A new server, window and log mean that
    // request counts, recorded check boxes and log searches cover the current case alone.
    void SetUp() override {
        hmor::test::restartLog();
        qdr::gf_resetExitState();
        server = std::make_unique<hmor::test::TestHttpServer>();
        opened.clear();
        window = std::make_shared<hmor::test::RecordingWindow>();
        qdr::gf_setDownloadSite(server->baseUrl());
        qdr::gf_setDownloadTimeouts({.connectSeconds = 5, .lowSpeedBytesPerSecond = 100, .lowSpeedSeconds = 2});
        qdr::gf_installWindowPort(window);
        // Records the folder that would be opened and reports success, so no window opens. The
        // lambda holds `this`, which is why TearDown has to clear it.
        qdr::platform::gf_setShellOpenForTests([this](const fs::path& path) {
            opened.push_back(path);
            return true;
        });
        for (const char* folder : {"new_version", "airports", "input", "output"}) fs::remove_all(folder);
        fs::remove(qdr::gf_parametersPath());
        qdr::SIM_CHOICE.value.set("MSFS 2024");
        qdr::SCAN_LIVERIES.value = false;
        qdr::SCAN_AIRPORTS.value = false;
        // The versions go into the parameters first and are then saved, so a failed update can be
        // recognised by the old number in memory as well as in the file.
        for (const auto& [key, version] : stored) parameter(key).value.set(version);
        qdr::gf_saveParameters(false);

        // The data files must be in place with recognisable old contents: a missing one is fetched
        // even when its version is equal, as the deleted dbase.enc case shows.
        writeFile("input/airports.enc", "old airports");
        writeFile(qdr::gf_aigRegcodesEncPath(), "old regcodes");
        writeFile(qdr::gf_dbaseEncPath(), "old dbase");
        writeFile(qdr::liveriesScannedPath, "<liveries/>");
        writeFile("airports/my_simaddon/LFPG.xml", "old addon");
    }
    void TearDown() override {
        qdr::platform::gf_setShellOpenForTests({});
        qdr::gf_installWindowPort(nullptr);
        qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
        qdr::gf_setDownloadTimeouts({});
        qdr::gf_resetExitState();
    }

    // Maps a key of versions.json to the setting that holds its version. There is no entry for
    // msfs, whose version is the program's own; an unknown key makes at() throw.
    static qdr::StringParameter& parameter(const std::string& key) {
        static const std::map<std::string, qdr::StringParameter*> byKey = {
            {"simaddon", &qdr::MYSIMADDON24_VERSION}, {"airports", &qdr::AIRPORTS_VERSION},
            {"aig", &qdr::AIG_VERSION},               {"liveries", &qdr::LIV_SCAN_VERSION},
            {"addons", &qdr::ADDONS_SCAN_VERSION},    {"dbase", &qdr::DBASE_VERSION}};
        return *byKey.at(key);
    }
    // versions.json with every version as the settings hold it, but for the changed ones.
    static std::string versionsJson(const std::map<std::string, std::string>& changed) {
        // Starts from the stored versions, adds the running program's own and lets `changed`
        // override both, so an empty map means that everything is up to date. With {"airports",
        // "2.1.0"} the entry becomes "airports": {"major": 2, "minor": 1, "patch": 0}.
        auto versions = stored;
        versions["msfs"] = qdr::programVersion.str();
        for (const auto& [key, version] : changed) versions[key] = version;
        std::string text = "{";
        for (const auto& [key, version] : versions) {
            // The text holds just the opening brace before the first entry, so size() > 1 puts the
            // comma before every later one.
            const qdr::VersionData v(version);
            text += fmt::format("{}\"{}\": {{\"major\": {}, \"minor\": {}, \"patch\": {}}}", text.size() > 1 ? ", " : "",
                                key, v.major, v.minor, v.patch);
        }
        return text + "}";
    }
    void serveVersions(const std::map<std::string, std::string>& changed) {
        server->setDefault("/downloads/versions.json", "", Reply::text(versionsJson(changed), "application/json"));
    }
    bool logHas(std::string_view text) const { return logText().find(text) != std::string::npos; }
    std::size_t requested(const std::string& path) const { return server->requestCount(path); }
    // True if the box was switched on at some point since SetUp; a later switching off is not
    // looked at.
    bool checked(const qdr::CheckBoxParameter& box) const {
        for (const auto& check : window->checks) {
            if (check.id == box.controlId && check.on) return true;
        }
        return false;
    }
    // Reads the settings file afresh instead of the parameter in memory, so a match proves that
    // the value was saved. Gives nullopt if the file is missing or does not parse.
    static std::optional<std::string> storedInFile(std::string_view key) {
        pugi::xml_document document;
        if (!document.load_file(qdr::gf_parametersPath().c_str())) return std::nullopt;
        return qdr::gf_readStringParameter(document, key);
    }
    static std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // The order of a directory iterator is unspecified, so the names are sorted to compare
        // with a fixed list. Capitals sort first: README.txt, ReleaseNotes.pdf,
        // install_new_version.exe.
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the working folder holds besides the program's own folders and files.
    static void expectNoDownloadsLeft() {
        // The top level is held against a list of allowed names, so an unexpected file of whatever
        // name is reported.
        for (const auto& entry : fs::directory_iterator(fs::current_path())) {
            const auto name = entry.path().filename().string();
            EXPECT_TRUE(name == "Log.txt" || name == "docs" || name == "input" || name == "output" ||
                        name == "airports" || name == "new_version")
                << name;
        }
        // The second walk covers the subfolders, where the list above does not look. The markers
        // match anywhere in a name and include the dot, so new_version does not match ".new".
        for (const auto& entry : fs::recursive_directory_iterator(fs::current_path())) {
            const auto name = entry.path().filename().string();
            EXPECT_EQ(name.find(".download"), std::string::npos) << name;
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            EXPECT_EQ(name.find(".new"), std::string::npos) << name;
        }
    }

    // The versions every case starts from. Each has a different major number, so a version stored
    // under the wrong key shows up in a comparison.
    static inline const std::map<std::string, std::string> stored = {
        {"simaddon", "1.0.0"}, {"airports", "2.0.0"}, {"aig", "3.0.0"},
        {"liveries", "4.0.0"}, {"addons", "5.0.0"},   {"dbase", "6.0.0"}};

    std::unique_ptr<hmor::test::TestHttpServer> server;
    std::shared_ptr<hmor::test::RecordingWindow> window;
    std::vector<fs::path> opened;
    std::string served;  // a data file as the site serves it
};

// One row of the table: `arrange` runs after SetUp and before the update check, `check` runs after
// it, and both work on the fixture they are given.
struct UpdateCase {
    std::string name;
    std::function<void(SelfUpdateTest&)> arrange;
    bool result;  // false: a new program stands in new_version
    std::function<void(SelfUpdateTest&)> check;
};

TEST_F(SelfUpdateTest, VersionListCases) {
    const std::string installer = randomBytes(1'200'000);  // more than two unpacking blocks
    const UpdateCase cases[] = {
        {"msfs equal: up to date, no installer fetched",
         [](auto& t) { t.serveVersions({}); }, true,
         [](auto& t) {
             // The one request is versions.json itself; equal versions with all files present
             // cause no further download.
             EXPECT_EQ(t.server->requests().size(), 1u);
             for (const char* key : {"msfs", "simaddon", "airports", "aig", "liveries", "addons", "dbase"}) {
                 EXPECT_TRUE(t.logHas(fmt::format("{} version up-to-date\n", key))) << key;
             }
             EXPECT_FALSE(fs::exists("new_version"));
         }},
        {"msfs newer: the installer in new_version, NEW VERSION, later keys untouched",
         [&](auto& t) {
             // The airports version is newer too, which lets the check prove that the run stops at
             // the new program: no request for airports.enc and 2.0.0 still stored.
             t.serveVersions({{"msfs", newProgram}, {"airports", "2.1.0"}});
             // The installer is the second entry, behind a file that must not be unpacked. The
             // exact listing of new_version below would show it.
             t.server->setDefault(installerPath, "",
                                 Reply::text(zipBytes({{"docs/readme.txt", "x"}, {installerEntry, installer}}),
                                             "application/zip"));
             t.server->setDefault("/downloads/docs/ReleaseNotes.pdf", "", Reply::text("%PDF notes", "application/pdf"));
         },
         false,
         [&](auto& t) {
             EXPECT_EQ(readFile("new_version/install_new_version.exe"), installer);
             EXPECT_EQ(readFile("new_version/ReleaseNotes.pdf"), "%PDF notes");
             EXPECT_NE(readFile("new_version/README.txt").find("A new version is available"), std::string::npos);
             EXPECT_EQ(t.filesIn("new_version"),
                       (std::vector<std::string>{"README.txt", "ReleaseNotes.pdf", "install_new_version.exe"}));
             EXPECT_EQ(t.opened, std::vector<fs::path>{fs::absolute("new_version")});
             EXPECT_TRUE(qdr::exitRequested.load());
             EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newVersion);
             EXPECT_EQ(t.requested(sitePath + "airports.enc"), 0u);
             EXPECT_EQ(qdr::AIRPORTS_VERSION.value.get(), "2.0.0");
             EXPECT_TRUE(t.logHas("msfs program version at web = 11.11.0\n"));
         }},
        {"installer 404: the run goes on with the failure on the status line",
         [](auto& t) { t.serveVersions({{"msfs", newProgram}}); }, true,
         [](auto& t) {
             EXPECT_TRUE(t.logHas("Downloading program installer file version 11.11.0 failed"));
             EXPECT_TRUE(t.logHas("The downloading/unzipping of the new version failed? Try manually"));
             EXPECT_FALSE(fs::exists("new_version"));
             EXPECT_FALSE(qdr::exitRequested.load());
             // dbase is reported although the installer failed, which shows that the run went on
             // to the data files.
             EXPECT_TRUE(t.logHas("dbase version up-to-date\n"));
         }},
        {"truncated installer: nothing in new_version, no NEW VERSION",
         [&](auto& t) {
             t.serveVersions({{"msfs", newProgram}});
             auto zip = zipBytes({{installerEntry, installer}});
             // The random installer data make up nearly the whole zip, so its middle, near byte
             // 600,000, lies inside them. XOR with a value other than zero always changes the
             // byte, while the length and the zip's directory stay as they were, so the damage
             // shows in unpacking and not in opening.
             zip[zip.size() / 2] ^= 0x55;  // a damaged byte in the installer's data
             t.server->setDefault(installerPath, "", Reply::text(zip, "application/zip"));
         },
         true,
         [](auto& t) {
             EXPECT_TRUE(t.logHas("Unzipping error code: "));
             EXPECT_FALSE(fs::exists("install_new_version.exe"));
             EXPECT_FALSE(fs::exists("new_version/install_new_version.exe"));
             EXPECT_FALSE(qdr::exitRequested.load());
             EXPECT_TRUE(t.logHas("The downloading/unzipping of the new version failed?"));
         }},
        {"deleted dbase.enc with an equal version is fetched",
         [](auto& t) {
             t.serveVersions({});
             // Only the file goes; the stored version stays at 6.0.0, equal to the one served. The
             // missing file alone must cause the download.
             fs::remove(qdr::gf_dbaseEncPath());
             // Kept in the fixture because the check compares the file on disk with the very bytes
             // that were served.
             t.served = encrypted("<dbase/>");
             t.server->setDefault(sitePath + "dbase.enc", "", Reply::text(t.served, "application/octet-stream"));
         },
         true,
         [](auto& t) {
             EXPECT_EQ(readFile(qdr::gf_dbaseEncPath()), t.served);
             EXPECT_EQ(t.requested(sitePath + "dbase.enc"), 1u);
             EXPECT_TRUE(t.logHas("dbase updated to 6.0.0\n"));
             EXPECT_EQ(qdr::DBASE_VERSION.value.get(), "6.0.0");
         }},
        {"newer data files replace the old ones, then their versions are stored",
         [](auto& t) {
             t.serveVersions({{"airports", "2.1.0"}, {"aig", "3.0.1"}});
             t.server->setDefault(sitePath + "airports.enc", "", Reply::text(encrypted("<airports/>"), "x/y"));
             t.server->setDefault(sitePath + "AIG-regcodes.enc", "", Reply::text(encrypted("<aig/>"), "x/y"));
         },
         true,
         [](auto&) {
             EXPECT_NE(readFile("input/airports.enc"), "old airports");
             EXPECT_NE(readFile(qdr::gf_aigRegcodesEncPath()), "old regcodes");
             EXPECT_EQ(storedInFile("AIRPORTS_VERSION"), "2.1.0");
             EXPECT_EQ(storedInFile("AIG_VERSION"), "3.0.1");
         }},
        {"a 404 or an undecryptable download keeps the old file and version",
         [](auto& t) {
             // Two kinds of failure in one run: no reply is set for airports.enc, so its download
             // fails, while AIG-regcodes.enc arrives but cannot be decrypted to its end.
             t.serveVersions({{"airports", "2.1.0"}, {"aig", "3.0.1"}});
             auto damaged = encrypted(std::string(9000, 'a'));
             damaged.resize(damaged.size() - 100);  // the end of the stream is missing
             t.server->setDefault(sitePath + "AIG-regcodes.enc", "", Reply::text(damaged, "x/y"));
         },
         true,
         [](auto& t) {
             EXPECT_EQ(readFile("input/airports.enc"), "old airports");
             EXPECT_EQ(readFile(qdr::gf_aigRegcodesEncPath()), "old regcodes");
             // The old version must stay stored with the old file; with 2.1.0 stored, the next run
             // would take the old data for current.
             EXPECT_EQ(storedInFile("AIRPORTS_VERSION"), "2.0.0");
             EXPECT_EQ(storedInFile("AIG_VERSION"), "3.0.0");
             EXPECT_TRUE(t.logHas("The downloaded AIG-regcodes.enc is not a valid data file"));
         }},
        {"liveries newer switches the livery scan on",
         [](auto& t) { t.serveVersions({{"liveries", "4.0.1"}}); }, true,
         [](auto& t) {
             // The switch has to arrive in three places: the value in memory, the settings file
             // and the check box in the window. The airport scan, whose version is equal, stays
             // off.
             EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load());
             EXPECT_EQ(storedInFile("SCAN_LIVERIES"), "true");
             EXPECT_TRUE(t.checked(qdr::SCAN_LIVERIES));
             EXPECT_EQ(storedInFile("LIV_SCAN_VERSION"), "4.0.1");
             EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
         }},
        {"2020 ignores simaddon",
         [](auto& t) {
             // Overrides the MSFS 2024 choice made by SetUp, which sets it back for the next case.
             qdr::SIM_CHOICE.value.set("MSFS 2020");
             t.serveVersions({{"simaddon", "9.0.0"}});
         },
         true,
         [](auto& t) {
             EXPECT_EQ(t.requested(addonPath), 0u);
             EXPECT_FALSE(t.logHas("simaddon"));
             EXPECT_EQ(qdr::MYSIMADDON24_VERSION.value.get(), "1.0.0");
         }},
        {"no versions.json",
         [](auto&) {}, true,
         [](auto& t) {
             EXPECT_TRUE(t.logHas("==> Downloading version info from my web site failed!\n"));
             // A single request shows that the download is not repeated and that no data file is
             // tried without a version list.
             EXPECT_EQ(t.server->requests().size(), 1u);
         }},
        {"an HTML page as versions.json",
         [](auto& t) {
             // The download itself succeeds here, so it is the content that must be rejected.
             t.server->setDefault("/downloads/versions.json", "",
                                 Reply::text("<html><body>Service unavailable</body></html>", "text/html"));
         },
         true,
         [](auto& t) {
             EXPECT_TRUE(t.logHas("versions.json is not a version list"));
             EXPECT_EQ(t.server->requests().size(), 1u);
         }},
        {"add-on zip: folder entries and names climbing out are not written",
         [](auto& t) {
             t.serveVersions({{"simaddon", "1.1.0"}});
             // Five entries, of which two are written. The folder part of folder/EGLL.xml is
             // dropped, so it lands beside EDDF.xml, and LFPG.xml from SetUp is gone because the
             // new set replaces the old one.
             t.server->setDefault(addonPath, "",
                                 Reply::text(zipBytes({{"../x.xml", "evil"},
                                                       {"/abs.xml", "evil"},
                                                       {"folder/", ""},
                                                       {"folder/EGLL.xml", "egll"},
                                                       {"EDDF.xml", "eddf"}}),
                                             "application/zip"));
         },
         true,
         [](auto& t) {
             EXPECT_EQ(t.filesIn("airports/my_simaddon"), (std::vector<std::string>{"EDDF.xml", "EGLL.xml"}));
             EXPECT_EQ(readFile("airports/my_simaddon/EGLL.xml"), "egll");
             // Looks in the places where the climbing names would end up: one level above
             // my_simaddon, in the working folder and at the root of the drive.
             EXPECT_FALSE(fs::exists("airports/x.xml") || fs::exists("x.xml") || fs::exists("/abs.xml"));
             EXPECT_EQ(storedInFile("MYSIMADDON24_VERSION"), "1.1.0");
             EXPECT_TRUE(t.logHas("my_simaddon2024.zip unzipped 2 files"));
             EXPECT_TRUE(t.logHas("simaddon updated to 1.1.0\n"));
         }},
        {"a damaged add-on zip keeps the old files",
         [](auto& t) {
             t.serveVersions({{"simaddon", "1.1.0"}});
             auto zip = zipBytes({{"EGLL.xml", "egll"}, {"EDDF.xml", randomBytes(200'000)}});
             // The middle, near byte 100,000, lies in the data of EDDF.xml, so EGLL.xml before it
             // is intact. It must still not appear: the add-on files are replaced all together or
             // not at all.
             zip[zip.size() / 2] ^= 0x55;
             t.server->setDefault(addonPath, "", Reply::text(zip, "application/zip"));
         },
         true,
         [](auto& t) {
             EXPECT_EQ(t.filesIn("airports/my_simaddon"), std::vector<std::string>{"LFPG.xml"});
             EXPECT_EQ(storedInFile("MYSIMADDON24_VERSION"), "1.0.0");
             EXPECT_TRUE(t.logHas("simaddon version up-to-date\n"));
             EXPECT_TRUE(t.logHas("Unzipping error code: "));
         }},
        {"an add-on download that is no zip keeps the old files",
         [](auto& t) {
             t.serveVersions({{"simaddon", "1.1.0"}});
             t.server->setDefault(addonPath, "", Reply::text("<html>not found</html>", "text/html"));
         },
         true,
         [](auto& t) {
             EXPECT_EQ(t.filesIn("airports/my_simaddon"), std::vector<std::string>{"LFPG.xml"});
             EXPECT_EQ(storedInFile("MYSIMADDON24_VERSION"), "1.0.0");
             // A file that is no zip fails on opening, with a different message from the damaged
             // zip above, which opens and fails while unpacking.
             EXPECT_TRUE(t.logHas("==> Could not open my_simaddon2024.zip\n"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp and TearDown once per test, so the loop repeats them for each
        // row. Without this, files, settings and request counts of one case would leak into the
        // next.
        TearDown();
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(qdr::gf_checkForUpdates(), c.result);
        c.check(*this);
        // Checked after every case, since the version list must be removed on the failing paths as
        // well.
        EXPECT_FALSE(fs::exists("versions.json"));
        expectNoDownloadsLeft();
    }
}

}  // namespace
