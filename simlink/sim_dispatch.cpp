// The messages of the simulator, handled on the SimConnect thread inside CallDispatch.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>

#include "airports/stands.h"
#include "core/app_shell.h"
#include "core/errors.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"
#include "simlink/creations.h"
#include "simlink/own_objects.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

bool asGenLogged = false;
bool simSeenRunning = false;

namespace {

Guarded<std::function<void(const std::string&)>> userStandReporter;

constexpr double jumpLimitNm = 10.0;
constexpr double reportCeilingFt = 2500.0;
constexpr std::size_t maxTitleLength = 48;
constexpr std::size_t string32Size = 32;

// The position of the previous user data, for the jump test.
std::mutex jumpMutex;
LatLon previousUserPosition;

// What one SimConnect_CallDispatch leaves behind: the failure of a handler, raised once the
// library's call has returned (an exception must not unwind through its C frames). Passed as
// the call's context, so no state outlives the call or is shared between threads.
struct DispatchState {
    std::exception_ptr failure;
    std::size_t delivered = 0;  // messages the library handed to the callback
};

// The messages one poll handles at most: a flood is taken over several polls, so that the
// thread still looks at its stop token every millisecond or so. At the program's capacity
// (500 aircraft in range, two searches every 200 ms, one message per aircraft each) a search's
// replies take two polls, a few milliseconds out of the 200.
constexpr std::size_t maxMessagesPerPoll = 256;

// The fixed part of a message, or nothing (and a log line) when the message is shorter than
// `needed` bytes (all of T unless told).
template <typename T>
std::optional<T> lf_read(const SIMCONNECT_RECV* message, std::size_t needed = sizeof(T)) {
    auto fixed = platform::gf_simMessageAs<T>(message, needed);
    if (!fixed) gf_log(fmt::format("! SimConnect message {} too short: {} bytes", message->dwID, message->dwSize));
    return fixed;
}

// The head of a data reply: everything before its data block.
std::optional<SIMCONNECT_RECV_SIMOBJECT_DATA> lf_readDataReply(const SIMCONNECT_RECV* message) {
    return lf_read<SIMCONNECT_RECV_SIMOBJECT_DATA>(message, platform::gf_simObjectDataOffset());
}

// The data block of a data reply when it holds at least `size` bytes; else a log line.
std::optional<std::span<const std::byte>> lf_block(const SIMCONNECT_RECV* message, uint32_t requestId,
                                                   std::size_t size) {
    const auto block = platform::gf_simObjectDataBlock(message);
    if (block.size() < size) {
        gf_log(fmt::format("! SimConnect data of request {} too short: {} bytes", requestId, block.size()));
        return std::nullopt;
    }
    return block;
}

template <typename T>
T lf_at(std::span<const std::byte> block, std::size_t offset) {
    T value{};
    std::memcpy(&value, block.data() + offset, sizeof(T));
    return value;
}

// A text field that may lack its terminating NUL: read no further than `limit` bytes.
std::string lf_textAt(std::span<const std::byte> block, std::size_t offset, std::size_t limit) {
    if (offset >= block.size()) return {};
    const auto* start = reinterpret_cast<const char*>(block.data() + offset);
    return std::string(start, strnlen(start, std::min(limit, block.size() - offset)));
}

// Cuts a UTF-8 text to at most `length` bytes without splitting a character.
std::string lf_cutUtf8(std::string text, std::size_t length) {
    if (text.size() <= length) return text;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    text.resize(length);
    return text;
}

void lf_repaintTopInfo() { gf_invalidateArea(topInfoArea, false); }

std::string lf_wrongSimMessage() {
    return fmt::format("MSFS 20{} is running ..., switch Simulator, or select the right sim in the drop down list above",
                       gf_isMsfs2020() ? "24" : "20");
}

// The simulator is gone (QUIT, or a connection that fails): the run cannot go on without it.
void lf_onSimGone() {
    simRunning = false;
    gf_windowGlobals().simRunningFlag = false;
    lf_repaintTopInfo();
    gf_onSimDisconnected();
}

void lf_onSimOpen(const SIMCONNECT_RECV* message) {
    const auto open = lf_read<SIMCONNECT_RECV_OPEN>(message);
    if (!open) return;
    const std::string name(open->szApplicationName, strnlen(open->szApplicationName, sizeof(open->szApplicationName)));
    if (name.empty()) {
        gf_log("! Simulator name empty?");
        return;
    }
    auto& window = gf_windowGlobals();
    window.simConnectedFlag = true;
    lf_repaintTopInfo();
    std::string filtered;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || std::isspace(static_cast<unsigned char>(c))) filtered += c;
    const bool is2020 = filtered == "KittyHawk";
    const bool is2024 = filtered == "SunRise";
    if (!is2020 && !is2024)
        throw UserErrorException(77, fmt::format("'{}' not being MSFS 2020 or MSFS 2024 connects ... ?", filtered));
    if (is2020 != gf_isMsfs2020()) throw UserErrorException(71, lf_wrongSimMessage());
    const std::string text = fmt::format("{} ({}.{}.{}.{})", is2020 ? "MSFS 2020" : "MSFS 2024",
                                         open->dwApplicationVersionMajor, open->dwApplicationVersionMinor,
                                         open->dwApplicationBuildMajor, open->dwApplicationBuildMinor);
    gf_log(fmt::format("{} connected", text));
    window.simNameText.set(text);
    lf_repaintTopInfo();
    gf_clearStatusMessage();
}

