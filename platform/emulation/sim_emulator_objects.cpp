// The emulated simulator's objects: the user aircraft, AI objects created by the client or by
// others, their creation (which takes frames, as the simulator loads the model), removal,
// release from the simulator's AI and flight plans.
#include "platform/emulation/sim_emulator.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

namespace {

// The simulator keeps this much of a tail number (the ATC id).
constexpr std::size_t tailNumberLength = 12;

// An object under the simulator's AI: a flight plan applies only to such an object.
bool lf_underAiControl(const SimAiObject& object) { return object.releaseCount == 0; }

// A flight plan named as the simulator asks: without its extension, which the simulator adds.
bool lf_flightPlanExists(const std::string& path) {
    // The error_code overload reports a failed lookup as false instead of throwing, so the code
    // itself is not read. The path must come without its extension: "plans/a" looks for
    // "plans/a.pln", while "plans/a.pln" would look for "plans/a.pln.pln".
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path + ".pln"), error);
}

}  // namespace

// The user aircraft is matched first, under either of its ids. The pointer leads into the live
// state, so use it only with the mutex held and not after the object is erased; an unknown id
// gives null.
SimAircraftState* EmulatedSimulator::Impl::aircraft(uint32_t objectId) {
    if (isUser(objectId)) return &user;
    const auto it = aiObjects.find(objectId);
    return it == aiObjects.end() ? nullptr : &it->second.state;
}

// The id is drawn here and not when the client asked, so ids follow the order in which objects
// appear. With random delays, a later request can get the lower id.
void EmulatedSimulator::Impl::appear(SimConnection* connection, uint32_t requestId, SimAiObject object) {
    object.objectId = nextObjectId++;
    const uint32_t id = object.objectId;
    // The type is copied and the position tracked before the move below, which empties the object.
    const SIMCONNECT_SIMOBJECT_TYPE type = object.type;
    trackPosition(id, object.state);
    aiObjects.emplace(id, std::move(object));
    // aiRemoveObject compares this entry with the calling connection; without it the creator could
    // not remove its own object.
    creators[id] = connection;
    if (namesCreatedObjects) {
        SIMCONNECT_RECV_ASSIGNED_OBJECT_ID assigned{};
        assigned.dwRequestID = requestId;
        assigned.dwObjectID = id;
        queue(connection, gf_simMessage(assigned, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID));
    }
    queueAddRemove("ObjectAdded", id, type);
}

// Counts the waiting creations down by one frame and lets the finished ones appear afterwards, in
// the order they were requested.
void EmulatedSimulator::Impl::creationsFrame() {
    std::vector<Creation> due;
    bool loading = false;  // serially: only the first creation's model loads
    std::erase_if(creations, [&](Creation& creation) {
        // The exchange yields false for the first creation and true for those behind it, which
        // keep their full count. Two creations of 3 frames each appear on frames 3 and 6 when
        // serial, and both on frame 3 otherwise.
        if (serialCreations && std::exchange(loading, true)) return false;
        if (--creation.framesLeft > 0) return false;
        due.push_back(std::move(creation));
        return true;
    });
    for (auto& creation : due) appear(creation.connection, creation.requestId, std::move(creation.object));
}

void EmulatedSimulator::setUserAircraft(const SimAircraftState& state) {
    std::lock_guard lock(impl_->mutex);
    impl_->user = state;
}

SimAircraftState EmulatedSimulator::userAircraft() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->user;
}

// The previous id stops naming the user at once, while SIMCONNECT_OBJECT_ID_USER goes on working
// through isUser.
void EmulatedSimulator::setUserObjectId(uint32_t objectId) {
    std::lock_guard lock(impl_->mutex);
    impl_->userObjectId = objectId;
}

uint32_t EmulatedSimulator::userObjectIdInSim() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->userObjectId;
}

// Draws from the same id counter as appear(), but records no creator, so aiRemoveObject answers a
// client's attempt to remove this object with an exception. The object exists at once, without a
// creation delay.
uint32_t EmulatedSimulator::addForeignAircraft(const SimAircraftState& state, SIMCONNECT_SIMOBJECT_TYPE type) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimAiObject object;
    object.objectId = m.nextObjectId++;
    object.state = state;
    object.type = type;
    m.aiObjects.emplace(object.objectId, object);
    m.queueAddRemove("ObjectAdded", object.objectId, type);
    return object.objectId;
}

