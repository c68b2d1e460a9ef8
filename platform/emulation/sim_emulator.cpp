#include "platform/emulation/sim_emulator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <span>

#include "platform/emulation/sim_track_file.h"
#include "platform/simconnect.h"

namespace qdr::platform {

namespace {

// An INT64 row of a value beyond the 64-bit range packs as the nearest end of it (NaN as 0).
int64_t lf_saturatedInt64(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

using Clock = std::chrono::steady_clock;

constexpr double earthRadiusNm = 3437.746770784939;
constexpr double metresPerNm = 1852.0;
constexpr double radiansPerDegree = 0.017453292519943295;

std::string lf_upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string lf_text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// --- units: a value converts only within its family (angle, length, speed, ratio, plain)

enum class UnitFamily { plain, angle, length, speed, ratio };

struct UnitInfo {
    UnitFamily family;
    double perBase;  // how many of this unit make one base unit (radian, foot, knot, fraction)
};

std::optional<UnitInfo> lf_unitInfo(std::string_view units) {
    static const std::map<std::string, UnitInfo, std::less<>> table = {
        {"", {UnitFamily::plain, 1.0}},
        {"NONE", {UnitFamily::plain, 1.0}},
        {"BOOL", {UnitFamily::plain, 1.0}},
        {"NUMBER", {UnitFamily::plain, 1.0}},
        {"SECOND", {UnitFamily::plain, 1.0}},
        {"SECONDS", {UnitFamily::plain, 1.0}},
        {"MASK", {UnitFamily::plain, 1.0}},
        {"RADIAN", {UnitFamily::angle, 1.0}},
        {"RADIANS", {UnitFamily::angle, 1.0}},
        {"DEGREE", {UnitFamily::angle, 57.29577951308232}},
        {"DEGREES", {UnitFamily::angle, 57.29577951308232}},
        {"FOOT", {UnitFamily::length, 1.0}},
        {"FEET", {UnitFamily::length, 1.0}},
        {"METER", {UnitFamily::length, 0.3048}},
        {"METERS", {UnitFamily::length, 0.3048}},
        {"KNOT", {UnitFamily::speed, 1.0}},
        {"KNOTS", {UnitFamily::speed, 1.0}},
        {"FEET PER SECOND", {UnitFamily::speed, 1.6878098571011957}},
        {"METERS PER SECOND", {UnitFamily::speed, 0.5144444444444445}},
        {"PERCENT", {UnitFamily::ratio, 100.0}},
        {"PERCENT OVER 100", {UnitFamily::ratio, 1.0}},
    };
    const auto it = table.find(lf_upper(units));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// --- simulation variables the emulator knows, in their native units

struct Datum {
    bool isText = false;
    double number = 0.0;
    std::string text;
};

Datum lf_number(double value) { return Datum{false, value, {}}; }
Datum lf_textDatum(const std::string& value) { return Datum{true, 0.0, value}; }

struct SimVar {
    std::string_view name;   // upper case
    std::string_view units;  // native units
    Datum (*get)(const SimAircraftState&, const SimZuluClock&);
    void (*set)(SimAircraftState&, double);  // null: read only
};

const std::vector<SimVar>& lf_simVars() {
    using A = SimAircraftState;
    using C = SimZuluClock;
    static const std::vector<SimVar> vars = {
        {"TITLE", "", [](const A& a, const C&) { return lf_textDatum(a.title); }, nullptr},
        {"ATC MODEL", "", [](const A& a, const C&) { return lf_textDatum(a.atcModel); }, nullptr},
        {"ATC ID", "", [](const A& a, const C&) { return lf_textDatum(a.atcId); }, nullptr},
        {"SIM ON GROUND", "BOOL", [](const A& a, const C&) { return lf_number(a.onGround ? 1.0 : 0.0); },
         [](A& a, double v) { a.onGround = v != 0.0; }},
        {"PLANE LATITUDE", "DEGREES", [](const A& a, const C&) { return lf_number(a.latitude); },
         [](A& a, double v) { a.latitude = v; }},
        {"PLANE LONGITUDE", "DEGREES", [](const A& a, const C&) { return lf_number(a.longitude); },
         [](A& a, double v) { a.longitude = v; }},
        {"PLANE PITCH DEGREES", "RADIANS", [](const A& a, const C&) { return lf_number(a.pitch); },
         [](A& a, double v) { a.pitch = v; }},
        {"PLANE BANK DEGREES", "RADIANS", [](const A& a, const C&) { return lf_number(a.bank); },
         [](A& a, double v) { a.bank = v; }},
        {"PLANE HEADING DEGREES TRUE", "RADIANS", [](const A& a, const C&) { return lf_number(a.heading); },
         [](A& a, double v) { a.heading = v; }},
        {"PLANE ALTITUDE", "FEET", [](const A& a, const C&) { return lf_number(a.altitude); },
         [](A& a, double v) { a.altitude = v; }},
        {"PLANE ALT ABOVE GROUND", "FEET", [](const A& a, const C&) { return lf_number(a.altAboveGround); },
         [](A& a, double v) { a.altAboveGround = v; }},
        {"GROUND ALTITUDE", "FEET", [](const A& a, const C&) { return lf_number(a.groundAltitude); }, nullptr},
        {"GROUND VELOCITY", "KNOTS", [](const A& a, const C&) { return lf_number(a.groundVelocity); },
         [](A& a, double v) { a.groundVelocity = v; }},
        {"VERTICAL SPEED", "FEET PER SECOND", [](const A& a, const C&) { return lf_number(a.verticalSpeed); },
         [](A& a, double v) { a.verticalSpeed = v; }},
        {"AIRSPEED TRUE", "KNOTS", [](const A& a, const C&) { return lf_number(a.airspeedTrue); },
         [](A& a, double v) { a.airspeedTrue = v; }},
        {"ZULU TIME", "SECONDS", [](const A&, const C& c) { return lf_number(static_cast<double>(c.zuluTime)); },
         nullptr},
        {"ZULU DAY OF YEAR", "NUMBER",
         [](const A&, const C& c) { return lf_number(static_cast<double>(c.dayOfYear)); }, nullptr},
        {"ZULU YEAR", "NUMBER", [](const A&, const C& c) { return lf_number(static_cast<double>(c.year)); }, nullptr},
        {"LIGHT STATES", "MASK", [](const A& a, const C&) { return lf_number(static_cast<double>(a.lightStates)); },
         [](A& a, double v) { a.lightStates = static_cast<int64_t>(v); }},
        {"STATIC CG TO GROUND", "FEET", [](const A& a, const C&) { return lf_number(a.staticCgToGround); }, nullptr},
        {"STATIC PITCH", "RADIANS", [](const A& a, const C&) { return lf_number(a.staticPitch); }, nullptr},
        {"SPOILERS HANDLE POSITION", "PERCENT", [](const A& a, const C&) { return lf_number(a.spoilersHandle); },
         [](A& a, double v) { a.spoilersHandle = v; }},
        {"GENERAL ENG THROTTLE LEVER POSITION:1", "PERCENT",
         [](const A& a, const C&) { return lf_number(a.throttle1); }, [](A& a, double v) { a.throttle1 = v; }},
        {"GENERAL ENG THROTTLE LEVER POSITION:2", "PERCENT",
         [](const A& a, const C&) { return lf_number(a.throttle2); }, [](A& a, double v) { a.throttle2 = v; }},
    };
    return vars;
}

const SimVar* lf_findVar(std::string_view name) {
    const std::string key = lf_upper(name);
    for (const auto& var : lf_simVars())
        if (var.name == key) return &var;
    return nullptr;
}

// A definition row with its variable looked up and its conversion worked out once.
struct ResolvedRow {
    SIMCONNECT_DATATYPE datumType = SIMCONNECT_DATATYPE_FLOAT64;
    const SimVar* var = nullptr;      // null: unknown to the emulator
    std::optional<double> toRow;      // native units to row units; nothing when they do not convert
    std::optional<double> toNative;   // the way back
};

std::optional<double> lf_ratio(std::string_view from, std::string_view to) {
    const auto fromInfo = lf_unitInfo(from);
    const auto toInfo = lf_unitInfo(to);
    if (!fromInfo || !toInfo || fromInfo->family != toInfo->family) return std::nullopt;
    return fromInfo->perBase == toInfo->perBase ? 1.0 : toInfo->perBase / fromInfo->perBase;
}

ResolvedRow lf_resolve(const SimDefinitionRow& row) {
    ResolvedRow resolved;
    resolved.datumType = row.datumType;
    resolved.var = lf_findVar(row.datumName);
    if (resolved.var != nullptr) {
        resolved.toRow = lf_ratio(resolved.var->units, row.unitsName);
        resolved.toNative = lf_ratio(row.unitsName, resolved.var->units);
    }
    return resolved;
}

// The bytes a row of this datum type takes in a block: 0 for a text of variable length,
// nothing for a type that is not one of the documented ones.
std::optional<std::size_t> lf_fixedSize(SIMCONNECT_DATATYPE type) {
    switch (type) {
        case SIMCONNECT_DATATYPE_INT32:
        case SIMCONNECT_DATATYPE_FLOAT32:
            return 4;
        case SIMCONNECT_DATATYPE_INT64:
        case SIMCONNECT_DATATYPE_FLOAT64:
        case SIMCONNECT_DATATYPE_STRING8:
            return 8;
        case SIMCONNECT_DATATYPE_STRING32:
            return 32;
        case SIMCONNECT_DATATYPE_STRING64:
            return 64;
        case SIMCONNECT_DATATYPE_STRING128:
            return 128;
        case SIMCONNECT_DATATYPE_STRING256:
            return 256;
        case SIMCONNECT_DATATYPE_STRING260:
            return 260;
        case SIMCONNECT_DATATYPE_STRINGV:
            return 0;
        case SIMCONNECT_DATATYPE_INVALID:
            break;
    }
    return std::nullopt;
}

bool lf_isText(SIMCONNECT_DATATYPE type) { return type >= SIMCONNECT_DATATYPE_STRING8; }

// The size of a block of this definition; nothing when it holds a text of variable length.
std::optional<std::size_t> lf_blockSize(const std::vector<ResolvedRow>& rows) {
    std::size_t size = 0;
    for (const auto& row : rows) {
        const auto rowSize = lf_fixedSize(row.datumType);
        if (!rowSize || *rowSize == 0) return std::nullopt;
        size += *rowSize;
    }
    return size;
}

template <typename T>
void lf_appendBytes(std::vector<std::byte>& out, const T& value) {
    const auto* p = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// One row of a block, taken from the aircraft's state in the row's units and datum type, as
// the simulator packs it. An unknown variable or units that do not convert give zero: a wrong
// row shows as wrong data.
void lf_packRow(std::vector<std::byte>& out, const ResolvedRow& row, const SimAircraftState& aircraft,
                const SimZuluClock& clock) {
    Datum datum;
    if (row.var != nullptr) {
        datum = row.var->get(aircraft, clock);
        if (!datum.isText) datum.number = row.toRow ? datum.number * *row.toRow : 0.0;
    }
    if (!datum.isText && lf_isText(row.datumType)) datum.text = std::to_string(datum.number);
    const double number = datum.isText ? 0.0 : datum.number;
    switch (row.datumType) {
        case SIMCONNECT_DATATYPE_INT32:
            lf_appendBytes(out, static_cast<int32_t>(std::clamp<int64_t>(lf_saturatedInt64(number),
                                                                       std::numeric_limits<int32_t>::min(),
                                                                       std::numeric_limits<int32_t>::max())));
            return;
        case SIMCONNECT_DATATYPE_INT64:
            lf_appendBytes(out, lf_saturatedInt64(number));
            return;
        case SIMCONNECT_DATATYPE_FLOAT32:
            lf_appendBytes(out, static_cast<float>(number));
            return;
        case SIMCONNECT_DATATYPE_FLOAT64:
            lf_appendBytes(out, number);
            return;
        case SIMCONNECT_DATATYPE_STRINGV: {
            const auto* p = reinterpret_cast<const std::byte*>(datum.text.c_str());
            out.insert(out.end(), p, p + datum.text.size() + 1);
            return;
        }
        default:
            break;
    }
    // A fixed text field; a text as long as the field or longer fills it without a terminating NUL.
    const std::size_t size = lf_fixedSize(row.datumType).value_or(0);
    const std::size_t start = out.size();
    out.resize(start + size);
    std::memcpy(out.data() + start, datum.text.data(), std::min(datum.text.size(), size));
}

// One numeric row read from a block.
double lf_numberAt(SIMCONNECT_DATATYPE type, const std::byte* at) {
    switch (type) {
        case SIMCONNECT_DATATYPE_INT32: {
            int32_t value = 0;
            std::memcpy(&value, at, sizeof(value));
            return value;
        }
        case SIMCONNECT_DATATYPE_INT64: {
            int64_t value = 0;
            std::memcpy(&value, at, sizeof(value));
            return static_cast<double>(value);
        }
        case SIMCONNECT_DATATYPE_FLOAT32: {
            float value = 0.0F;
            std::memcpy(&value, at, sizeof(value));
            return value;
        }
        default: {
            double value = 0.0;
            std::memcpy(&value, at, sizeof(value));
            return value;
        }
    }
}

// Writes the numeric rows of a block into the aircraft's state; returns them in row order.
std::vector<double> lf_unpackBlock(const std::vector<ResolvedRow>& rows, std::span<const std::byte> block,
                                   SimAircraftState& aircraft) {
    std::vector<double> values;
    std::size_t offset = 0;
    for (const auto& row : rows) {
        const std::size_t size = lf_fixedSize(row.datumType).value_or(0);
        if (size == 0 || offset + size > block.size()) break;
        const std::byte* at = block.data() + offset;
        offset += size;
        if (lf_isText(row.datumType)) continue;
        const double value = lf_numberAt(row.datumType, at);
        values.push_back(value);
        if (row.var != nullptr && row.var->set != nullptr && row.toNative) row.var->set(aircraft, value * *row.toNative);
    }
    return values;
}

bool lf_writes(const std::vector<ResolvedRow>& rows, std::string_view name) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const ResolvedRow& row) { return row.var != nullptr && row.var->name == name; });
}
bool lf_writesAltitude(const std::vector<ResolvedRow>& rows) { return lf_writes(rows, "PLANE ALTITUDE"); }
bool lf_writesPosition(const std::vector<ResolvedRow>& rows) { return lf_writes(rows, "PLANE LATITUDE"); }

// An AI object moved by the client: its height above the ground follows its altitude, and it
// is on the ground once its centre of gravity is within a foot of its static height.
void lf_followGround(SimAircraftState& aircraft) {
    const double height = aircraft.altitude - aircraft.groundAltitude;
    aircraft.altAboveGround = std::max(0.0, height);
    aircraft.onGround = height <= aircraft.staticCgToGround + 1.0;
}

// A message: the first `fixedSize` bytes of the fixed part with its head filled in, then the tail.
template <typename T>
std::vector<std::byte> lf_message(const T& fixed, DWORD id, std::span<const std::byte> tail = {},
                                  std::size_t fixedSize = sizeof(T)) {
    std::vector<std::byte> bytes(fixedSize + tail.size());
    std::memcpy(bytes.data(), static_cast<const void*>(&fixed), fixedSize);
    const SIMCONNECT_RECV head{static_cast<DWORD>(bytes.size()), 1, id};
    std::memcpy(bytes.data(), &head, sizeof(head));
    if (!tail.empty()) std::memcpy(bytes.data() + fixedSize, tail.data(), tail.size());
    return bytes;
}

double lf_distanceMetres(const SimAircraftState& a, const SimAircraftState& b) {
    const double lat1 = a.latitude * radiansPerDegree;
    const double lat2 = b.latitude * radiansPerDegree;
    const double dLat = lat2 - lat1;
    const double dLon = (b.longitude - a.longitude) * radiansPerDegree;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * earthRadiusNm * std::asin(std::min(1.0, std::sqrt(h))) * metresPerNm;
}

bool lf_sameName(std::string_view a, std::string_view b) { return lf_upper(a) == lf_upper(b); }

}  // namespace

// One client connection: its inbox and everything the client registered on it.
struct SimConnection {
    struct Periodic {
        uint32_t requestId = 0;
        uint32_t defineId = 0;
        uint32_t objectId = 0;
    };
    bool open = true;
    bool quitSent = false;
    uint32_t lastPacketId = 0;
    std::deque<std::vector<std::byte>> inbox;
    std::vector<SimNamedId> subscriptions;
    std::vector<SimNamedId> mappedEvents;
    std::vector<SimGroupMember> groupMembers;
    std::map<uint32_t, uint32_t> groupPriorities;
    std::map<uint32_t, std::vector<SimDefinitionRow>> definitions;
    std::map<uint32_t, std::vector<ResolvedRow>> resolved;  // the same rows, resolved once
    std::vector<Periodic> periodic;
};

struct SimEmulator::Impl {
    mutable std::mutex mutex;
    std::condition_variable deliveredSignal;

