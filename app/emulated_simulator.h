#pragma once
// The simulator `hmor` runs against on this platform: the emulator of platform/emulation/sim_emulator.h,
// in real time, with the user aircraft parked where the emulator's settings file says (an
// airport of the airports database or coordinates). The file "emulated_simulator.cfg" in the
// roaming folder stands for an installed simulator; without it no simulator ever answers.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qdr {

inline constexpr const char* emulatedSimulatorFileName = "emulated_simulator.cfg";

// What the settings file holds, one "key = value" a line ('#' starts a comment):
//   simulator       "MSFS 2020" or "MSFS 2024"
//   start           an ICAO code of the airports database, or "latitude, longitude[, elevation ft]"
//   heading         of the user aircraft, degrees true
//   frame_rate      frames a second
//   track_file      where the positions of the AI objects go (relative: to the file's folder)
//   track_interval  seconds between two lines of one object
//   creation_delay  seconds a created object takes to appear, "min, max" (drawn at random for
//                   each) or one number; 0: at once
//   helicopters     the titles of the models that are helicopters, separated by ';'
//   messages_per_dispatch  what one SimConnect_CallDispatch delivers: "all" queued (the
//                   default) or "1", the next message only
struct EmulatedSimulatorSettings {
    std::string simulator = "MSFS 2020";
    std::string start;
    double headingDeg = 0.0;
    double frameRate = 30.0;
    std::filesystem::path trackFile;  // empty: none
    double trackIntervalSeconds = 1.0;
    // The simulator loads an object's model before it appears.
    double creationDelayMinSeconds = 1.0;
    double creationDelayMaxSeconds = 20.0;
    std::vector<std::string> helicopterTitles;
    bool oneMessagePerDispatch = false;
};

// Throws std::runtime_error naming the file and line of a fault.
EmulatedSimulatorSettings gf_readEmulatedSimulatorSettings(const std::filesystem::path& file);

struct SimStartPosition {
    std::string label;  // the airport code or the coordinates as written
    double latitude = 0.0;
    double longitude = 0.0;
    double elevationFt = 0.0;
};

// The start position of a "start" setting; an airport code is looked up in the airports.enc
// of `inputFolder`. Throws std::runtime_error when it names no known airport or place.
SimStartPosition gf_resolveStartPosition(const std::string& start, const std::filesystem::path& inputFolder);

// The simulator's installation: the packages folder that its UserCfg.opt names (in the folder of
// `simulator`, "MSFS 2020" or "MSFS 2024", below the roaming folder); empty when there is none.
std::filesystem::path gf_emulatedPackagesFolder(const std::filesystem::path& roamingFolder,
                                                const std::string& simulator);
// The models the simulator has installed: the title of every [fltsim.N] section of every
// aircraft.cfg below the Community and official packages folders of `packagesFolder`.
std::vector<std::string> gf_installedAircraftTitles(const std::filesystem::path& packagesFolder);

// Sets the emulator up in real time (zulu time from the system clock) with the user aircraft
// parked at `position` and these models installed: its flight loads a few seconds after the
// program connected, as when the user starts it after starting the program. Opens the track
// file. Throws std::runtime_error when the emulated simulator cannot be found (on Windows: its
// SimConnect.dll).
void gf_startEmulatedSimulator(const EmulatedSimulatorSettings& settings, const SimStartPosition& position,
                               const std::vector<std::string>& installedTitles);

// All of the above for the process entry (the installation is the one the settings file's
// roaming folder names): a line saying what runs, or why nothing does.
std::string gf_startEmulatedSimulatorFrom(const std::filesystem::path& settingsFile,
                                          const std::filesystem::path& inputFolder);

}  // namespace qdr
