// The simulator's exceptions, handled on the SimConnect thread inside CallDispatch: each is
// named in the log by its documented name, and every one that names the packet of a creation
// ends that creation at once.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/status.h"
#include "simlink/creations.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

// In the order of the enumeration, from 0: the documented members, then INTERNAL, which the
// pages leave out and the SDK's header has.
constexpr std::array<std::string_view, 45> exceptionNames = {
    "NONE",
    "ERROR",
    "SIZE_MISMATCH",
    "UNRECOGNIZED_ID",
    "UNOPENED",
    "VERSION_MISMATCH",
    "TOO_MANY_GROUPS",
    "NAME_UNRECOGNIZED",
    "TOO_MANY_EVENT_NAMES",
    "EVENT_ID_DUPLICATE",
    "TOO_MANY_MAPS",
    "TOO_MANY_OBJECTS",
    "TOO_MANY_REQUESTS",
    "WEATHER_INVALID_PORT",
    "WEATHER_INVALID_METAR",
    "WEATHER_UNABLE_TO_GET_OBSERVATION",
    "WEATHER_UNABLE_TO_CREATE_STATION",
    "WEATHER_UNABLE_TO_REMOVE_STATION",
    "INVALID_DATA_TYPE",
    "INVALID_DATA_SIZE",
    "DATA_ERROR",
    "INVALID_ARRAY",
    "CREATE_OBJECT_FAILED",
    "LOAD_FLIGHTPLAN_FAILED",
    "OPERATION_INVALID_FOR_OBJECT_TYPE",
    "ILLEGAL_OPERATION",
    "ALREADY_SUBSCRIBED",
    "INVALID_ENUM",
    "DEFINITION_ERROR",
    "DUPLICATE_ID",
    "DATUM_ID",
    "OUT_OF_BOUNDS",
    "ALREADY_CREATED",
    "OBJECT_OUTSIDE_REALITY_BUBBLE",
    "OBJECT_CONTAINER",
    "OBJECT_AI",
    "OBJECT_ATC",
    "OBJECT_SCHEDULE",
    "JETWAY_DATA",
    "ACTION_NOT_FOUND",
    "NOT_AN_ACTION",
    "INCORRECT_ACTION_PARAMS",
    "GET_INPUT_EVENT_FAILED",
    "SET_INPUT_EVENT_FAILED",
    "INTERNAL",
};
static_assert(exceptionNames.size() == SIMCONNECT_EXCEPTION_INTERNAL + 1);

// Refused flight plans are reported once a minute, with their count.
constexpr auto flightPlanReportPeriod = std::chrono::minutes(1);
std::optional<SteadyTime> lastFlightPlanReport;
int unreportedFlightPlanRefusals = 0;

// The exception as the log names it: its documented name, or its number when it has none.
std::string lf_exceptionText(uint32_t number) {
    if (number < exceptionNames.size()) return fmt::format("SIMCONNECT_EXCEPTION_{}", exceptionNames[number]);
    return fmt::format("SIMCONNECT_EXCEPTION #{}", number);
}

// The whole exception for the log: name, number, the packet it names and the parameter (for
// a number without a name, the packet and the parameter are all there is to go on).
std::string lf_exceptionLine(const SIMCONNECT_RECV_EXCEPTION& exception) {
    if (exception.dwException >= exceptionNames.size())
        return fmt::format("{} (packet {}, parameter {})", lf_exceptionText(exception.dwException),
                           exception.dwSendID, exception.dwIndex);
    return fmt::format("{} (#{}, packet {}, parameter {})", lf_exceptionText(exception.dwException),
                       exception.dwException, exception.dwSendID, exception.dwIndex);
}

// A refusal that concerns the model the creation named: its livery cannot be created. Any
// other (a place, a limit, the simulator's state) says nothing about the livery.
bool lf_refusesTheModel(uint32_t exception) {
    return exception == SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED || exception == SIMCONNECT_EXCEPTION_OBJECT_CONTAINER;
}

// An exception that names the packet of a creation whose object has not come: the simulator
// refused it and no object will come. The record learns it at once, instead of waiting for its
// creation to be given up; one given up before has been told already.
bool lf_endRefusedCreation(const SIMCONNECT_RECV_EXCEPTION& exception) {
    const auto refused = gf_takeRefusedCreation(exception.dwSendID);
    if (!refused) return false;
    if (exception.dwException != SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED)
        gf_logWarning(fmt::format("{}: the simulator refused the creation of {}, hexid:{}", lf_exceptionLine(exception),
                                  refused->callsign, refused->recordId));
    if (refused->recordId != 0 && refused->stage != CreationStage::givenUp)
        gf_queueCreateFailed(refused->recordId, lf_refusesTheModel(exception.dwException) ? CreateFailure::refusedBySim
                                                                                         : CreateFailure::refusedOther);
    return true;
}

// One line a minute at most, however many aircraft the simulator refuses a flight plan.
void lf_onFlightPlanRefused() {
    const SteadyTime now = gf_steadyNow();
    if (lastFlightPlanReport && now - *lastFlightPlanReport < flightPlanReportPeriod) {
        ++unreportedFlightPlanRefusals;
        return;
    }
    const int earlier = std::exchange(unreportedFlightPlanRefusals, 0);
    lastFlightPlanReport = now;
    if (earlier == 0)
        gf_logWarning("SimConnect exception: load flight plan failed");
    else
        gf_logWarning(fmt::format("SimConnect exception: load flight plan failed (and {} more within the last minute)",
                                  earlier));
}

// A name the simulator does not know: the variable, units or event of the call it names.
void lf_onNameUnrecognized(const SIMCONNECT_RECV_EXCEPTION& exception) {
    const std::string call = gf_setupCallOfPacket(exception.dwSendID);
    if (call.empty())
        gf_logWarning(lf_exceptionLine(exception));
    else
        gf_logWarning("SimConnect does not know a name of " + call);
}

// An id the simulator does not know: the packet and the parameter say which call and which of
// its ids.
void lf_onUnrecognizedId(const SIMCONNECT_RECV_EXCEPTION& exception) {
    const UserAcData user = userAcData.get();
    if (gf_nearZeroPosition(user.latitude, user.longitude) || gf_stopPending()) return;
    gf_logWarning(lf_exceptionLine(exception));
}

}  // namespace

void gf_onSimException(const SIMCONNECT_RECV_EXCEPTION& exception) {
    const bool creation = lf_endRefusedCreation(exception);
    switch (exception.dwException) {
        case SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID:
            // A creation's refusal was named when it was ended.
            if (!creation) lf_onUnrecognizedId(exception);
            return;
        case SIMCONNECT_EXCEPTION_VERSION_MISMATCH:
            throw UserErrorException(95, fmt::format("SimConnect Version Mismatch, dwIndex: {}", exception.dwIndex));
        case SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS:
            gf_setStatusMessage("SimConnect: too many objects (max 1000)", true);
            return;
        case SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE:
            gf_log("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE");
            return;
        case SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED:
            return;  // a creation's is ended above; one that names no creation says nothing
        case SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED:
            lf_onFlightPlanRefused();
            return;
        case SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED:
            lf_onNameUnrecognized(exception);
            return;
        case SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE:
            gf_log("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE");
            return;
        default:
            // A creation's refusal was named when it was ended.
            if (!creation) gf_logWarning(lf_exceptionLine(exception));
    }
}

void gf_resetFlightPlanReports() {
    lastFlightPlanReport.reset();
    unreportedFlightPlanRefusals = 0;
}

}  // namespace qdr