    bool accepting = false;
    std::string applicationName = "KittyHawk";
    std::array<uint32_t, 4> version{11, 0, 0, 0};
    bool running = false;

    std::vector<std::unique_ptr<SimConnection>> connections;  // kept alive: stale handles stay comparable
    SimConnection* current = nullptr;

    SimAircraftState user;
    uint32_t userObjectId = 1;
    SimZuluClock clock;
    std::map<uint32_t, SimAiObject> aiObjects;
    uint32_t nextObjectId = 101;

    std::deque<SimCreateOutcome> createOutcomes;
    std::map<std::string, int, std::less<>> failingCalls;

    std::deque<SimCall> calls;
    std::size_t recordLimit = 0;
    std::size_t keptDataSets = defaultKeptDataSets;
    std::vector<SimReceivedEvent> userEvents;
    int openAttempts = 0;
    int closeCount = 0;

    bool holding = false;
    int held = 0;
    bool realTime = false;
    double frameRate = 30.0;
    Clock::time_point lastFrame;
    Clock::time_point lastSecond;

    int delivering = 0;
    std::map<uint32_t, uint64_t> deliveredCounts;

    std::unique_ptr<SimTrackFile> track;

    // --- helpers, all called with the mutex held

    SimConnection* usable(HANDLE handle) {
        auto* connection = static_cast<SimConnection*>(handle);
        if (connection == nullptr || connection != current || !connection->open || connection->quitSent) return nullptr;
        return connection;
    }

