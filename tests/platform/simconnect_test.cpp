// The SimConnect declarations carry the numbers and layouts that the simulator's documentation
// gives: these cross the connection as they are, and nothing else in the program would notice a
// wrong one, since the emulated simulator reads the same declarations. The calls' C names are
// checked where the library is loaded (on Windows, by name from a real DLL).
#include "platform/simconnect.h"

#include <gtest/gtest.h>

namespace {

// The members the program uses, by their place in the documented order of each enumeration.
static_assert(SIMCONNECT_RECV_ID_EXCEPTION == 1 && SIMCONNECT_RECV_ID_OPEN == 2 && SIMCONNECT_RECV_ID_QUIT == 3 &&
              SIMCONNECT_RECV_ID_EVENT == 4 && SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE == 5 &&
              SIMCONNECT_RECV_ID_EVENT_FILENAME == 6 && SIMCONNECT_RECV_ID_EVENT_FRAME == 7 &&
              SIMCONNECT_RECV_ID_SIMOBJECT_DATA == 8 && SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE == 9 &&
              SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID == 12 && SIMCONNECT_RECV_ID_CLIENT_DATA == 16 &&
              SIMCONNECT_RECV_ID_EVENT_EX1 == 27);
static_assert(SIMCONNECT_DATATYPE_INT64 == 2 && SIMCONNECT_DATATYPE_FLOAT64 == 4 &&
              SIMCONNECT_DATATYPE_STRING32 == 6 && SIMCONNECT_DATATYPE_STRINGV == 11);
static_assert(SIMCONNECT_EXCEPTION_ERROR == 1 && SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID == 3 &&
              SIMCONNECT_EXCEPTION_VERSION_MISMATCH == 5 && SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED == 7 &&
              SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS == 11 && SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE == 19 &&
              SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED == 22 && SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED == 23 &&
              SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE == 24 &&
              SIMCONNECT_EXCEPTION_ILLEGAL_OPERATION == 25 && SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS == 31 &&
              SIMCONNECT_EXCEPTION_OBJECT_CONTAINER == 34 && SIMCONNECT_EXCEPTION_OBJECT_SCHEDULE == 37 &&
              SIMCONNECT_EXCEPTION_SET_INPUT_EVENT_FAILED == 43 && SIMCONNECT_EXCEPTION_INTERNAL == 44);
static_assert(SIMCONNECT_PERIOD_NEVER == 0 && SIMCONNECT_PERIOD_ONCE == 1 && SIMCONNECT_PERIOD_SECOND == 4);
static_assert(SIMCONNECT_SIMOBJECT_TYPE_ALL == 1 && SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT == 2 &&
              SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER == 3);
static_assert(SIMCONNECT_OBJECT_ID_USER == 0 && SIMCONNECT_UNUSED == 0xFFFFFFFF &&
              SIMCONNECT_GROUP_PRIORITY_HIGHEST == 1);

// Each structure is as long as its documented members and packed to single bytes, as the SDK
// lays them out.
static_assert(sizeof(SIMCONNECT_RECV) == 12);
static_assert(sizeof(SIMCONNECT_RECV_EXCEPTION) == 24);
static_assert(sizeof(SIMCONNECT_RECV_OPEN) == 12 + 256 + 10 * 4);
static_assert(sizeof(SIMCONNECT_RECV_EVENT) == 24);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE) == 28);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FILENAME) == 24 + 260 + 4);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FRAME) == 32);
static_assert(sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) == 12 + 8 * 4);
static_assert(sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID) == 20);
static_assert(sizeof(SIMCONNECT_DATA_INITPOSITION) == 6 * 8 + 2 * 4);
static_assert(alignof(SIMCONNECT_RECV) == 1 && alignof(SIMCONNECT_RECV_SIMOBJECT_DATA) == 1 &&
              alignof(SIMCONNECT_DATA_INITPOSITION) == 1);

// The event name may be left out: the event is then the client's own.
static_assert(requires { SimConnect_MapClientEventToSimEvent(HANDLE{}, SIMCONNECT_CLIENT_EVENT_ID{}); });

// The data block of a reply begins at dwData, the eighth double word after the head.
TEST(SimConnectDeclarations, DataBlockBeginsAtDwData) { EXPECT_EQ(qdr::platform::gf_simObjectDataOffset(), 40u); }

}  // namespace
