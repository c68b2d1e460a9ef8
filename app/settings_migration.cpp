#include "app/settings_migration.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/encoding.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/file_io.h"
#include "core/parameters.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/window_port.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

// Keys of earlier versions, removed in this order; their values are not carried over.
constexpr std::array<std::string_view, 14> removedKeys = {
    "CALLSIGN_OBJECTIDS", "PARK_FAKE",    "SUPPRESS_STUB",          "LOG",           "LEARN_SOFT",
    "PROGRAM_INSTALL_PATH", "LATERAL_RANGE", "CUSTOM_MAX_PARK",     "MAX_LIVE",      "AIRPORT_RANGE",
    "AUTO_RANGE_ABOVE_HEIGHT", "AIRPORT_HEIGHT", "MSFS_2020",       "AI_PACKAGE_ORDER"};

enum class SettingsAge { current, newer, migratable, tooOld };

void lf_switchScansOn() {
    for (auto* scan : {&SCAN_LIVERIES, &SCAN_AIRPORTS}) {
        scan->value = true;
        scan->saveBoolParameter();
        gf_setCheckBox(scan->controlId, true);
    }
}

void lf_saveProgramVersion() { PROGRAM_VERSION.setStringParameter(programVersion.str()); }

// Where the stored version stands against the program's. An empty PROGRAM_VERSION (a file
// older than the key) counts as current; a text that is no version counts as too old.
SettingsAge lf_settingsAge(const std::string& storedText) {
    if (storedText.empty()) return SettingsAge::current;
    const VersionData stored(storedText);
    if (stored.isZero()) {
        gf_logWarning(fmt::format("PROGRAM_VERSION \"{}\" is not a version: the settings are treated as too old",
                                  storedText));
        return SettingsAge::tooOld;
    }
    if (stored == programVersion) return SettingsAge::current;
    if (stored > programVersion) return SettingsAge::newer;
    gf_log(fmt::format("This is a version update from {} -> {}", stored.str(), programVersion.str()));
    return stored < oldestMigratableVersion ? SettingsAge::tooOld : SettingsAge::migratable;
}

// Keeps the old file as parameters0.xml, then writes every setting with its default (the
// program's version among them) and loads the new file, so the values in use follow it.
void lf_restartWithDefaults() {
    gf_log("\nYour previous version was too old to convert the old text box parameters to the newdropbox values.");
    gf_log(fmt::format("{} re-starts with default parameter values ...\n", programShortName));
    const auto path = gf_parametersPath();
    if (!gf_save1GenerationOf(path)) {
        throw std::runtime_error(fmt::format("{} could not be backed up; it is left as it is", gf_path2utf8(path)));
    }
    gf_saveParameters(true);
    gf_loadParameters();
}

// Filesystem errors are thrown: the start-up ends and the next start tries again.
void lf_removeLeftoverFiles() {
    fs::remove_all("TO_BE_LEARNED_OFFLINE");
    fs::remove("versions.json");
    const auto workingFolder = fs::current_path();
    gf_log(gf_path2utf8(workingFolder));
    // Airport files of earlier versions lay in the working folder, named by their four-letter ident.
    for (const auto& entry : fs::directory_iterator(workingFolder)) {
        const auto& path = entry.path();
        if (entry.is_regular_file() && path.extension() == ".xml" && gf_path2utf8(path.stem()).size() == 4) {
            fs::remove(path);
        }
    }
    fs::remove(fs::path("input") / "airports_msfs.xml");
    fs::remove(fs::path("input") / "airports_msfs_names.xml");
    fs::remove_all("new_version");
}

void lf_migrateKeys() {
    for (const auto key : removedKeys) {
        gf_removeOldParameter(key);
        if (key == "LEARN_SOFT") fs::remove("Callsign2ObjectId.txt");
    }
    lf_removeLeftoverFiles();
}

}  // namespace

bool gf_removeOldParameter(std::string_view key) {
    if (!gf_removeParameter(key)) return false;
    gf_logUnlessStopping(fmt::format("Parameter '{}' removed", key));
    return true;
}

void gf_migrateParameters() {
    if (gf_loadParameters()) {
        // A first start: the first run learns the installed liveries and airports.
        lf_switchScansOn();
        return;
    }
    const std::string storedText = PROGRAM_VERSION.value.get();
    switch (lf_settingsAge(storedText)) {
        case SettingsAge::current:
            if (storedText.empty()) lf_saveProgramVersion();
            return;
        case SettingsAge::newer:
            // An older program over newer settings: nothing to convert, the file is marked as its own.
            lf_saveProgramVersion();
            return;
        case SettingsAge::tooOld:
            lf_restartWithDefaults();
            return;
        case SettingsAge::migratable:
            lf_migrateKeys();
            lf_saveProgramVersion();
            return;
    }
}

}  // namespace qdr