    bool takeFailure(std::string_view function) {
        const auto it = failingCalls.find(function);
        if (it == failingCalls.end() || it->second == 0) return false;
        --it->second;
        return true;
    }

    void record(SimCall call) {
        calls.push_back(std::move(call));
        if (recordLimit > 0)
            while (calls.size() > recordLimit) calls.pop_front();
    }

    HRESULT failed(SimCall call) {
        call.succeeded = false;
        record(std::move(call));
        return E_FAIL;
    }

    // Checks the handle and the failures a test asked for; on success gives the call its packet.
    SimConnection* begin(HANDLE handle, SimCall& call) {
        SimConnection* connection = usable(handle);
        if (connection == nullptr || takeFailure(call.function)) return nullptr;
        call.packetId = ++connection->lastPacketId;
        return connection;
    }

    struct Accepted {
        SimConnection* connection = nullptr;
        uint32_t packet = 0;
    };
    // begin() and the record of the call in one step: a refused call is recorded as failed and
    // gives no connection; an accepted one gives its connection and packet id.
    Accepted accept(HANDLE handle, SimCall call) {
        SimConnection* connection = begin(handle, call);
        if (connection == nullptr) {
            failed(std::move(call));
            return {};
        }
        const uint32_t packet = call.packetId;
        record(std::move(call));
        return {connection, packet};
    }