// The simulator sends FlightLoaded whenever a flight starts or ends. One loaded before this
// connection has seen the simulator run is the flight the user starts after starting HMOR:
// the first flight, and the run goes on. A later one ends the run.
void lf_onFlightLoaded(std::string_view fileName) {
    if (!simSeenRunning) {
        gf_log(fmt::format("SimConnect: flight loaded{}{}, the first flight", fileName.empty() ? "" : ": ", fileName));
        return;
    }
    gf_logWarning("SimConnect: New file event");
    gf_updateParkAirportFromUser();
    gf_requestExit(ExitReason::newFlight, 45);
}

void lf_onFileName(const SIMCONNECT_RECV* message) {
    const auto event = lf_read<SIMCONNECT_RECV_EVENT_FILENAME>(message, sizeof(SIMCONNECT_RECV_EVENT));
    if (!event) return;
    lf_onFlightLoaded(std::string_view(event->szFileName, strnlen(event->szFileName, sizeof(event->szFileName))));
}

void lf_onEvent(const SIMCONNECT_RECV* message) {
    const auto event = lf_read<SIMCONNECT_RECV_EVENT>(message);
    if (!event) return;
    if (event->uEventID == systemEventSim) {
        const bool running = event->dwData == 1;
        if (running) simSeenRunning = true;
        simRunning = running;
        gf_windowGlobals().simRunningFlag = running;
        lf_repaintTopInfo();
    } else if (event->uEventID == systemEventFlightLoaded) {
        gf_log("SimConnect: flight loaded event");
        lf_onFlightLoaded({});
    }
}

// Airplanes and helicopters: each is a type of its own.
bool lf_isAircraftType(SIMCONNECT_SIMOBJECT_TYPE type) {
    return type == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT || type == SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER;
}

void lf_onObjectAddRemove(const SIMCONNECT_RECV* message) {
    const auto event = lf_read<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(message);
    if (!event || !lf_isAircraftType(event->eObjType)) return;
    const uint32_t objectId = event->dwData;
    if (event->uEventID == systemEventObjectAdded) {
        if (!gf_isUserObjectId(objectId)) addedObjectIds.push_back({objectId, objectSearchCount.load()});
    } else if (event->uEventID == systemEventObjectRemoved) {
        std::erase_if(addedObjectIds, [&](const AddedObject& a) { return a.objectId == objectId; });
        gf_forgetOwnObject(objectId);
        std::lock_guard lock(newObjectMutex);
        newObjectList.push_back({objectId, 0, 0, NewObjectKind::objectRemoved, 0.0, 0.0});
    }
}

void lf_onUserTitle(std::string title) {
    if (title.empty()) {
        gf_log("! Title of your aircraft is empty?");
        return;
    }
    title = lf_cutUtf8(std::move(title), maxTitleLength);
    if (title == userTitle.get()) return;
    gf_windowGlobals().userTitleText.set(title);
    lf_repaintTopInfo();
    userTitle.set(title);
    gf_logContinuation("SimConnect: User aircraft title: " + title);
}

void lf_onUserOnGround(std::span<const std::byte> block) {
    const UserAcData user = userAcData.get();
    if (!gf_nearZeroPosition(user.latitude, user.longitude)) {
        userOnGround = lf_at<int64_t>(block, 0) != 0;
        userOnGroundKnown = true;
    }
    newUserData = true;
}

