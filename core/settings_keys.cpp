/*
 * Builds the settings objects, the option lists they offer and the pointer lists that group them,
 * then derives a few answers from them. Globals of one source file are built from top to bottom,
 * so an option list must stand above the control that takes it. A setting takes part in loading
 * and saving through its pointer in one of the lists near the end, not through its definition. The
 * functions at the end read or reset these same objects: the simulator choice decides how object
 * ids are printed, and the callsign lookup is emptied together with its control.
 */
#include "core/settings_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/strings.h"
#include "core/window_globals.h"
#include "core/window_port.h"

namespace qdr {

namespace {

// The last value is included when the steps land on it: 18000 to 48000 by 3000 gives 11 values. A
// first above last gives an empty list. The step must be positive, or v would not move towards
// last.
std::vector<int32_t> lf_steps(int32_t first, int32_t last, int32_t step) {
    std::vector<int32_t> values;
    for (int32_t v = first; v <= last; v += step) values.push_back(v);
    return values;
}

// Every ordered choice of one or more package names: the sets by size (largest first) and
// within a size in lexicographic order, each set's orders in lexicographic order.
std::vector<std::string> lf_allPackageOrders() {
    // Kept in alphabetical order, because the permutations below work on indices: ascending
    // indices give lexicographic texts only while the names themselves are sorted.
    static constexpr std::array<std::string_view, 4> names = {"AIG", "FSLTL", "JF", "MTL"};
    std::vector<std::string> orders;
    for (std::size_t size = names.size(); size >= 1; --size) {
        // Choose `size` of the names: a selection mask walked in lexicographic order.
        std::vector<bool> chosen(names.size(), false);
        // With the set flags in front, prev_permutation visits every selection once and returns
        // false after the last. For size 3 the masks are 1110, 1101, 1011 and 0111.
        std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(size), true);
        do {
            // The indices are gathered in ascending order, which next_permutation needs as its
            // start: it returns false after the descending order, so a start further on would skip
            // orders.
            std::vector<std::size_t> order;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (chosen[i]) order.push_back(i);
            }
            do {
                std::string text;
                for (const auto index : order) {
                    if (!text.empty()) text += ", ";
                    text += names[index];
                }
                orders.push_back(std::move(text));
            } while (std::next_permutation(order.begin(), order.end()));
        } while (std::prev_permutation(chosen.begin(), chosen.end()));
    }
    return orders;
}

// Shared by MAX_PARK_SEL and MAX_LIVE_SEL, and therefore built above both. Their default of 500 is
// the last entry here, so a change of that entry has to be carried over to the two defaults.
const std::vector<int32_t> selectionLimits = {0, 10, 25, 50, 75, 100, 500};

}  // namespace