    HRESULT done(SimCall call) {
        record(std::move(call));
        return S_OK;
    }

    void queue(SimConnection* connection, std::vector<std::byte> message) {
        if (connection != nullptr && connection->open) connection->inbox.push_back(std::move(message));
    }

    std::optional<uint32_t> subscriptionOf(const SimConnection* connection, std::string_view systemEvent) const {
        if (connection == nullptr) return std::nullopt;
        for (const auto& s : connection->subscriptions)
            if (lf_sameName(s.name, systemEvent)) return s.id;
        return std::nullopt;
    }

    void queueEvent(std::string_view systemEvent, uint32_t data) {
        const auto eventId = subscriptionOf(current, systemEvent);
        if (!eventId) return;
        SIMCONNECT_RECV_EVENT event{};
        event.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
        event.uEventID = *eventId;
        event.dwData = data;
        queue(current, lf_message(event, SIMCONNECT_RECV_ID_EVENT));
    }

    void queueAddRemove(std::string_view systemEvent, uint32_t objectId) {
        const auto eventId = subscriptionOf(current, systemEvent);
        if (!eventId) return;
        SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE message{};
        message.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
        message.uEventID = *eventId;
        message.dwData = objectId;
        message.eObjType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
        queue(current, lf_message(message, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE));
    }

    void queueFrame() {
        const auto eventId = subscriptionOf(current, "Frame");
        if (!eventId) return;
        SIMCONNECT_RECV_EVENT_FRAME frame{};
        frame.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
        frame.uEventID = *eventId;
        frame.fFrameRate = static_cast<float>(frameRate);
        frame.fSimSpeed = 1.0F;
        queue(current, lf_message(frame, SIMCONNECT_RECV_ID_EVENT_FRAME));
    }

    void queueException(SimConnection* connection, uint32_t exception, uint32_t sendId, uint32_t index) {
        SIMCONNECT_RECV_EXCEPTION message{};
        message.dwException = exception;
        message.dwSendID = sendId;
        message.dwIndex = index;
        queue(connection, lf_message(message, SIMCONNECT_RECV_ID_EXCEPTION));
    }