// A jump of more than 10 nm between two user data replies is a new flight.
void lf_jumpTest(const UserAcData& data) {
    LatLon previous;
    {
        std::lock_guard lock(jumpMutex);
        previous = previousUserPosition;
        previousUserPosition = {data.latitude, data.longitude};
    }
    if (gf_nearZeroPosition(previous.lat, previous.lon) || gf_nearZeroPosition(data.latitude, data.longitude)) return;
    if (gf_distanceNM(previous, {data.latitude, data.longitude}) <= jumpLimitNm) return;
    gf_log("Teleport");
    gf_requestExit(ExitReason::newFlight, 45);
}

void lf_showUserStand() {
    const std::string name = gf_standNameOfUserAc();
    const std::string before = userStandName.get();
    if (!name.empty() && name != before) {
        gf_windowGlobals().userStandText.set(name);
        lf_repaintTopInfo();
    } else if (name.empty() && !before.empty()) {
        gf_windowGlobals().userStandText.set({});
        lf_repaintTopInfo();
    }
    userStandName.set(name);
}

// Nothing for a date the calendar cannot hold: the arithmetic would overflow.
std::optional<int64_t> lf_zuluEpochTime(const UserAcData& data) {
    using namespace std::chrono;
    if (data.zuluYear < 1 || data.zuluYear > 9999 || data.zuluDayOfYear < 1 || data.zuluDayOfYear > 366 ||
        data.zuluTime < 0 || data.zuluTime > 86400)
        return std::nullopt;
    const sys_days newYear{year{static_cast<int>(data.zuluYear)} / January / 1};
    const int64_t days = newYear.time_since_epoch().count() + data.zuluDayOfYear - 1;
    return days * 86400 + data.zuluTime;
}

void lf_onUserData(uint32_t objectId, std::span<const std::byte> block) {
    UserAcData data;
    std::memcpy(&data, block.data(), sizeof(data));
    if (data.altitude < 0.0) data.altitude = 0.0;
    userAcData.set(data);
    lf_jumpTest(data);
    lf_showUserStand();
    if (rtProfessional.load() != 0)
        if (const auto epoch = lf_zuluEpochTime(data)) simZuluEpochTime = *epoch;
    userObjectId = objectId;
}

void lf_onSimObjectData(const SIMCONNECT_RECV* message) {
    const auto reply = lf_readDataReply(message);
    if (!reply) return;
    switch (reply->dwRequestID) {
        case requestStaticCg:
            if (const auto block = lf_block(message, reply->dwRequestID, 16)) {
                std::lock_guard lock(newObjectMutex);
                newObjectList.push_back({reply->dwObjectID, 0, 0, NewObjectKind::staticCgReport,
                                         lf_at<double>(*block, 0), lf_at<double>(*block, 8)});
            }
            return;
        case requestUserTitle:
            if (const auto block = lf_block(message, reply->dwRequestID, 0))
                lf_onUserTitle(lf_textAt(*block, 0, block->size()));
            return;
        case requestUserModel:
            if (const auto block = lf_block(message, reply->dwRequestID, string32Size))
                gf_onUserModel(lf_textAt(*block, 0, string32Size));
            return;
        case requestUserOnGround:
            if (const auto block = lf_block(message, reply->dwRequestID, 8)) lf_onUserOnGround(*block);
            return;
        case requestUserData:
            if (const auto block = lf_block(message, reply->dwRequestID, sizeof(UserAcData)))
                lf_onUserData(reply->dwObjectID, *block);
            return;
        default:
            return;
    }
}

// The object the simulator named for a creation, shown by the search: the engine takes it over.
// The object is the creation's because the simulator named it so, whatever ATC id it shows.
void lf_handOver(const PendingCreation& creation, uint32_t objectId, const std::string& atcId, double altAboveGround) {
    if (atcId != creation.callsign)
        gf_log(fmt::format("the object {} of {} shows the ATC id '{}'", gf_objectId2Str(objectId), creation.callsign,
                           atcId));
    const uint32_t recordId = creation.recordId;
    const bool isStatic = !gf_isLiveTrafficId(recordId);
    // A live aircraft is released by the engine once its flight plan is set: the simulator
    // takes a flight plan only for an aircraft its AI still flies.
    if (isStatic) gf_releaseAndFreezeAc(objectId);
    gf_queueNewObjectId({objectId, recordId, 0, isStatic ? NewObjectKind::staticCreated : NewObjectKind::liveCreated,
                         0.0, isStatic ? 0.0 : altAboveGround});
}