// The type is looked up when a creation call is made, so objects that already exist or are still
// loading keep theirs.
void EmulatedSimulator::setModelType(std::string title, SIMCONNECT_SIMOBJECT_TYPE type) {
    std::lock_guard lock(impl_->mutex);
    impl_->modelTypes[std::move(title)] = type;
}

// Adds to the titles already installed. Creating a title outside this set is accepted as a call
// and then answered with an exception.
void EmulatedSimulator::installTitles(const std::vector<std::string>& titles) {
    std::lock_guard lock(impl_->mutex);
    impl_->installedTitles.insert(titles.begin(), titles.end());
}

// Each new object copies this count at its creation call, so a change does not reach earlier
// objects.
void EmulatedSimulator::setLateAtcIds(int replies) {
    std::lock_guard lock(impl_->mutex);
    impl_->lateAtcIdReplies = std::max(0, replies);
}

void EmulatedSimulator::setNamesCreatedObjects(bool names) {
    std::lock_guard lock(impl_->mutex);
    impl_->namesCreatedObjects = names;
}

// Unlike aiRemoveObject, this removes an object whoever created it, and an unknown id is ignored
// without a message.
void EmulatedSimulator::removeObject(uint32_t objectId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end()) return;
    const SIMCONNECT_SIMOBJECT_TYPE type = it->second.type;
    m.aiObjects.erase(it);
    m.creators.erase(objectId);
    m.forgetTrack(objectId);
    m.queueAddRemove("ObjectRemoved", objectId, type);
}

std::optional<SimAiObject> EmulatedSimulator::aiObject(uint32_t objectId) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->aiObjects.find(objectId);
    if (it == impl_->aiObjects.end()) return std::nullopt;
    return it->second;
}

std::vector<uint32_t> EmulatedSimulator::aiObjectIds() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<uint32_t> ids;
    for (const auto& [id, object] : impl_->aiObjects) ids.push_back(id);
    return ids;
}

// Outcomes are appended, and a creation call takes one from the front. After failAtOnce with count
// 2 and silent with count 1, the fourth call falls back to the default, created. The exception
// matters only for failLater.
void EmulatedSimulator::setCreateOutcome(SimCreateOutcome outcome, int count, uint32_t exception) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) impl_->createOutcomes.push_back({outcome, exception});
}

// The clamping keeps 0 <= min <= max, which the integer distribution requires: 5 and 2 become 5
// and 5. The same seed repeats the same series of delays.
void EmulatedSimulator::setCreationDelay(int minFrames, int maxFrames, uint32_t seed) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    m.creationDelayMin = std::max(0, minFrames);
    m.creationDelayMax = std::max(m.creationDelayMin, maxFrames);
    m.creationRandom.seed(seed);
}

// Read on every frame, so it also affects creations already waiting.
void EmulatedSimulator::setSerialCreations(bool serial) {
    std::lock_guard lock(impl_->mutex);
    impl_->serialCreations = serial;
}

// --- the calls

