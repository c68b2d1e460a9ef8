#pragma once
// The settings an airport file changes (the nine parking settings), and what changing them asks
// of the main window's settings logic: the range, the automatic range, the fit hours, the
// parking options and the "Now" button. The application installs its handlers; without them
// only the settings values change and the check boxes and lists are shown.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/parameters.h"

namespace qdr {

struct ApfControlHooks {
    std::function<void(int32_t)> setRange;       // RANGE, its list, the query range
    std::function<void()> applyAutoRange;        // after AUTO_RANGE changed
    std::function<void()> selectMaxFitFl;        // MAX_FIT_FL and its list from MAX_FIT
    std::function<void()> enableParkingOptions;  // after RT_PARKTRAFFIC_ONLY changed
    std::function<bool()> nowButtonAllowed;      // the "Now" button may be enabled
};
void gf_installApfControlHooks(ApfControlHooks hooks);

void gf_apfSetRange(int32_t range);
void gf_apfApplyAutoRange();
void gf_apfSelectMaxFitFl();
void gf_apfEnableParkingOptions();
// Selects the value of a number list in its control when the list holds it.
void gf_apfShowListed(const ComboParameter& parameter);
// Disables "Now" while INITIAL_LOAD_ONLY is on, else enables it as the window allows.
void gf_apfShowNowButton();

// The nine settings that an airport file may change, in the order they are restored.
struct ApfParameters {
    int32_t maxLiveSel = 0;
    int32_t maxFit = 0;
    int32_t range = 0;
    int32_t parkingPercentage = 0;
    bool autoRange = false;
    bool initialLoadOnly = false;
    bool rtParktrafficOnly = false;
    bool parkSoft = false;
    bool week = false;
    bool operator==(const ApfParameters&) const = default;
};
ApfParameters gf_currentApfParameters();

// The nine settings by name, in the order of ApfParameters.
enum class ApfSetting : std::size_t {
    maxLiveSel,
    maxFit,
    range,
    parkingPercentage,
    autoRange,
    initialLoadOnly,
    rtParktrafficOnly,
    parkSoft,
    week,
};

// A set of the nine settings: those that are an airport's own (its learned file carries them, or
// its file's quality chose them), as against the user's, which hold at every airport.
class ApfSettings {
public:
    void add(ApfSetting setting) { bits_.set(indexOf(setting)); }
    bool has(ApfSetting setting) const { return bits_.test(indexOf(setting)); }
    ApfSettings& operator|=(const ApfSettings& other) {
        bits_ |= other.bits_;
        return *this;
    }
    bool operator==(const ApfSettings&) const = default;

private:
    static std::size_t indexOf(ApfSetting setting) { return static_cast<std::size_t>(setting); }
    std::bitset<9> bits_;
};

}  // namespace qdr