// An object of this connection shown by the search with the ATC id the simulator gave it (it may
// set one a moment after the object appeared): handed over when it is a creation's that waits to
// be shown. True when it was.
bool lf_handOverIfNamed(uint32_t objectId, const std::string& atcId, double altAboveGround) {
    if (atcId.empty() || !gf_isOwnObject(objectId)) return false;
    const auto creation = gf_takeCreationOfObject(objectId);
    if (creation) lf_handOver(*creation, objectId, atcId, altAboveGround);
    return creation.has_value();
}

// An object of this connection shown by the search: identified once it has its ATC id. Without a
// creation waiting for it, its creation was given up and its removal is on its way. False while
// it is looked at again.
bool lf_identifyOwnObject(uint32_t objectId, const std::string& atcId, double altAboveGround) {
    lf_handOverIfNamed(objectId, atcId, altAboveGround);
    return !atcId.empty();
}

// An aircraft the simulator announced: the object of one of the program's creations (the
// simulator named it for the creation), one the simulator made itself, or another's. Other
// programs and the simulator's own traffic fly real callsigns: an object the simulator did not
// name for a creation is never taken for it, however its ATC id reads and however long the
// creation's model loads. False while it is looked at again: an own object without its ATC id
// yet, or one under the ATC id of a creation still loading, which the simulator may name late.
bool lf_identifyAddedObject(const AddedObject& added, const std::string& atcId, double altAboveGround,
                            int64_t onGround, double groundAltitude) {
    const uint32_t objectId = added.objectId;
    if (gf_isOwnObject(objectId)) return lf_identifyOwnObject(objectId, atcId, altAboveGround);
    if (gf_atcIdLoading(atcId)) return false;
    if (gf_atcIdUnanswered(atcId)) {
        gf_logWarning(fmt::format("an aircraft, oid: {} under the ATC id of the creation {} that the simulator never "
                                  "answered, may be {}'s: it is left alone",
                                  gf_objectId2Str(objectId), atcId, "HMOR"));
        return true;
    }
    if (atcId == "AS-GEN") {
        if (asGenLogged) return true;
        asGenLogged = true;
        gf_log(fmt::format("\nSpawned by Asobo, oid: {}, callsign AS-GEN, altaboveGnd:{:.0f} ft, onground:{}, "
                           "gnd_alt:{:.0f} ft\n This message will be logged only once...\n",
                           gf_objectId2Str(objectId), altAboveGround, onGround, groundAltitude));
        return true;
    }
    gf_log(fmt::format("just spawned, but not by {}, oid: {}, callsign '{}', altaboveGnd:{:.0f} ft, onground:{}, "
                       "gnd_alt:{:.0f} ft",
                       "HMOR", gf_objectId2Str(objectId), atcId, altAboveGround, onGround, groundAltitude));
    return true;
}

void lf_onSimObjectDataByType(const SIMCONNECT_RECV* message) {
    const auto reply = lf_readDataReply(message);
    if (!reply || gf_isUserObjectId(reply->dwObjectID)) return;
    if (reply->dwRequestID != requestObjectsAroundUser && reply->dwRequestID != requestHelicoptersAroundUser) return;
    const auto block = lf_block(message, reply->dwRequestID, 24 + string32Size);
    if (!block) return;
    const double altAboveGround = lf_at<double>(*block, 0);
    const double groundAltitude = lf_at<double>(*block, 8);
    const int64_t onGround = lf_at<int64_t>(*block, 16);
    const std::string atcId = lf_textAt(*block, 24, string32Size);
    const uint32_t objectId = reply->dwObjectID;

    const auto added = std::find_if(addedObjectIds.begin(), addedObjectIds.end(),
                                    [&](const AddedObject& a) { return a.objectId == objectId; });
    if (added != addedObjectIds.end()) {
        if (!lf_identifyAddedObject(*added, atcId, altAboveGround, onGround, groundAltitude)) return;
        *added = addedObjectIds.back();
        addedObjectIds.pop_back();
        return;
    }
    // The simulator need not announce an object before it names it or the search shows it.
    if (lf_handOverIfNamed(objectId, atcId, altAboveGround)) return;
    if (altAboveGround > reportCeilingFt || atcId.empty() || atcId.back() == '*') return;
    std::lock_guard lock(newObjectMutex);
    newObjectList.push_back(
        {objectId, onGround != 0 ? 1u : 0u, 0, NewObjectKind::objectReport, groundAltitude, altAboveGround});
}