HRESULT EmulatedSimulator::aiCreateNonAtcAircraft(HANDLE handle, const char* title, const char* tailNumber,
                                                  const SIMCONNECT_DATA_INITPOSITION& position, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AICreateNonATCAircraft", 0, requestId, 0,
                 gf_simText(title) + "|" + gf_simText(tailNumber), 0, true};
    Impl::ScriptedCreation scripted;
    // A call on an unusable handle leaves the script untouched. With a usable one the outcome is
    // spent here, even if begin() then refuses the call or the title is not installed.
    if (m.usable(handle) != nullptr && !m.createOutcomes.empty()) {
        scripted = m.createOutcomes.front();
        m.createOutcomes.pop_front();
    }
    if (scripted.outcome == SimCreateOutcome::failAtOnce) return m.failed(std::move(call));
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    // The packet id is saved before the call is moved into the record, because a later exception
    // must name it.
    const uint32_t packet = call.packetId;
    m.record(std::move(call));
    // The call only reaches the simulator; a model it has not installed (the container title,
    // parameter 2) fails there, and the client learns it from an exception.
    if (!m.installedTitles.contains(gf_simText(title))) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, packet, 2);
        return S_OK;
    }
    if (scripted.outcome == SimCreateOutcome::failLater) {
        m.queueException(connection, scripted.exception, packet, 0);
        return S_OK;
    }
    // The call is accepted and recorded, but neither an object nor an exception follows.
    if (scripted.outcome == SimCreateOutcome::silent) return S_OK;
    SimAiObject object;
    object.createdByClient = true;
    object.atcIdHiddenReplies = m.lateAtcIdReplies;
    if (const auto type = m.modelTypes.find(gf_simText(title)); type != m.modelTypes.end()) object.type = type->second;
    auto& s = object.state;
    s.title = gf_simText(title);
    // Anything past 12 characters is cut: "LONGTAIL-12345" is kept as "LONGTAIL-123".
    s.atcId = gf_simText(tailNumber).substr(0, tailNumberLength);
    s.latitude = position.Latitude;
    s.longitude = position.Longitude;
    s.altitude = position.Altitude;
    // The client gives angles in degrees and the state holds radians, so 180 is stored as about
    // 3.14159.
    s.pitch = position.Pitch * simRadiansPerDegree;
    s.bank = position.Bank * simRadiansPerDegree;
    s.heading = position.Heading * simRadiansPerDegree;
    s.onGround = position.OnGround != 0;
    s.airspeedTrue = position.Airspeed;
    // The new object is given the ground height under the user aircraft, wherever it is placed.
    // This must be set before gf_followGround, which subtracts it: altitude 1500 over ground 400
    // gives 1100 above ground.
    s.groundAltitude = m.user.groundAltitude;
    // Created at the height of the ground (its CG within a foot of its static height), it stands
    // on the ground even when the flag says nothing.
    if (s.onGround)
        s.altAboveGround = 0.0;
    else
        gf_followGround(s);
    std::uniform_int_distribution<int> delay(m.creationDelayMin, m.creationDelayMax);
    // Both ends of the range can be drawn, so a minimum of 0 may still give no delay. A maximum of
    // 0 skips the draw and leaves the random series where it was.
    const int frames = m.creationDelayMax == 0 ? 0 : delay(m.creationRandom);
    // Without a delay the object appears within this call, ahead of creations still waiting, even
    // when these are serial.
    if (frames == 0)
        m.appear(connection, requestId, std::move(object));
    else
        m.creations.push_back({connection, requestId, frames, std::move(object)});
    return S_OK;
}

// E_FAIL is returned only when the call itself is refused. Once it is accepted the result is S_OK,
// and a wrong object id or owner is reported by an exception carrying the call's packet id.
HRESULT EmulatedSimulator::aiRemoveObject(HANDLE handle, uint32_t objectId, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] =
        m.accept(handle, SimCall{"SimConnect_AIRemoveObject", objectId, requestId, 0, {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end()) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
        return S_OK;
    }
    // A client removes only the objects it created, not those of other clients or the simulator.
    const auto creator = m.creators.find(objectId);
    // Objects from addForeignAircraft have no creator entry and are refused here too.
    if (creator == m.creators.end() || creator->second != connection) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_ERROR, packet, 1);
        return S_OK;
    }
    // Copied first, since the erase below invalidates the iterator.
    const SIMCONNECT_SIMOBJECT_TYPE type = it->second.type;
    m.aiObjects.erase(it);
    m.creators.erase(creator);
    m.forgetTrack(objectId);
    m.queueAddRemove("ObjectRemoved", objectId, type);
    return S_OK;
}

// A single release ends AI control for good, as nothing here lowers the count; further releases
// only raise it. Any connection may release any AI object.
HRESULT EmulatedSimulator::aiReleaseControl(HANDLE handle, uint32_t objectId, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] =
        m.accept(handle, SimCall{"SimConnect_AIReleaseControl", objectId, requestId, 0, {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end())
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
    else
        ++it->second.releaseCount;
    return S_OK;
}

// A plan must be set before aiReleaseControl: a released object gets the same exception as a
// missing plan file. The path is stored as given, without the extension.
HRESULT EmulatedSimulator::aiSetAircraftFlightPlan(HANDLE handle, uint32_t objectId, const char* path,
                                                   uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(
        handle, SimCall{"SimConnect_AISetAircraftFlightPlan", objectId, requestId, 0, gf_simText(path), 0, true});
    if (connection == nullptr) return E_FAIL;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end())
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
    else if (!lf_underAiControl(it->second) || !lf_flightPlanExists(gf_simText(path)))
        m.queueException(connection, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, packet, 2);
    else
        it->second.flightPlan = gf_simText(path);
    return S_OK;
}

}  // namespace qdr::platform
