#include "platform/emulation/simconnect.h"

#include "platform/emulation/sim_emulator.h"

// Every call reaches the emulated simulator of this process.
namespace qdr::platform {

SimResult SimConnect_Open(SimHandle* handle, const char* name, void*, uint32_t, void*, uint32_t) {
    return gf_simEmulator().open(handle, name);
}

SimResult SimConnect_Close(SimHandle handle) { return gf_simEmulator().close(handle); }

SimResult SimConnect_CallDispatch(SimHandle handle, SimDispatchProc proc, void* context) {
    return gf_simEmulator().callDispatch(handle, proc, context);
}

SimResult SimConnect_AddToDataDefinition(SimHandle handle, uint32_t defineId, const char* datumName,
                                         const char* unitsName, SimDatumType datumType, float epsilon,
                                         uint32_t datumId) {
    return gf_simEmulator().addToDataDefinition(handle, defineId, datumName, unitsName, datumType, epsilon, datumId);
}

SimResult SimConnect_RequestDataOnSimObject(SimHandle handle, uint32_t requestId, uint32_t defineId,
                                            uint32_t objectId, SimPeriod period, uint32_t, uint32_t, uint32_t,
                                            uint32_t) {
    return gf_simEmulator().requestDataOnSimObject(handle, requestId, defineId, objectId, period);
}

SimResult SimConnect_RequestDataOnSimObjectType(SimHandle handle, uint32_t requestId, uint32_t defineId,
                                                uint32_t radiusMeters, uint32_t objectType) {
    return gf_simEmulator().requestDataOnSimObjectType(handle, requestId, defineId, radiusMeters, objectType);
}

SimResult SimConnect_SetDataOnSimObject(SimHandle handle, uint32_t defineId, uint32_t objectId, uint32_t,
                                        uint32_t, uint32_t unitSize, const void* data) {
    return gf_simEmulator().setDataOnSimObject(handle, defineId, objectId, unitSize, data);
}

SimResult SimConnect_SubscribeToSystemEvent(SimHandle handle, uint32_t eventId, const char* systemEventName) {
    return gf_simEmulator().subscribeToSystemEvent(handle, eventId, systemEventName);
}

SimResult SimConnect_MapClientEventToSimEvent(SimHandle handle, uint32_t eventId, const char* simEventName) {
    return gf_simEmulator().mapClientEventToSimEvent(handle, eventId, simEventName);
}

SimResult SimConnect_AddClientEventToNotificationGroup(SimHandle handle, uint32_t groupId, uint32_t eventId,
                                                       bool maskable) {
    return gf_simEmulator().addClientEventToNotificationGroup(handle, groupId, eventId, maskable);
}

SimResult SimConnect_SetNotificationGroupPriority(SimHandle handle, uint32_t groupId, uint32_t priority) {
    return gf_simEmulator().setNotificationGroupPriority(handle, groupId, priority);
}

SimResult SimConnect_TransmitClientEvent(SimHandle handle, uint32_t objectId, uint32_t eventId, uint32_t data,
                                         uint32_t groupId, uint32_t) {
    return gf_simEmulator().transmitClientEvent(handle, objectId, eventId, data, groupId);
}

SimResult SimConnect_AICreateNonATCAircraft(SimHandle handle, const char* containerTitle, const char* tailNumber,
                                            const SimInitPosition& position, uint32_t requestId) {
    return gf_simEmulator().aiCreateNonAtcAircraft(handle, containerTitle, tailNumber, position, requestId);
}

SimResult SimConnect_AIRemoveObject(SimHandle handle, uint32_t objectId, uint32_t requestId) {
    return gf_simEmulator().aiRemoveObject(handle, objectId, requestId);
}

SimResult SimConnect_AIReleaseControl(SimHandle handle, uint32_t objectId, uint32_t requestId) {
    return gf_simEmulator().aiReleaseControl(handle, objectId, requestId);
}

SimResult SimConnect_AISetAircraftFlightPlan(SimHandle handle, uint32_t objectId, const char* flightPlanPath,
                                             uint32_t requestId) {
    return gf_simEmulator().aiSetAircraftFlightPlan(handle, objectId, flightPlanPath, requestId);
}

SimResult SimConnect_GetLastSentPacketID(SimHandle handle, uint32_t* packetId) {
    return gf_simEmulator().getLastSentPacketId(handle, packetId);
}

}  // namespace qdr::platform