    void framesDue(int count) {
        for (int i = 0; i < count; ++i) {
            if (holding)
                ++held;
            else
                queueFrame();
        }
    }

    bool isUser(uint32_t objectId) const { return objectId == SIMCONNECT_OBJECT_ID_USER || objectId == userObjectId; }

    // The aircraft an object id names: the user aircraft or an AI object.
    SimAircraftState* aircraft(uint32_t objectId) {
        if (isUser(objectId)) return &user;
        const auto it = aiObjects.find(objectId);
        return it == aiObjects.end() ? nullptr : &it->second.state;
    }

    void queueData(SimConnection* connection, SIMCONNECT_RECV_ID messageId, uint32_t requestId, uint32_t defineId,
                   uint32_t objectId, uint32_t entry, uint32_t outOf) {
        const auto definition = connection->resolved.find(defineId);
        const SimAircraftState* state = aircraft(objectId);
        if (definition == connection->resolved.end() || state == nullptr) return;
        std::vector<std::byte> block;
        for (const auto& row : definition->second) lf_packRow(block, row, *state, clock);
        // The block starts at dwData, as the simulator sends it.
        SIMCONNECT_RECV_SIMOBJECT_DATA data{};
        data.dwRequestID = requestId;
        data.dwObjectID = isUser(objectId) ? userObjectId : objectId;
        data.dwDefineID = defineId;
        data.dwentrynumber = entry;
        data.dwoutof = outOf;
        data.dwDefineCount = 1;
        queue(connection, lf_message(data, messageId, block, gf_simObjectDataOffset()));
    }

    void secondsDue(int count) {
        for (int i = 0; i < count; ++i) {
            if (++clock.zuluTime >= 86400) {
                clock.zuluTime = 0;
                ++clock.dayOfYear;
            }
            if (current == nullptr || current->quitSent) continue;
            for (const auto& p : current->periodic)
                queueData(current, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, p.requestId, p.defineId, p.objectId, 1, 1);
        }
    }

    void realTimeDue() {
        if (!realTime) return;
        const auto now = Clock::now();
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frameRate));
        if (now - lastFrame > std::chrono::seconds(1)) lastFrame = now - period;
        for (int made = 0; now - lastFrame >= period && made < 4; ++made) {
            lastFrame += period;
            framesDue(1);
        }
        while (now - lastSecond >= std::chrono::seconds(1)) {
            lastSecond += std::chrono::seconds(1);
            secondsDue(1);
        }
    }

    void trackPosition(uint32_t objectId, const SimAircraftState& state) {
        if (!track) return;
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        track->write(objectId, state, now);
    }

    void forgetTrack(uint32_t objectId) {
        if (track) track->forget(objectId);
    }

    bool allDelivered() const { return delivering == 0 && (current == nullptr || current->inbox.empty()); }
};

SimEmulator::SimEmulator() : impl_(std::make_unique<Impl>()) {}
SimEmulator::~SimEmulator() = default;

void SimEmulator::reset() {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    for (auto& connection : m.connections) connection->open = false;
    m.current = nullptr;
    m.accepting = false;
    m.applicationName = "KittyHawk";
    m.version = {11, 0, 0, 0};
    m.running = false;
    m.user = SimAircraftState{};
    m.userObjectId = 1;
    m.clock = SimZuluClock{};
    m.aiObjects.clear();
    m.nextObjectId = 101;
    m.createOutcomes.clear();
    m.failingCalls.clear();
    m.calls.clear();
    m.recordLimit = 0;
    m.keptDataSets = defaultKeptDataSets;
    m.userEvents.clear();
    m.openAttempts = 0;
    m.closeCount = 0;
    m.holding = false;
    m.held = 0;
    m.realTime = false;
    m.deliveredCounts.clear();
    m.track.reset();
    m.deliveredSignal.notify_all();
}

void SimEmulator::setAcceptingConnections(bool accepting) {
    std::lock_guard lock(impl_->mutex);
    impl_->accepting = accepting;
}

void SimEmulator::setIdentity(std::string applicationName, uint32_t versionMajor, uint32_t versionMinor,
                              uint32_t buildMajor, uint32_t buildMinor) {
    std::lock_guard lock(impl_->mutex);
    impl_->applicationName = std::move(applicationName);
    impl_->version = {versionMajor, versionMinor, buildMajor, buildMinor};
}

void SimEmulator::setRunning(bool running) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running == running) return;
    impl_->running = running;
    impl_->queueEvent("Sim", running ? 1 : 0);
}

void SimEmulator::loadFlight(std::string_view fileName) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto eventId = m.subscriptionOf(m.current, "FlightLoaded");
    if (!eventId) return;
    SIMCONNECT_RECV_EVENT_FILENAME message{};
    message.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
    message.uEventID = *eventId;
    const std::size_t length = std::min(fileName.size(), sizeof(message.szFileName) - 1);
    std::memcpy(message.szFileName, fileName.data(), length);
    m.queue(m.current, lf_message(message, SIMCONNECT_RECV_ID_EVENT_FILENAME));
}

void SimEmulator::quit() {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    m.accepting = false;
    m.running = false;
    if (m.current == nullptr || m.current->quitSent) return;
    m.queue(m.current, lf_message(SIMCONNECT_RECV_QUIT{}, SIMCONNECT_RECV_ID_QUIT));
    m.current->quitSent = true;
}

void SimEmulator::advanceFrames(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->framesDue(count);
}

void SimEmulator::advanceSeconds(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->secondsDue(count);
}

void SimEmulator::holdFrames(bool hold) {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = hold;
}