// Check boxes.
CheckBoxParameter ALWAYS_ON_TOP("ALWAYS_ON_TOP", false, 0x8003, 147);
// The hexadecimal number is the control id. It must differ between controls, since calls such as
// gf_showControlText and gf_enableControl address a control by this number alone.
CheckBoxParameter GUID_CHANGES("GUID_CHANGES", true, 0x8005, 203);
CheckBoxParameter NAV_LIGHTS_WHILE_PARKED("NAV_LIGHTS_WHILE_PARKED", true, 0x8008, 175);
CheckBoxParameter SCAN_LIVERIES("SCAN_LIVERIES", true, 0x801E, 147);
CheckBoxParameter LIG_AUTOMATIC("LIG_AUTOMATIC", true, 0x801F, 147);
CheckBoxParameter LIG_PRIORITIZE("LIG_PRIORITIZE", true, 0x8020, 147);
CheckBoxParameter SCAN_AIRPORTS("SCAN_AIRPORTS", true, 0x8022, 175);
CheckBoxParameter LIGHT_AIRCRAFT("LIGHT_AIRCRAFT", true, 0x8029, 203);
CheckBoxParameter HELICOPTERS("HELICOPTERS", true, 0x802A, 203);
CheckBoxParameter HIGH_PERF_AIRCRAFT("HIGH_PERF_AIRCRAFT", true, 0x802B, 203);
CheckBoxParameter AUTO_RANGE("AUTO_RANGE", true, 0x8033, 231);
CheckBoxParameter AIRBORNE_ONLY("AIRBORNE_ONLY", false, 0x8035, 231);
CheckBoxParameter COLLISION_USER_AIR("COLLISION_USER_AIR", true, 0x8041, 287);
CheckBoxParameter COLLISION_USER_GND("COLLISION_USER_GND", true, 0x8042, 287);
CheckBoxParameter COLLISION_LIVE_PARKED_GND("COLLISION_LIVE_PARKED_GND", false, 0x8043, 287);
CheckBoxParameter INITIAL_LOAD_ONLY("INITIAL_LOAD_ONLY", false, 0x8053, 371);
CheckBoxParameter PARK_SOFT("PARK_SOFT", false, 0x8054, 371);
CheckBoxParameter WEEK("WEEK", false, 0x8055, 371);
CheckBoxParameter STRAIGHT_PBS_ONLY("STRAIGHT_PBS_ONLY", false, 0x8057, 315);
CheckBoxParameter RT_PARKTRAFFIC_ONLY("RT_PARKTRAFFIC_ONLY", false, 0x8058, 371);
CheckBoxParameter SIM_TIME("SIM_TIME", false, 0x805D, 259);
CheckBoxParameter KEEP_SIM_TIME_PAR("KEEP_SIM_TIME_PAR", false, 0x805E, 287);

// Number lists.
ComboParameter MATCHING_DEPTH("MATCHING_DEPTH", 4, {1, 2, 3, 4}, 0x8028, 203);
ComboParameter RANGE("RANGE", 40, {2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 50, 65, 80, 100}, 0x8032,
                     231);
// Yields 18000, 21000 and so on up to 48000. The default is the top entry, which stays in the list
// only while the range is a multiple of the step.
ComboParameter AR_ABOVE_HEIGHT("AR_ABOVE_HEIGHT", 48000, lf_steps(18000, 48000, 3000), 0x8034, 231);
ComboParameter AIRP_RANGE("AIRP_RANGE", 20, {5, 10, 15, 20, 25, 30}, 0x8048, 343);
// Written out by hand because the spacing changes: steps of 2000 up to 18000, then 36000 and
// 48000.
ComboParameter AIRP_HEIGHT("AIRP_HEIGHT", 18000,
                           {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 36000, 48000}, 0x8049, 343);
ComboParameter MAX_PARK_SEL("MAX_PARK_SEL", 500, selectionLimits, 0x8050, 315);
ComboParameter MAX_LIVE_SEL("MAX_LIVE_SEL", 500, selectionLimits, 0x8051, 315);
ComboParameter parking_percentage("parking_percentage", 30, lf_steps(0, 100, 5), 0x8052, 371);
// Shows MAX_FIT in hours, so these options and the table in gf_maxFit2Hours belong together. An
// option added here needs a step there, or it would jump to another value when converted back. For
// example 12 hours is stored as 2 x 12 - 1 = 23 half hours, and 23 gives 12 hours again.
FloatComboParameter MAX_FIT_FL("MAX_FIT_FL", 24.0F, {0.5F, 1.0F, 1.5F, 2.0F, 2.5F,  3.0F,  3.5F,  4.0F,  4.5F,  5.0F,
                                                     6.0F, 7.0F, 8.0F, 9.0F, 10.0F, 12.0F, 15.0F, 18.0F, 21.0F, 24.0F},
                               0x8056, 371);
// The upper ends are included, so this list has 14 entries and the two below have 24 and 60. Each
// of the three starts at its first entry, 0.
ComboParameter TIME_SHIFT_DAYS("TIME_SHIFT_DAYS", 0, lf_steps(0, 13, 1), 0x805A, 231);
ComboParameter TIME_SHIFT_HOURS("TIME_SHIFT_HOURS", 0, lf_steps(0, 23, 1), 0x805B, 259);
ComboParameter TIME_SHIFT_MINS("TIME_SHIFT_MINS", 0, lf_steps(0, 59, 1), 0x805C, 287);

