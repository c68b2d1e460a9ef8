// The user aircraft's model reply: its ICAO type, half wing span and size category, which keep
// AI aircraft clear of the user.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/sim_client_detail.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

// The last four characters of each title are the ICAO type, and all the titles have the same
// length, so the first one's serves as the minimum for all.
constexpr std::array<std::string_view, 3> aerosoftTitles{"Aerosoft A319", "Aerosoft A320", "Aerosoft A321"};
// Indexed by the size category: 2, the value userAcCategory starts with, is "Large". Used for the
// log line only.
constexpr std::array<std::string_view, 6> categoryNames{"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"};
constexpr std::string_view textMarker = ".0.text";
// Only texts below this length, so at most four characters, are looked up as a type.
constexpr std::size_t shortModel = 5;

void lf_repaintTopInfo() { gf_invalidateArea(topInfoArea, false); }

// Half the wingspan of a type, or the largest the database knows when it has none.
double lf_halfSpanOrMax(std::string_view type) {
    // A span of 0.0 counts as none; the largest is taken then, so that AI aircraft keep too much
    // distance rather than too little.
    const double span = gf_getWingspan(type);
    return span != 0.0 ? span : maxHalfSpan;
}

// "XXXX.0.text": the longest of the last 4, 3 or 2 characters before the marker that is a
// known type.
std::string lf_typeBeforeTextMarker(const std::string& model) {
    // The caller has made sure that the marker is there; with npos, substr would throw. For
    // "X_E75.0.text" the marker is at 5: "_E75" is tried first, then "E75". When no candidate is
    // known the whole text goes back, which is too long to pass as a type later.
    const std::size_t marker = model.find(textMarker);
    for (std::size_t length : {4u, 3u, 2u}) {
        // Keeps the unsigned subtraction below from wrapping when fewer characters stand before
        // the marker.
        if (marker < length) continue;
        std::string candidate = model.substr(marker - length, length);
        if (gf_isKnownAcType(candidate)) return candidate;
    }
    return model;
}

std::string lf_type737FromTitle(const std::string& title) {
    if (title.find("DG 737-800") != std::string::npos) return "B738";
    if (title.find("DG 737-700") != std::string::npos) return "B737";
    if (title.find("DG 737-600") != std::string::npos) return "B736";
    if (title.find("DG 737-900") != std::string::npos) return "B739";
    return "737";
}

// The model texts of some aircraft that are no ICAO types; the first rule that applies wins.
std::string lf_rewriteModel(const std::string& model, const std::string& title) {
    // Each rule returns at once, so its result is not rewritten again: "$$:A320" becomes "A320",
    // but "$$:737" becomes "737" without a look at the title.
    if (model == "A350-900") return "A359";
    if (model == "N738B") return "B38M";
    if (model == "777") return "772";
    if (model == "A330-200 (RR)") return "A332";
    if (model.size() > 6 && model.find(textMarker) != std::string::npos) return lf_typeBeforeTextMarker(model);
    if (model.size() >= 5 && model.starts_with("$$:")) return model.substr(3);
    if (model == "737") return lf_type737FromTitle(title);
    return model;
}

// Sets only the half span; the size category keeps its last value, which is Large until a model
// has been handled.
void lf_noModel() {
    gf_windowGlobals().userTitleText.set("Unknown (encrypted?) aircraft");
    lf_repaintTopInfo();
    gf_setStatusMessage("171: No model info from your user aircraft received in SimConnect, CRJ7 is taken instead", true);
    userAcHalfSpan.set(lf_halfSpanOrMax("CRJ7"));
}

void lf_handleUserModel(std::string model) {
    if (model.empty()) {
        lf_noModel();
        return;
    }
    gf_logContinuation("model raw: " + model);
    // The title as it is held now: while it is still empty, "737" stays "737" and the Aerosoft
    // titles below cannot match.
    const std::string title = userTitle.get();
    model = lf_rewriteModel(model, title);
    std::string line = "SimConnect: User aircraft model: " + model;
    auto& window = gf_windowGlobals();

    // These are no aircraft types, so the database is not asked for them: they get the E190's span
    // and the light category, and count as known so that no message about a missing span appears.
    if (model.find("camerapod") != std::string::npos || model.find("Crew Vessel") != std::string::npos) {
        window.userTypeKnownFlag = true;
        lf_repaintTopInfo();
        userAcHalfSpan.set(lf_halfSpanOrMax("E190"));
        userAcCategory = acLight;
        gf_logContinuation(line);
        return;
    }

    // The length is tested first, so longer texts never reach the database. "A350-900" passes
    // because it has become "A359" by now.
    bool known = model.size() < shortModel && gf_isKnownAcType(model);
    // The title is consulted only when the model text gave no known type.
    if (!known && title.size() >= aerosoftTitles[0].size()) {
        for (std::string_view aerosoft : aerosoftTitles) {
            if (!title.starts_with(aerosoft)) continue;
            // A title that starts with "Aerosoft A320" gives "A320". From here on the deduced type
            // replaces the model text for the span, the category and the log.
            model = std::string(aerosoft.substr(aerosoft.size() - 4));
            line = "SimConnect: User aircraft model deduced from title: " + model;
            known = gf_isKnownAcType(model);
            break;
        }
    }
    // The maximum is reached in two ways: the type is unknown, or it is known but has no span in
    // the database. Only the first shows the status message.
    const double halfSpan = known ? lf_halfSpanOrMax(model) : maxHalfSpan;
    userAcHalfSpan.set(halfSpan);
    window.userTypeKnownFlag = known;
    lf_repaintTopInfo();
    // The span is held in nautical miles, so 0.0097 is logged as 18.0 meter.
    if (known)
        line += fmt::format(", half wing span: {:.1F} meter", halfSpan * 1852.0);
    else
        gf_setStatusMessage("User aircraft wing span unknown, max is taken instead, please report in my Forum!", true);

    // Asked for an unknown model too, so the category is replaced on this path whether or not the
    // type was found.
    const int category = gf_getSizeCategory(model);
    userAcCategory = category;
    // A category outside the table is stored as it is; the test only protects the index, and the
    // log shows "?" for it.
    const bool named = category >= 0 && static_cast<std::size_t>(category) < categoryNames.size();
    line += fmt::format(", category: {}", named ? categoryNames[static_cast<std::size_t>(category)] : "?");
    gf_logContinuation(line);
}

}  // namespace

void gf_onUserModel(std::string_view model) {
    try {
        lf_handleUserModel(std::string(model));
    } catch (const UserErrorException&) {
        // Passed on unchanged, since the handler below would replace its number and text with
        // error 73.
        throw;
    } catch (...) {
        throw UserErrorException(73, "It looks like you have not selected an aircraft as user vehicle");
    }
}

}  // namespace qdr