void SimEmulator::releaseHeldFrames(int count) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const int released = std::min(count, m.held);
    m.held -= released;
    for (int i = 0; i < released; ++i) m.queueFrame();
}

int SimEmulator::heldFrames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

void SimEmulator::setRealTime(bool on, double frameRate) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    m.realTime = on;
    m.frameRate = frameRate > 0.0 ? frameRate : 30.0;
    m.lastFrame = m.lastSecond = Clock::now();
}

void SimEmulator::sendException(uint32_t exception, uint32_t sendId, uint32_t index) {
    std::lock_guard lock(impl_->mutex);
    impl_->queueException(impl_->current, exception, sendId, index);
}

void SimEmulator::sendBareMessage(uint32_t id) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue(impl_->current, lf_message(SIMCONNECT_RECV{}, id));
}

void SimEmulator::sendRawMessage(std::vector<std::byte> bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue(impl_->current, std::move(bytes));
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

void SimEmulator::setZuluClock(const SimZuluClock& clock) {
    std::lock_guard lock(impl_->mutex);
    impl_->clock = clock;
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

void SimEmulator::failNextCalls(std::string_view function, int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->failingCalls[std::string(function)] += count;
}

bool SimEmulator::connected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current != nullptr && impl_->current->open;
}

int SimEmulator::openAttempts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->openAttempts;
}

int SimEmulator::closeCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closeCount;
}

bool SimEmulator::startTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval) {
    auto track = std::make_unique<SimTrackFile>(path, minInterval);
    if (!track->good()) return false;
    std::lock_guard lock(impl_->mutex);
    impl_->track = std::move(track);
    return true;
}

void SimEmulator::stopTrackFile() {
    std::lock_guard lock(impl_->mutex);
    impl_->track.reset();
}

std::vector<SimCall> SimEmulator::calls() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->calls.begin(), impl_->calls.end()};
}

std::vector<SimCall> SimEmulator::callsOf(std::string_view function) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<SimCall> out;
    for (const auto& call : impl_->calls)
        if (call.function == function) out.push_back(call);
    return out;
}

void SimEmulator::clearCalls() {
    std::lock_guard lock(impl_->mutex);
    impl_->calls.clear();
    impl_->userEvents.clear();
}

void SimEmulator::setRecordLimit(std::size_t limit) {
    std::lock_guard lock(impl_->mutex);
    impl_->recordLimit = limit;
}

void SimEmulator::setKeptDataSets(std::size_t count) {
    std::lock_guard lock(impl_->mutex);
    impl_->keptDataSets = count;
}

std::vector<SimNamedId> SimEmulator::subscriptions() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->subscriptions : std::vector<SimNamedId>{};
}

std::vector<SimNamedId> SimEmulator::mappedEvents() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->mappedEvents : std::vector<SimNamedId>{};
}

std::vector<SimGroupMember> SimEmulator::groupMembers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->groupMembers : std::vector<SimGroupMember>{};
}

std::optional<uint32_t> SimEmulator::groupPriority(uint32_t groupId) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->current == nullptr) return std::nullopt;
    const auto it = impl_->current->groupPriorities.find(groupId);
    if (it == impl_->current->groupPriorities.end()) return std::nullopt;
    return it->second;
}

std::vector<SimDefinitionRow> SimEmulator::definition(uint32_t defineId) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->current == nullptr) return {};
    const auto it = impl_->current->definitions.find(defineId);
    return it == impl_->current->definitions.end() ? std::vector<SimDefinitionRow>{} : it->second;
}

std::vector<uint32_t> SimEmulator::definitionIds() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<uint32_t> ids;
    if (impl_->current != nullptr)
        for (const auto& [id, rows] : impl_->current->definitions) ids.push_back(id);
    return ids;
}

std::vector<SimReceivedEvent> SimEmulator::userEvents() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->userEvents;
}

std::size_t SimEmulator::pendingMessages() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->inbox.size() : 0;
}

uint64_t SimEmulator::deliveredCount(uint32_t messageId) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->deliveredCounts.find(messageId);
    return it == impl_->deliveredCounts.end() ? 0 : it->second;
}

bool SimEmulator::waitUntilDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->deliveredSignal.wait_for(lock, timeout, [this] { return impl_->allDelivered(); });
}

// --- the calls

HRESULT SimEmulator::open(HANDLE* handle, const char* name) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    ++m.openAttempts;
    SimCall call{"SimConnect_Open", 0, 0, 0, lf_text(name), 0, true};
    if (handle == nullptr) return m.failed(std::move(call));
    *handle = nullptr;
    if (!m.accepting || m.takeFailure(call.function)) return m.failed(std::move(call));
    if (m.current != nullptr) m.current->open = false;
    m.connections.push_back(std::make_unique<SimConnection>());
    m.current = m.connections.back().get();
    SIMCONNECT_RECV_OPEN message{};
    const std::size_t length = std::min(m.applicationName.size(), sizeof(message.szApplicationName) - 1);
    std::memcpy(message.szApplicationName, m.applicationName.data(), length);
    message.dwApplicationVersionMajor = m.version[0];
    message.dwApplicationVersionMinor = m.version[1];
    message.dwApplicationBuildMajor = m.version[2];
    message.dwApplicationBuildMinor = m.version[3];
    message.dwSimConnectVersionMajor = 11;
    m.queue(m.current, lf_message(message, SIMCONNECT_RECV_ID_OPEN));
    *handle = m.current;
    return m.done(std::move(call));
}