// Integers without a control.
IntParameter CUSTOM_PARKING_PERCENTAGE("CUSTOM_PARKING_PERCENTAGE", -1, -1, 100);
// The upper bound is the largest int32_t. A Unix time in seconds reaches it in January 2038.
IntParameter LAST_EPOCH_TIME("LAST_EPOCH_TIME:", 0, 0, 2147483647);
IntParameter HOLDING_THRESHOLD_METERS("HOLDING_THRESHOLD_METERS", 250, 10, 4000);
IntParameter MAX_HOLDING_MINUTES("MAX_HOLDING_MINUTES", 20, 1, 60);
// The default is the upper bound. gf_maxFit2Hours turns 47 into 24 hours, which is also the
// default of MAX_FIT_FL, so the two agree at start.
IntParameter MAX_FIT("MAX_FIT", 47, 0, 47);

// Texts without a control.
StringParameter PROGRAM_VERSION("PROGRAM_VERSION", "");
StringParameter MSFS_INSTALL_PATH("MSFS_INSTALL_PATH", "");
StringParameter MSFS_2024_INSTALL_PATH("MSFS_2024_INSTALL_PATH", "");
StringParameter AIG_VERSION("AIG_VERSION", "");
StringParameter DBASE_VERSION("DBASE_VERSION", "");
StringParameter AIRPORTS_VERSION("AIRPORTS_VERSION", "");
StringParameter LIV_SCAN_VERSION("LIV_SCAN_VERSION", "");
StringParameter ADDONS_SCAN_VERSION("ADDONS_SCAN_VERSION", "");
StringParameter MYSIMADDON24_VERSION("MYSIMADDON24_VERSION", "");
StringParameter RT_API_HOST("RT_API_HOST", "");
// The secret mark sets this text apart from the others in stringParameters. That list also serves
// the logging of settings, so the mark must stay when this line is changed.
StringParameter RT_LICENSE_KEY("RT_LICENSE_KEY", "", StringParameter::secret);
StringParameter DOWNLOAD_SITE("DOWNLOAD_SITE", "");
// The ten numbered keys are separate objects. One more needs a definition here, a declaration in
// the header and an entry in stringParameters, or it would not be loaded and saved with the rest.
StringParameter lfolder0("lfolder0", "");
StringParameter lfolder1("lfolder1", "");
StringParameter lfolder2("lfolder2", "");
StringParameter lfolder3("lfolder3", "");
StringParameter lfolder4("lfolder4", "");
StringParameter lfolder5("lfolder5", "");
StringParameter lfolder6("lfolder6", "");
StringParameter lfolder7("lfolder7", "");
StringParameter lfolder8("lfolder8", "");
StringParameter lfolder9("lfolder9", "");

// Text controls; each option list is built before the object that copies it.
const std::vector<std::string> simChoiceOptions = {"MSFS 2020", "MSFS 2024"};
// Holds 64 texts: 24 orders of all four names, 24 of three, 12 of two and 4 single names. The
// first one, "AIG, FSLTL, JF, MTL", is the default of AI_PACKAGE_SELECTOR.
const std::vector<std::string> aiPackageSelectorOptions = lf_allPackageOrders();
EditParameter ALL_INSTALL_PATH("ALL_INSTALL_PATH", "", 0x8014, 119);
// gf_isMsfs2020 compares the value with "MSFS 2020" letter for letter, so the default, the option
// text and that comparison must change together.
StringComboParameter SIM_CHOICE("SIM_CHOICE", "MSFS 2020", simChoiceOptions, 0x8015, 119);
StringComboParameter AI_PACKAGE_SELECTOR("AI_PACKAGE_SELECTOR", "AIG, FSLTL, JF, MTL", aiPackageSelectorOptions, 0x8016,
                                         147);
