// The SimConnect calls of the emulated simulator: linked into the program on Linux, the exports
// of its SimConnect.dll on Windows (platform/emulation/SimConnect.def).
#include "platform/simconnect.h"

#include "platform/emulation/sim_emulator_state.h"

// Every call reaches the emulated simulator of this process (of this library on Windows).
using qdr::platform::gf_emulatedSimulator;

// Only the handle slot and the client name go on to the emulator. The window, user event, event
// handle and configuration index are unnamed and dropped, so nothing passed in them can make a
// message arrive; a client gets its messages by calling SimConnect_CallDispatch.
HRESULT SimConnect_Open(HANDLE* phSimConnect, LPCSTR szName, HWND, DWORD, HANDLE, DWORD) {
    return gf_emulatedSimulator().open(phSimConnect, szName);
}

HRESULT SimConnect_Close(HANDLE hSimConnect) { return gf_emulatedSimulator().close(hSimConnect); }

// `pContext` goes along untouched beside the callback, so a client can pass its own object through
// and needs no global to find it again.
HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch, void* pContext) {
    return gf_emulatedSimulator().callDispatch(hSimConnect, pfcnDispatch, pContext);
}

// Each call adds one datum to the definition `DefineID`. The order of the calls matters to the
// client, because the data block of a reply is packed in definition order and is read back by
// offset.
HRESULT SimConnect_AddToDataDefinition(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                       const char* DatumName, const char* UnitsName, SIMCONNECT_DATATYPE DatumType,
                                       float fEpsilon, DWORD DatumID) {
    return gf_emulatedSimulator().addToDataDefinition(hSimConnect, DefineID, DatumName, UnitsName, DatumType, fEpsilon,
                                                DatumID);
}

// The flags, origin, interval and limit are dropped, so `Period` alone sets the rhythm: a request
// per second with an interval of 5 reaches the emulator exactly like one with an interval of 0.
HRESULT SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                          SIMCONNECT_DATA_DEFINITION_ID DefineID, SIMCONNECT_OBJECT_ID ObjectID,
                                          SIMCONNECT_PERIOD Period, SIMCONNECT_DATA_REQUEST_FLAG, DWORD, DWORD, DWORD) {
    return gf_emulatedSimulator().requestDataOnSimObject(hSimConnect, RequestID, DefineID, ObjectID, Period);
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                              SIMCONNECT_DATA_DEFINITION_ID DefineID, DWORD dwRadiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type) {
    return gf_emulatedSimulator().requestDataOnSimObjectType(hSimConnect, RequestID, DefineID, dwRadiusMeters, type);
}

// The set flags and the array count are dropped, and `cbUnitSize` is the only size passed on. A
// call with a count of 3 and a unit size of 16 hands over 16, so callers should send one unit per
// call.
HRESULT SimConnect_SetDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                      SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_DATA_SET_FLAG, DWORD,
                                      DWORD cbUnitSize, void* pDataSet) {
    return gf_emulatedSimulator().setDataOnSimObject(hSimConnect, DefineID, ObjectID, cbUnitSize, pDataSet);
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                          const char* SystemEventName) {
    return gf_emulatedSimulator().subscribeToSystemEvent(hSimConnect, EventID, SystemEventName);
}

// The mapping has to come before SimConnect_TransmitClientEvent uses the same `EventID`, since the
// transmit call carries only that number and no event name.
HRESULT SimConnect_MapClientEventToSimEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                            const char* EventName) {
    return gf_emulatedSimulator().mapClientEventToSimEvent(hSimConnect, EventID, EventName);
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                     SIMCONNECT_CLIENT_EVENT_ID EventID, BOOL bMaskable) {
    // BOOL is an integer, so the comparison with FALSE turns every nonzero value, 2 as well as
    // TRUE, into true.
    return gf_emulatedSimulator().addClientEventToNotificationGroup(hSimConnect, GroupID, EventID, bMaskable != FALSE);
}

// A lower number means a higher priority, with 1 as the highest.
HRESULT SimConnect_SetNotificationGroupPriority(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                DWORD uPriority) {
    return gf_emulatedSimulator().setNotificationGroupPriority(hSimConnect, GroupID, uPriority);
}

// `GroupID` and `Flags` belong together: a SimConnect flag can declare that the group argument
// holds a priority instead of a group id, so neither can be interpreted without the other.
HRESULT SimConnect_TransmitClientEvent(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                       SIMCONNECT_CLIENT_EVENT_ID EventID, DWORD dwData,
                                       SIMCONNECT_NOTIFICATION_GROUP_ID GroupID, SIMCONNECT_EVENT_FLAG Flags) {
    return gf_emulatedSimulator().transmitClientEvent(hSimConnect, ObjectID, EventID, dwData, GroupID, Flags);
}

// `RequestID` is the client's own number for matching the later reply, which brings the new
// object's id, to this call. The return value cannot carry that id.
HRESULT SimConnect_AICreateNonATCAircraft(HANDLE hSimConnect, const char* szContainerTitle, const char* szTailNumber,
                                          SIMCONNECT_DATA_INITPOSITION InitPos, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return gf_emulatedSimulator().aiCreateNonAtcAircraft(hSimConnect, szContainerTitle, szTailNumber, InitPos,
                                                         RequestID);
}

HRESULT SimConnect_AIRemoveObject(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                  SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return gf_emulatedSimulator().aiRemoveObject(hSimConnect, ObjectID, RequestID);
}

HRESULT SimConnect_AIReleaseControl(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                    SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return gf_emulatedSimulator().aiReleaseControl(hSimConnect, ObjectID, RequestID);
}

HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                           const char* szFlightPlanPath, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return gf_emulatedSimulator().aiSetAircraftFlightPlan(hSimConnect, ObjectID, szFlightPlanPath, RequestID);
}

// Read the id directly after the call it belongs to, because the next call sent replaces it. An
// exception message names the failed call by this number alone.
HRESULT SimConnect_GetLastSentPacketID(HANDLE hSimConnect, DWORD* pdwSendID) {
    return gf_emulatedSimulator().getLastSentPacketId(hSimConnect, pdwSendID);
}

#ifdef _WIN32
// The emulated simulator itself, which the program's sample world and the tests drive: found by
// name in the library (platform/emulation/sim_emulator_loaded_windows.cpp).
extern "C" qdr::platform::SimEmulator* HmorEmulatedSimulator() { return &qdr::platform::gf_emulatedSimulator(); }
#endif
