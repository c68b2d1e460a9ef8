#pragma once
// Every settings key of the program as its global object (key, default, range or allowed
// values, control id and position), the five lists that load and save them as a whole, and
// the run-time callsign list of the callsign-to-object-id lookup.
//
// All objects are built by static initialisation of one source file and depend on nothing
// else but the window state record (built on first use); do not read them from the static
// initialisation of other files. MAIN_WINDOW_X and MAIN_WINDOW_Y are members of WindowGlobals.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/parameters.h"

namespace qdr {

// Check boxes.
extern CheckBoxParameter ALWAYS_ON_TOP;
extern CheckBoxParameter GUID_CHANGES;
extern CheckBoxParameter NAV_LIGHTS_WHILE_PARKED;
extern CheckBoxParameter SCAN_LIVERIES;
extern CheckBoxParameter LIG_AUTOMATIC;
extern CheckBoxParameter LIG_PRIORITIZE;
extern CheckBoxParameter SCAN_AIRPORTS;
extern CheckBoxParameter LIGHT_AIRCRAFT;
extern CheckBoxParameter HELICOPTERS;
extern CheckBoxParameter HIGH_PERF_AIRCRAFT;
extern CheckBoxParameter AUTO_RANGE;
extern CheckBoxParameter AIRBORNE_ONLY;
extern CheckBoxParameter COLLISION_USER_AIR;
extern CheckBoxParameter COLLISION_USER_GND;
extern CheckBoxParameter COLLISION_LIVE_PARKED_GND;
extern CheckBoxParameter INITIAL_LOAD_ONLY;
extern CheckBoxParameter PARK_SOFT;
extern CheckBoxParameter WEEK;
extern CheckBoxParameter STRAIGHT_PBS_ONLY;
extern CheckBoxParameter RT_PARKTRAFFIC_ONLY;
extern CheckBoxParameter SIM_TIME;
extern CheckBoxParameter KEEP_SIM_TIME_PAR;

// Number lists.
extern ComboParameter MATCHING_DEPTH;
extern ComboParameter RANGE;
extern ComboParameter AR_ABOVE_HEIGHT;
extern ComboParameter AIRP_RANGE;
extern ComboParameter AIRP_HEIGHT;
extern ComboParameter MAX_PARK_SEL;
extern ComboParameter MAX_LIVE_SEL;
extern ComboParameter parking_percentage;  // set at run time only, never stored
extern FloatComboParameter MAX_FIT_FL;     // hours shown from MAX_FIT (half hours), never stored
extern ComboParameter TIME_SHIFT_DAYS;
extern ComboParameter TIME_SHIFT_HOURS;
extern ComboParameter TIME_SHIFT_MINS;

// Integers without a control.
extern IntParameter CUSTOM_PARKING_PERCENTAGE;
extern IntParameter LAST_EPOCH_TIME;  // key "LAST_EPOCH_TIME:" (the colon is part of the key)
extern IntParameter HOLDING_THRESHOLD_METERS;
extern IntParameter MAX_HOLDING_MINUTES;
extern IntParameter MAX_FIT;  // half hours, 0..47

// Texts without a control.
extern StringParameter PROGRAM_VERSION;
extern StringParameter MSFS_INSTALL_PATH;
extern StringParameter MSFS_2024_INSTALL_PATH;
extern StringParameter AIG_VERSION;
extern StringParameter DBASE_VERSION;
extern StringParameter AIRPORTS_VERSION;
extern StringParameter LIV_SCAN_VERSION;
extern StringParameter ADDONS_SCAN_VERSION;
extern StringParameter MYSIMADDON24_VERSION;
// Where the live traffic service and the download site are ("https://host[:port]"), and the
// user's key for the service (never written to the log); empty: the program's own addresses.
extern StringParameter RT_API_HOST;
extern StringParameter RT_LICENSE_KEY;
extern StringParameter DOWNLOAD_SITE;
extern StringParameter lfolder0;
extern StringParameter lfolder1;
extern StringParameter lfolder2;
extern StringParameter lfolder3;
extern StringParameter lfolder4;
extern StringParameter lfolder5;
extern StringParameter lfolder6;
extern StringParameter lfolder7;
extern StringParameter lfolder8;
extern StringParameter lfolder9;

// Text controls.
extern const std::vector<std::string> simChoiceOptions;          // "MSFS 2020", "MSFS 2024"
extern const std::vector<std::string> aiPackageSelectorOptions;  // every order of AIG, FSLTL, JF, MTL
extern EditParameter ALL_INSTALL_PATH;  // shows the install folder found at start; never stored
extern StringComboParameter SIM_CHOICE;
extern StringComboParameter AI_PACKAGE_SELECTOR;
extern EditParameter BLOCK_CALLSIGN;
extern EditParameter DESTINATION;

// The callsign-to-object-id lookup: the callsigns of active live aircraft (one empty entry
// when cleared), the object id selected in it (0 = none), and its control.
extern const std::shared_ptr<CallsignList> callsign2ObjectIdList;
extern std::atomic<uint32_t> callsign2ObjectIdSelection;
extern Callsign2ObjectIdCombo CALLSIGN_2_OBJECTID;
// Resets the list to one empty entry, clears the shown text, repaints and refills the control,
// and disables it and the Block button.
void gf_clearCallsign2ObjectIdCombo();

// The chosen simulator (SIM_CHOICE) is MSFS 2020.
bool gf_isMsfs2020();

// The fit hours shown for MAX_FIT half hours (each MAX_FIT_FL option maps back to itself
// under MAX_FIT = 2 x hours - 1).
float gf_maxFit2Hours(int32_t halfHours);

// Buttons (name = caption; never stored).
extern ButtonControl flushStaticButton;  // "Flush static"
extern ButtonControl tbloButton;         // "tblo"
extern ButtonControl unblockButton;      // "Unblock"
extern ButtonControl cs2oidButton;       // "cs->oid:"
extern ButtonControl blockButton;        // "Block"
extern ButtonControl nowButton;          // "Now"
extern ButtonControl reReadButton;       // "Re-read"

// The lists that load, save and log the settings as a whole, in that order.
extern const std::vector<CheckBoxParameter*> boolParameters;
extern const std::vector<IntParameter*> intParameters;  // AIRP_HEIGHT stands here and in comboParameters
extern const std::vector<ComboParameter*> comboParameters;
extern const std::vector<StringParameter*> stringParameters;
extern const std::vector<EditParameter*> editParameters;

}  // namespace qdr