EditParameter BLOCK_CALLSIGN("BLOCK_CALLSIGN", "", 0x803C, 259);
EditParameter DESTINATION("DESTINATION", "", 0x8047, 343);

// Starts with one empty entry, the same state that gf_clearCallsign2ObjectIdCombo restores. Only
// the pointer is const: the contents are replaced in place, so holders of the pointer see the new
// list.
const std::shared_ptr<CallsignList> callsign2ObjectIdList =
    std::make_shared<CallsignList>(std::vector<std::string>{std::string()});
// Atomic, so that one thread can store the selected id while another reads it without a lock.
std::atomic<uint32_t> callsign2ObjectIdSelection{0};
Callsign2ObjectIdCombo CALLSIGN_2_OBJECTID("CALLSIGN_2_OBJECTID", callsign2ObjectIdList, 0x803F, 259);

// Buttons.
ButtonControl flushStaticButton("Flush static", 0x8059, 369);
ButtonControl tbloButton("tblo", 0x8024, 175);
ButtonControl unblockButton("Unblock", 0x803D, 257);
ButtonControl cs2oidButton("cs->oid:", 0x803E, 257);
ButtonControl blockButton("Block", 0x8040, 257);
ButtonControl nowButton("Now", 0x804F, 313);
ButtonControl reReadButton("Re-read", 0x8046, 341);

// The lists, built after every object.
const std::vector<CheckBoxParameter*> boolParameters = {&SIM_TIME,
                                                        &KEEP_SIM_TIME_PAR,
                                                        &RT_PARKTRAFFIC_ONLY,
                                                        &LIG_AUTOMATIC,
                                                        &COLLISION_USER_AIR,
                                                        &COLLISION_USER_GND,
                                                        &COLLISION_LIVE_PARKED_GND,
                                                        &ALWAYS_ON_TOP,
                                                        &SCAN_LIVERIES,
                                                        &LIG_PRIORITIZE,
                                                        &AIRBORNE_ONLY,
                                                        &SCAN_AIRPORTS,
                                                        &LIGHT_AIRCRAFT,
                                                        &HELICOPTERS,
                                                        &HIGH_PERF_AIRCRAFT,
                                                        &NAV_LIGHTS_WHILE_PARKED,
                                                        &AUTO_RANGE,
                                                        &STRAIGHT_PBS_ONLY,
                                                        &PARK_SOFT,
                                                        &WEEK,
                                                        &INITIAL_LOAD_ONLY,
                                                        &GUID_CHANGES};

// AIRP_HEIGHT fits here because ComboParameter converts to IntParameter. A pass over this list and
// comboParameters meets it twice, so work done for each entry must bear repeating. The window
// position is reached through gf_windowGlobals(), which builds its record on the first call and so
// can be used during static initialisation.
const std::vector<IntParameter*> intParameters = {&CUSTOM_PARKING_PERCENTAGE,
                                                  &gf_windowGlobals().MAIN_WINDOW_X,
                                                  &gf_windowGlobals().MAIN_WINDOW_Y,
                                                  &AIRP_HEIGHT,
                                                  &LAST_EPOCH_TIME,
                                                  &HOLDING_THRESHOLD_METERS,
                                                  &MAX_HOLDING_MINUTES,
                                                  &MAX_FIT};

// parking_percentage and MAX_FIT_FL are left out: the first lives at run time only, and the second
// is derived from MAX_FIT, which intParameters holds.
const std::vector<ComboParameter*> comboParameters = {
    &MATCHING_DEPTH, &RANGE,       &AR_ABOVE_HEIGHT, &MAX_PARK_SEL,     &MAX_LIVE_SEL,
    &AIRP_RANGE,     &AIRP_HEIGHT, &TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS};