// The simulator names the object it made for a creation of this connection, by the creation's
// request id: the object is this connection's, and the creation learns it (creations.h).
void lf_onAssignedObjectId(const SIMCONNECT_RECV* message) {
    const auto assigned = lf_read<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(message);
    if (!assigned || !gf_isCreationRequestId(assigned->dwRequestID)) return;
    gf_noteOwnObject(assigned->dwObjectID);
    if (assigned->dwRequestID == requestCreateAc) return;
    gf_onCreationNamed(assigned->dwRequestID, assigned->dwObjectID);
}

void lf_dispatch(const SIMCONNECT_RECV* message, DWORD cbData) {
    if (message == nullptr) return;
    // The handlers read as far as the head's size says: a message that claims more than was
    // delivered (or has no whole head) is not read at all.
    if (cbData < sizeof(SIMCONNECT_RECV) || message->dwSize > cbData) {
        gf_log(fmt::format("! SimConnect message of {} bytes is damaged", cbData));
        return;
    }
    switch (message->dwID) {
        case SIMCONNECT_RECV_ID_EXCEPTION:
            if (const auto exception = lf_read<SIMCONNECT_RECV_EXCEPTION>(message)) gf_onSimException(*exception);
            return;
        case SIMCONNECT_RECV_ID_OPEN:
            lf_onSimOpen(message);
            return;
        case SIMCONNECT_RECV_ID_QUIT:
            lf_onSimGone();
            return;
        case SIMCONNECT_RECV_ID_EVENT:
            lf_onEvent(message);
            return;
        case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
            lf_onObjectAddRemove(message);
            return;
        case SIMCONNECT_RECV_ID_EVENT_FILENAME:
            lf_onFileName(message);
            return;
        case SIMCONNECT_RECV_ID_EVENT_FRAME:
            gf_ageSimCreations();
            gf_flushSimQueues();
            return;
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
            lf_onSimObjectData(message);
            return;
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
            lf_onSimObjectDataByType(message);
            return;
        // The direct answer to a creation says which object the simulator made for it; the
        // search then shows the object with its ATC id and where it is.
        case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
            lf_onAssignedObjectId(message);
            return;
        case SIMCONNECT_RECV_ID_CLIENT_DATA:
        case SIMCONNECT_RECV_ID_EVENT_EX1:
            return;
        default:
            gf_log(fmt::format("! Unknown Dispatch dwID {}", message->dwID));
    }
}

// The callback given to SimConnect_CallDispatch: lets no exception out.
void CALLBACK lf_dispatchProc(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext) {
    auto& state = *static_cast<DispatchState*>(pContext);
    ++state.delivered;
    // After a failure the thread ends: the messages behind it are not handled.
    if (state.failure) return;
    try {
        lf_dispatch(pData, cbData);
    } catch (...) {
        state.failure = std::current_exception();
    }
}

}  // namespace

bool gf_nearZeroPosition(double latitude, double longitude) {
    constexpr double nearZeroDegrees = 0.0001;
    return std::abs(latitude) < nearZeroDegrees && std::abs(longitude) < nearZeroDegrees;
}

void gf_resetJumpReference() {
    std::lock_guard lock(jumpMutex);
    previousUserPosition = {};
}

void gf_updateParkAirportFromUser() {
    if (!userOnGroundKnown.load() || engineUserAcData.get().groundVelocity > 2.0) return;
    const std::string stand = gf_standNameOfUserAc();
    if (stand.empty()) return;
    const auto reporter = userStandReporter.get();
    if (reporter) reporter(stand);
}

void gf_setUserStandReporter(std::function<void(const std::string&)> reporter) {
    userStandReporter.set(std::move(reporter));
}

std::size_t gf_dispatchSimMessages(HANDLE handle) {
    // The library may hand over one message a call ("processes the next message") or all it
    // holds: called until a call brings none, the poll takes what is queued either way.
    std::size_t handled = 0;
    while (handled < maxMessagesPerPoll) {
        DispatchState state;
        const HRESULT result = SimConnect_CallDispatch(handle, &lf_dispatchProc, &state);
        if (state.failure) std::rethrow_exception(state.failure);
        // A simulator that ended without QUIT (a crash) sends no frames and answers nothing: its
        // connection fails from now on, and the run ends as it does after QUIT (once, not at each
        // failing call of the loop).
        if (FAILED(result)) {
            if (!gf_simDisconnectHandled()) lf_onSimGone();
            break;
        }
        if (state.delivered == 0) break;
        handled += state.delivered;
    }
    return handled;
}

}  // namespace qdr