HRESULT SimEmulator::close(HANDLE handle) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_Close", 0, 0, 0, {}, 0, true};
    auto* connection = static_cast<SimConnection*>(handle);
    if (connection == nullptr || !connection->open || m.takeFailure(call.function)) return m.failed(std::move(call));
    connection->open = false;
    connection->inbox.clear();
    if (m.current == connection) m.current = nullptr;
    ++m.closeCount;
    m.deliveredSignal.notify_all();
    return m.done(std::move(call));
}

HRESULT SimEmulator::callDispatch(HANDLE handle, DispatchProc proc, void* context) {
    auto* connection = static_cast<SimConnection*>(handle);
    std::size_t due = 0;
    {
        std::lock_guard lock(impl_->mutex);
        auto& m = *impl_;
        if (connection == nullptr || connection != m.current || !connection->open || proc == nullptr) return E_FAIL;
        m.realTimeDue();
        due = connection->inbox.size();
    }
    // One message at a time, each taken under the lock and delivered outside it, so that a
    // handler may call back; a handler that throws leaves the rest queued.
    for (std::size_t i = 0; i < due; ++i) {
        std::vector<std::byte> message;
        {
            std::lock_guard lock(impl_->mutex);
            if (!connection->open || connection->inbox.empty()) break;
            message = std::move(connection->inbox.front());
            connection->inbox.pop_front();
            ++impl_->delivering;
        }
        auto* head = reinterpret_cast<SIMCONNECT_RECV*>(message.data());
        const uint32_t id = message.size() >= sizeof(SIMCONNECT_RECV) ? head->dwID : DWORD{SIMCONNECT_RECV_ID_NULL};
        struct Delivered {
            Impl& m;
            uint32_t id;
            ~Delivered() {
                std::lock_guard lock(m.mutex);
                --m.delivering;
                ++m.deliveredCounts[id];
                m.deliveredSignal.notify_all();
            }
        } delivered{*impl_, id};
        proc(head, static_cast<DWORD>(message.size()), context);
    }
    return S_OK;
}

HRESULT SimEmulator::addToDataDefinition(HANDLE handle, uint32_t defineId, const char* datumName,
                                         const char* unitsName, SIMCONNECT_DATATYPE datumType, float epsilon,
                                         uint32_t datumId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AddToDataDefinition", 0, defineId, static_cast<uint32_t>(datumType), lf_text(datumName),
                 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    if (!lf_fixedSize(datumType)) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE, call.packetId, 5);
        return m.done(std::move(call));
    }
    connection->definitions[defineId].push_back({lf_text(datumName), lf_text(unitsName), datumType, epsilon, datumId});
    connection->resolved[defineId].push_back(lf_resolve(connection->definitions[defineId].back()));
    return m.done(std::move(call));
}

HRESULT SimEmulator::requestDataOnSimObject(HANDLE handle, uint32_t requestId, uint32_t defineId,
                                            uint32_t objectId, SIMCONNECT_PERIOD period) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_RequestDataOnSimObject", objectId, requestId, static_cast<uint32_t>(period), {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    if (!connection->definitions.contains(defineId) || m.aircraft(objectId) == nullptr) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, defineId == 0 ? 2 : 3);
        return S_OK;
    }
    auto& periodic = connection->periodic;
    std::erase_if(periodic, [&](const SimConnection::Periodic& p) { return p.requestId == requestId; });
    // Of the periods only ONCE and SECOND are emulated; NEVER (and any other) ends the request.
    if (period == SIMCONNECT_PERIOD_ONCE)
        m.queueData(connection, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, requestId, defineId, objectId, 1, 1);
    else if (period == SIMCONNECT_PERIOD_SECOND)
        periodic.push_back({requestId, defineId, objectId});
    return S_OK;
}

HRESULT SimEmulator::requestDataOnSimObjectType(HANDLE handle, uint32_t requestId, uint32_t defineId,
                                                uint32_t radiusMeters, SIMCONNECT_SIMOBJECT_TYPE objectType) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_RequestDataOnSimObjectType", 0, requestId, radiusMeters, {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    if (!connection->definitions.contains(defineId)) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 2);
        return S_OK;
    }
    std::vector<uint32_t> found{m.userObjectId};
    if (objectType == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT)
        for (const auto& [id, object] : m.aiObjects)
            if (lf_distanceMetres(m.user, object.state) <= static_cast<double>(radiusMeters)) found.push_back(id);
    const auto outOf = static_cast<uint32_t>(found.size());
    for (uint32_t i = 0; i < outOf; ++i)
        m.queueData(connection, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, requestId, defineId, found[i], i + 1, outOf);
    return S_OK;
}

HRESULT SimEmulator::setDataOnSimObject(HANDLE handle, uint32_t defineId, uint32_t objectId, uint32_t unitSize,
                                        const void* data) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_SetDataOnSimObject", objectId, defineId, unitSize, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr || data == nullptr) return m.failed(std::move(call));
    const uint32_t packet = call.packetId;
    m.record(std::move(call));
    const auto definition = connection->resolved.find(defineId);
    SimAircraftState* state = m.aircraft(objectId);
    if (definition == connection->resolved.end() || state == nullptr) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 2);
        return S_OK;
    }
    const auto blockSize = lf_blockSize(definition->second);
    if (!blockSize || *blockSize != unitSize) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, packet, 6);
        return S_OK;
    }
    const std::span<const std::byte> block(static_cast<const std::byte*>(data), unitSize);
    auto values = lf_unpackBlock(definition->second, block, *state);
    if (auto it = m.aiObjects.find(objectId); it != m.aiObjects.end()) {
        if (lf_writesAltitude(definition->second)) lf_followGround(it->second.state);
        if (lf_writesPosition(definition->second)) m.trackPosition(objectId, it->second.state);
        auto& sets = it->second.dataSets;
        sets.push_back({defineId, std::move(values)});
        if (m.keptDataSets > 0 && sets.size() > m.keptDataSets) sets.pop_front();
    }
    return S_OK;
}