// The last two entries have controls, yet are handled as plain texts through their base type. They
// are absent from editParameters, so a pass over both lists handles them once.
const std::vector<StringParameter*> stringParameters = {&PROGRAM_VERSION,
                                                        &MSFS_INSTALL_PATH,
                                                        &lfolder0,
                                                        &lfolder1,
                                                        &lfolder2,
                                                        &lfolder3,
                                                        &lfolder4,
                                                        &lfolder5,
                                                        &lfolder6,
                                                        &lfolder7,
                                                        &lfolder8,
                                                        &lfolder9,
                                                        &AIG_VERSION,
                                                        &DBASE_VERSION,
                                                        &AIRPORTS_VERSION,
                                                        &LIV_SCAN_VERSION,
                                                        &ADDONS_SCAN_VERSION,
                                                        &MYSIMADDON24_VERSION,
                                                        &RT_API_HOST,
                                                        &RT_LICENSE_KEY,
                                                        &DOWNLOAD_SITE,
                                                        &MSFS_2024_INSTALL_PATH,
                                                        &AI_PACKAGE_SELECTOR,
                                                        &DESTINATION};

// SIM_CHOICE can stand here because its type converts to EditParameter. ALL_INSTALL_PATH is in
// neither this list nor stringParameters, as its text is found anew at start.
const std::vector<EditParameter*> editParameters = {&BLOCK_CALLSIGN, &SIM_CHOICE};

// The data is emptied before the control is refilled, so whatever the refill reads is already the
// cleared state. The control and the Block button then stay disabled until other code enables
// them.
void gf_clearCallsign2ObjectIdCombo() {
    gf_windowGlobals().shownObjectIdText.set({});
    callsign2ObjectIdList->set({std::string()});
    CALLSIGN_2_OBJECTID.value.set(std::string());
    gf_showControlText(CALLSIGN_2_OBJECTID.controlId, "");
    gf_invalidateWindow(false);
    gf_refillControlList(CALLSIGN_2_OBJECTID.controlId);
    gf_enableControl(CALLSIGN_2_OBJECTID.controlId, false);
    gf_enableControl(blockButton.controlId, false);
}

// Every text other than exactly "MSFS 2020" gives false, an unknown or empty one included, so
// callers treat those like MSFS 2024.
bool gf_isMsfs2020() {
    return SIM_CHOICE.value.with([](const std::string& choice) { return choice == "MSFS 2020"; });
}

// Returns the hours of the first step that halfHours reaches. 23 misses 44, 38, 32 and 26, reaches
// 22 and gives 12 hours. Values above 47 give 24 hours; 0 and negative values reach no step and
// give 0.5.
float gf_maxFit2Hours(int32_t halfHours) {
    struct Step {
        int32_t from;
        float hours;
    };
    // The thresholds must fall from left to right because the first match wins: with {1, 1.0F} in
    // front, every positive input would give one hour. Up to 9 the hours are (n + 1) / 2, so 8
    // gives 4.5; above that the steps are wider.
    static constexpr Step steps[] = {{44, 24.0F}, {38, 21.0F}, {32, 18.0F}, {26, 15.0F}, {22, 12.0F}, {20, 11.0F},
                                     {18, 10.0F}, {16, 9.0F},  {14, 8.0F},  {12, 7.0F},  {10, 6.0F},  {9, 5.0F},
                                     {8, 4.5F},   {7, 4.0F},   {6, 3.5F},   {5, 3.0F},   {4, 2.5F},   {3, 2.0F},
                                     {2, 1.5F},   {1, 1.0F}};
    for (const auto& step : steps)
        if (halfHours >= step.from) return step.hours;
    return 0.5F;
}

// Declared in core/strings.h but defined here, because it depends on SIM_CHOICE. Id 255 gives
// "255" for MSFS 2020 and "ff" otherwise, without prefix or leading zeros. The choice is read on
// each call, so a text made before a change of simulator keeps its old form.
std::string gf_objectId2Str(uint32_t objectId) {
    if (gf_isMsfs2020()) return fmt::format("{}", objectId);
    return fmt::format("{:x}", objectId);
}

}  // namespace qdr
