// The emulated simulator's objects: the user aircraft, AI objects created by the client or by
// others, their creation, removal, release from the simulator's AI and flight plans.
#include "platform/emulation/sim_emulator.h"

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

SimAircraftState* SimEmulator::Impl::aircraft(uint32_t objectId) {
    if (isUser(objectId)) return &user;
    const auto it = aiObjects.find(objectId);
    return it == aiObjects.end() ? nullptr : &it->second.state;
}

void SimEmulator::setUserAircraft(const SimAircraftState& state) {
    std::lock_guard lock(impl_->mutex);
    impl_->user = state;
}

SimAircraftState SimEmulator::userAircraft() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->user;
}

void SimEmulator::setUserObjectId(uint32_t objectId) {
    std::lock_guard lock(impl_->mutex);
    impl_->userObjectId = objectId;
}

uint32_t SimEmulator::userObjectIdInSim() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->userObjectId;
}

uint32_t SimEmulator::addForeignAircraft(const SimAircraftState& state) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimAiObject object;
    object.objectId = m.nextObjectId++;
    object.state = state;
    m.aiObjects.emplace(object.objectId, object);
    m.queueAddRemove("ObjectAdded", object.objectId);
    return object.objectId;
}

void SimEmulator::removeObject(uint32_t objectId) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->aiObjects.erase(objectId) == 0) return;
    impl_->forgetTrack(objectId);
    impl_->queueAddRemove("ObjectRemoved", objectId);
}

std::optional<SimAiObject> SimEmulator::aiObject(uint32_t objectId) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->aiObjects.find(objectId);
    if (it == impl_->aiObjects.end()) return std::nullopt;
    return it->second;
}

std::vector<uint32_t> SimEmulator::aiObjectIds() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<uint32_t> ids;
    for (const auto& [id, object] : impl_->aiObjects) ids.push_back(id);
    return ids;
}

void SimEmulator::setCreateOutcome(SimCreateOutcome outcome, int count) {
    std::lock_guard lock(impl_->mutex);
    for (int i = 0; i < count; ++i) impl_->createOutcomes.push_back(outcome);
}

// --- the calls

HRESULT SimEmulator::aiCreateNonAtcAircraft(HANDLE handle, const char* title, const char* tailNumber,
                                            const SIMCONNECT_DATA_INITPOSITION& position, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AICreateNonATCAircraft", 0, requestId, 0, gf_simText(title) + "|" + gf_simText(tailNumber), 0,
                 true};
    SimCreateOutcome outcome = SimCreateOutcome::created;
    if (m.usable(handle) != nullptr && !m.createOutcomes.empty()) {
        outcome = m.createOutcomes.front();
        m.createOutcomes.pop_front();
    }
    if (outcome == SimCreateOutcome::failAtOnce) return m.failed(std::move(call));
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    const uint32_t packet = call.packetId;
    m.record(std::move(call));
    if (outcome == SimCreateOutcome::failLater) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, packet, 0);
        return S_OK;
    }
    if (outcome == SimCreateOutcome::silent) return S_OK;
    SimAiObject object;
    object.objectId = m.nextObjectId++;
    object.createdByClient = true;
    auto& s = object.state;
    s.title = gf_simText(title);
    s.atcId = gf_simText(tailNumber);
    s.latitude = position.Latitude;
    s.longitude = position.Longitude;
    s.altitude = position.Altitude;
    s.pitch = position.Pitch * simRadiansPerDegree;
    s.bank = position.Bank * simRadiansPerDegree;
    s.heading = position.Heading * simRadiansPerDegree;
    s.onGround = position.OnGround != 0;
    s.airspeedTrue = position.Airspeed;
    s.groundAltitude = m.user.groundAltitude;
    // Created at the height of the ground (its CG within a foot of its static height), it stands
    // on the ground even when the flag says nothing.
    if (s.onGround)
        s.altAboveGround = 0.0;
    else
        gf_followGround(s);
    m.aiObjects.emplace(object.objectId, object);
    m.trackPosition(object.objectId, object.state);
    SIMCONNECT_RECV_ASSIGNED_OBJECT_ID assigned{};
    assigned.dwRequestID = requestId;
    assigned.dwObjectID = object.objectId;
    m.queue(connection, gf_simMessage(assigned, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID));
    m.queueAddRemove("ObjectAdded", object.objectId);
    return S_OK;
}

HRESULT SimEmulator::aiRemoveObject(HANDLE handle, uint32_t objectId, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_AIRemoveObject", objectId, requestId, 0, {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    if (m.aiObjects.erase(objectId) == 0) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
        return S_OK;
    }
    m.forgetTrack(objectId);
    m.queueAddRemove("ObjectRemoved", objectId);
    return S_OK;
}

HRESULT SimEmulator::aiReleaseControl(HANDLE handle, uint32_t objectId, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_AIReleaseControl", objectId, requestId, 0, {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end())
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
    else
        ++it->second.releaseCount;
    return S_OK;
}

HRESULT SimEmulator::aiSetAircraftFlightPlan(HANDLE handle, uint32_t objectId, const char* path,
                                             uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_AISetAircraftFlightPlan", objectId, requestId, 0, gf_simText(path), 0, true});
    if (connection == nullptr) return E_FAIL;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end())
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
    else if (gf_simText(path).empty())
        m.queueException(connection, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, packet, 2);
    else
        it->second.flightPlan = gf_simText(path);
    return S_OK;
}

}  // namespace qdr::platform