HRESULT SimEmulator::subscribeToSystemEvent(HANDLE handle, uint32_t eventId, const char* name) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_SubscribeToSystemEvent", 0, eventId, 0, lf_text(name), 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    connection->subscriptions.push_back({eventId, lf_text(name)});
    // The running state is told at once to a new "Sim" subscription.
    if (lf_sameName(lf_text(name), "Sim")) m.queueEvent("Sim", m.running ? 1 : 0);
    return m.done(std::move(call));
}

HRESULT SimEmulator::mapClientEventToSimEvent(HANDLE handle, uint32_t eventId, const char* name) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_MapClientEventToSimEvent", 0, eventId, 0, lf_text(name), 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    connection->mappedEvents.push_back({eventId, lf_text(name)});
    return m.done(std::move(call));
}

HRESULT SimEmulator::addClientEventToNotificationGroup(HANDLE handle, uint32_t groupId, uint32_t eventId,
                                                       bool maskable) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AddClientEventToNotificationGroup", 0, groupId, eventId, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    connection->groupMembers.push_back({groupId, eventId, maskable});
    return m.done(std::move(call));
}

HRESULT SimEmulator::setNotificationGroupPriority(HANDLE handle, uint32_t groupId, uint32_t priority) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_SetNotificationGroupPriority", 0, groupId, priority, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    connection->groupPriorities[groupId] = priority;
    return m.done(std::move(call));
}

HRESULT SimEmulator::transmitClientEvent(HANDLE handle, uint32_t objectId, uint32_t eventId, uint32_t data,
                                         uint32_t groupId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_TransmitClientEvent", objectId, eventId, data, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    (void)groupId;
    const uint32_t packet = call.packetId;
    m.record(std::move(call));
    const auto mapped = std::find_if(connection->mappedEvents.begin(), connection->mappedEvents.end(),
                                     [&](const SimNamedId& e) { return e.id == eventId; });
    const auto object = m.aiObjects.find(objectId);
    if (mapped == connection->mappedEvents.end() || (!m.isUser(objectId) && object == m.aiObjects.end())) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
        return S_OK;
    }
    const SimReceivedEvent received{eventId, mapped->name, data};
    if (m.isUser(objectId)) {
        m.userEvents.push_back(received);
        return S_OK;
    }
    auto& ai = object->second;
    ai.events.push_back(received);
    const std::string name = lf_upper(mapped->name);
    if (name == "FREEZE_LATITUDE_LONGITUDE_SET") ai.frozenLatLon = data != 0;
    if (name == "FREEZE_ALTITUDE_SET") ai.frozenAltitude = data != 0;
    if (name == "FREEZE_ATTITUDE_SET") ai.frozenAttitude = data != 0;
    return S_OK;
}

HRESULT SimEmulator::aiCreateNonAtcAircraft(HANDLE handle, const char* title, const char* tailNumber,
                                            const SIMCONNECT_DATA_INITPOSITION& position, uint32_t requestId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AICreateNonATCAircraft", 0, requestId, 0, lf_text(title) + "|" + lf_text(tailNumber), 0,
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
    s.title = lf_text(title);
    s.atcId = lf_text(tailNumber);
    s.latitude = position.Latitude;
    s.longitude = position.Longitude;
    s.altitude = position.Altitude;
    s.pitch = position.Pitch * radiansPerDegree;
    s.bank = position.Bank * radiansPerDegree;
    s.heading = position.Heading * radiansPerDegree;
    s.onGround = position.OnGround != 0;
    s.airspeedTrue = position.Airspeed;
    s.groundAltitude = m.user.groundAltitude;
    // Created at the height of the ground (its CG within a foot of its static height), it stands
    // on the ground even when the flag says nothing.
    if (s.onGround)
        s.altAboveGround = 0.0;
    else
        lf_followGround(s);
    m.aiObjects.emplace(object.objectId, object);
    m.trackPosition(object.objectId, object.state);
    SIMCONNECT_RECV_ASSIGNED_OBJECT_ID assigned{};
    assigned.dwRequestID = requestId;
    assigned.dwObjectID = object.objectId;
    m.queue(connection, lf_message(assigned, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID));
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
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_AISetAircraftFlightPlan", objectId, requestId, 0, lf_text(path), 0, true});
    if (connection == nullptr) return E_FAIL;
    const auto it = m.aiObjects.find(objectId);
    if (it == m.aiObjects.end())
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 1);
    else if (lf_text(path).empty())
        m.queueException(connection, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, packet, 2);
    else
        it->second.flightPlan = lf_text(path);
    return S_OK;
}

HRESULT SimEmulator::getLastSentPacketId(HANDLE handle, DWORD* packetId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_GetLastSentPacketID", 0, 0, 0, {}, 0, true};
    SimConnection* connection = m.usable(handle);
    if (connection == nullptr || packetId == nullptr || m.takeFailure(call.function)) return m.failed(std::move(call));
    *packetId = connection->lastPacketId;
    call.packetId = connection->lastPacketId;
    return m.done(std::move(call));
}

SimEmulator& gf_simEmulator() {
    static SimEmulator emulator;
    return emulator;
}

}  // namespace qdr::platform
