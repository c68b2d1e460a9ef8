// The emulated simulator's requests and data: the simulation variables it knows and their
// units, the client's data definitions, data requests answered by packing a definition from an
// aircraft's state, and data blocks the client sets on an object.
#include "platform/emulation/sim_emulator.h"

#include <cmath>
#include <limits>

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

namespace {

// An INT64 row of a value beyond the 64-bit range packs as the nearest end of it (NaN as 0).
int64_t lf_saturatedInt64(double value) {
    // As a double 2^63 is exact, while the largest int64_t is not and would round up to it. So
    // 2^63 itself is already too large and is tested with >=, whereas -2^63 is a valid int64_t and
    // only values below it are cut off.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value < -limit) return std::numeric_limits<int64_t>::min();
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(value);
}

// 10800 / pi, the radius at which one minute of arc on the surface is one nautical mile.
constexpr double earthRadiusNm = 3437.746770784939;
constexpr double metresPerNm = 1852.0;

// --- units: a value converts only within its family (angle, length, speed, ratio, plain)

enum class UnitFamily { plain, angle, length, speed, ratio };

// Two units of one family convert through their shared base unit by a single factor. Offsets are
// not possible in this scheme, so a unit with a shifted zero point would need more than a new
// table entry.
struct UnitInfo {
    UnitFamily family;
    double perBase;  // how many of this unit make one base unit (radian, foot, knot, fraction)
};

std::optional<UnitInfo> lf_unitInfo(std::string_view units) {
    // Keys are upper case, and singular and plural are separate entries. A new unit must state how
    // many of it make one base unit: 0.3048 for metres, since one foot is 0.3048 metres.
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
    // The name is put in upper case first, so "Feet" and "feet" find the same entry. Nothing comes
    // back for an unknown unit, which is different from the empty unit name, a plain unit in the
    // table.
    const auto it = table.find(gf_simUpper(units));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// --- simulation variables the emulator knows, in their native units

struct SimDatum {
    // Says which member the variable filled: text when true, number when false.
    bool isText = false;
    double number = 0.0;
    std::string text;
};

// One entry of the variable table. The getter also receives the clock because the zulu variables
// belong to the simulator and not to an aircraft. Both functions work in the native units;
// converting to and from the client's units is left to the callers.
struct SimVar {
    std::string_view name;   // upper case
    std::string_view units;  // native units
    SimDatum (*get)(const SimAircraftState&, const SimZuluClock&);
    void (*set)(SimAircraftState&, double);  // null: read only
};

namespace {

SimDatum lf_number(double value) { return SimDatum{false, value, {}}; }
SimDatum lf_textDatum(const std::string& value) { return SimDatum{true, 0.0, value}; }

const std::vector<SimVar>& lf_simVars() {
    using A = SimAircraftState;
    using C = SimZuluClock;
    // The units are those of the matching SimAircraftState field, whatever the variable's name
    // suggests: PLANE PITCH DEGREES is held in radians. The table is built once and not changed
    // afterwards, so pointers to its entries stay valid when resolved rows keep them. Names must
    // be upper case, or lf_findVar cannot match them.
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

// Compares in upper case, so the client may write the name in any letter case. Null means the
// emulator does not know the variable.
const SimVar* lf_findVar(std::string_view name) {
    const std::string key = gf_simUpper(name);
    for (const auto& var : lf_simVars())
        if (var.name == key) return &var;
    return nullptr;
}

// The factor that turns a value in the first unit into the second, or nothing when either is
// unknown or the families differ. DEGREES to RADIANS gives 1 / 57.2958, about 0.01745; METERS PER
// SECOND to FEET PER SECOND gives 1.68781 / 0.514444, about 3.2808.
std::optional<double> lf_ratio(std::string_view from, std::string_view to) {
    const auto fromInfo = lf_unitInfo(from);
    const auto toInfo = lf_unitInfo(to);
    if (!fromInfo || !toInfo || fromInfo->family != toInfo->family) return std::nullopt;
    return fromInfo->perBase == toInfo->perBase ? 1.0 : toInfo->perBase / fromInfo->perBase;
}

// Does the lookups once, when the row is defined, so that packing and unpacking only multiply.
// PLANE ALTITUDE asked for in DEGREES finds its variable but gets no factor either way: such a row
// packs as zero and changes nothing when written.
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
            // Zero still marks a valid type, so a definition may contain it and can be read;
            // lf_blockSize turns it into "no fixed size", which keeps such a definition from being
            // written.
            return 0;
        case SIMCONNECT_DATATYPE_INVALID:
            break;
    }
    return std::nullopt;
}

// Depends on the order of the enumeration: the numeric types lie below STRING8 and the text types
// from it upward.
bool lf_isText(SIMCONNECT_DATATYPE type) { return type >= SIMCONNECT_DATATYPE_STRING8; }

// The size of a block of this definition; nothing when it holds a text of variable length.
std::optional<std::size_t> lf_blockSize(const std::vector<ResolvedRow>& rows) {
    std::size_t size = 0;
    for (const auto& row : rows) {
        const auto rowSize = lf_fixedSize(row.datumType);
        if (!rowSize || *rowSize == 0) return std::nullopt;
        // Rows lie next to each other without padding. An INT32 followed by a FLOAT64 makes 12
        // bytes, where an ordinarily aligned struct would often take 16, so the client's struct
        // has to be packed.
        size += *rowSize;
    }
    return size;
}

// Copies the value's bytes in the machine's own order, so T must be a plain type without pointers
// or hidden state.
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
    // Starts as the number zero, which is what an unknown variable then packs.
    SimDatum datum;
    if (row.var != nullptr) {
        datum = row.var->get(aircraft, clock);
        if (!datum.isText) datum.number = row.toRow ? datum.number * *row.toRow : 0.0;
    }
    // A number asked for as text is written after its conversion, with the six decimals of
    // std::to_string: 11 becomes "11.000000". This applies to the zero of a failed conversion too.
    if (!datum.isText && lf_isText(row.datumType)) datum.text = std::to_string(datum.number);
    // The opposite mismatch, a text variable in a numeric row, packs as zero.
    const double number = datum.isText ? 0.0 : datum.number;
    switch (row.datumType) {
        case SIMCONNECT_DATATYPE_INT32:
            // Saturates in two steps, first to 64 and then to 32 bits, because casting a double
            // that does not fit is undefined. 3000000000 becomes 2147483647.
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
            // The terminating NUL is part of the row and is how the reader finds where the next
            // row starts: "ABC" takes four bytes.
            const auto* p = reinterpret_cast<const std::byte*>(datum.text.c_str());
            out.insert(out.end(), p, p + datum.text.size() + 1);
            return;
        }
        default:
            break;
    }
    // A fixed text field; a text as long as the field or longer fills it without a terminating NUL.
    const std::size_t size = lf_fixedSize(row.datumType).value_or(0);
    // Kept as an offset and not a pointer, since the resize may move the buffer. The added bytes
    // are zero, so a shorter text is padded with NULs: "N123" in a STRING8 is four characters and
    // four zeros.
    const std::size_t start = out.size();
    out.resize(start + size);
    std::memcpy(out.data() + start, datum.text.data(), std::min(datum.text.size(), size));
}

// One numeric row read from a block.
double lf_numberAt(SIMCONNECT_DATATYPE type, const std::byte* at) {
    // The caller makes sure that enough bytes remain and that the row is not a text. Values are
    // copied out with memcpy because packed rows need not be aligned: a FLOAT64 after an INT32
    // starts at byte 4. FLOAT64 is the default case.
    switch (type) {
        case SIMCONNECT_DATATYPE_INT32: {
            int32_t value = 0;
            std::memcpy(&value, at, sizeof(value));
            return value;
        }
        case SIMCONNECT_DATATYPE_INT64: {
            int64_t value = 0;
            std::memcpy(&value, at, sizeof(value));
            // A double holds whole numbers exactly only up to 2^53; larger ones may lose their
            // lowest bits here.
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
        // Without a size the start of the next row is unknown, so reading ends here and the rows
        // already read stay applied. setDataOnSimObject compares the block's size first, which
        // rules both conditions out for its calls.
        if (size == 0 || offset + size > block.size()) break;
        const std::byte* at = block.data() + offset;
        // Moves on before the text test, so that a skipped text still shifts the rows behind it.
        offset += size;
        if (lf_isText(row.datumType)) continue;
        const double value = lf_numberAt(row.datumType, at);
        // Recorded in the units the client sent, and also for rows that change nothing, such as
        // read-only variables.
        values.push_back(value);
        // The setter expects native units: 1000 in METERS is multiplied by 1 / 0.3048 and stored
        // as about 3280.84 feet.
        if (row.var != nullptr && row.var->set != nullptr && row.toNative) row.var->set(aircraft, value * *row.toNative);
    }
    return values;
}

// The name is compared as it stands with the table's names, so callers must pass it in upper case.
bool lf_hasVar(const std::vector<ResolvedRow>& rows, std::string_view name) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const ResolvedRow& row) { return row.var != nullptr && row.var->name == name; });
}
bool lf_writesAltitude(const std::vector<ResolvedRow>& rows) { return lf_hasVar(rows, "PLANE ALTITUDE"); }
bool lf_writesPosition(const std::vector<ResolvedRow>& rows) { return lf_hasVar(rows, "PLANE LATITUDE"); }

// The rows that place an object: where it is and how it lies.
bool lf_placesObject(const std::vector<ResolvedRow>& rows) {
    // One of these rows is enough. The six names match the six fields that lf_keepPlace puts back;
    // a row added to one list belongs in the other as well, or a refused move would be undone only
    // in part.
    for (const std::string_view name : {"PLANE LATITUDE", "PLANE LONGITUDE", "PLANE ALTITUDE", "PLANE PITCH DEGREES",
                                        "PLANE BANK DEGREES", "PLANE HEADING DEGREES TRUE"})
        if (lf_hasVar(rows, name)) return true;
    return false;
}

// Only an object released from the simulator's AI and frozen in place and attitude keeps what
// the client sets; otherwise the simulator's AI flies it where it wants.
bool lf_heldByClient(const SimAiObject& object) {
    // Release and the three freezes are separate requests of the client, and missing any one of
    // them leaves the object with the simulator's AI.
    return object.releaseCount > 0 && object.frozenLatLon && object.frozenAltitude && object.frozenAttitude;
}

// Undoes only the placement. Other values of the same block, such as lights or throttles, keep
// what the client wrote.
void lf_keepPlace(SimAircraftState& state, const SimAircraftState& before) {
    state.latitude = before.latitude;
    state.longitude = before.longitude;
    state.altitude = before.altitude;
    state.pitch = before.pitch;
    state.bank = before.bank;
    state.heading = before.heading;
}

// Great-circle distance by the haversine formula, with altitude left out. One degree of latitude
// comes to 60 nautical miles, or 111120 metres.
double lf_distanceMetres(const SimAircraftState& a, const SimAircraftState& b) {
    const double lat1 = a.latitude * simRadiansPerDegree;
    const double lat2 = b.latitude * simRadiansPerDegree;
    const double dLat = lat2 - lat1;
    const double dLon = (b.longitude - a.longitude) * simRadiansPerDegree;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root slightly above 1 for points on opposite sides of the globe, and
    // asin would then return NaN; the min prevents that.
    return 2.0 * earthRadiusNm * std::asin(std::min(1.0, std::sqrt(h))) * metresPerNm;
}

}  // namespace

// Builds one data message from the object's present state and queues it. When the definition or
// the object does not exist it queues nothing and raises no exception, so callers that owe the
// client an error check beforehand.
void EmulatedSimulator::Impl::queueData(SimConnection* connection, SIMCONNECT_RECV_ID messageId, uint32_t requestId,
                                  uint32_t defineId, uint32_t objectId, uint32_t entry, uint32_t outOf) {
    const auto definition = connection->resolved.find(defineId);
    const SimAircraftState* state = aircraft(objectId);
    if (definition == connection->resolved.end() || state == nullptr) return;
    // An object whose ATC id the simulator has not set yet: it reads empty in this reply.
    std::optional<SimAircraftState> withoutAtcId;
    // Only replies that carry the ATC id are counted. With a count of 2, the first two such
    // replies show it empty and the third shows it, however many other replies go out in between.
    if (const auto object = aiObjects.find(objectId); object != aiObjects.end() && object->second.atcIdHiddenReplies > 0 &&
                                                       lf_hasVar(definition->second, "ATC ID")) {
        --object->second.atcIdHiddenReplies;
        // The id is cleared in a copy, so the object keeps its real one for later replies.
        withoutAtcId = *state;
        withoutAtcId->atcId.clear();
        state = &*withoutAtcId;
    }
    std::vector<std::byte> block;
    // Packed in the order in which the client added the rows, which is the only layout information
    // the client has.
    for (const auto& row : definition->second) lf_packRow(block, row, *state, clock);
    // The block starts at dwData, as the simulator sends it.
    SIMCONNECT_RECV_SIMOBJECT_DATA data{};
    data.dwRequestID = requestId;
    // A request may name the user aircraft by any id that isUser accepts; the reply carries its
    // actual object id.
    data.dwObjectID = isUser(objectId) ? userObjectId : objectId;
    data.dwDefineID = defineId;
    data.dwentrynumber = entry;
    data.dwoutof = outOf;
    data.dwDefineCount = 1;
    queue(connection, gf_simMessage(data, messageId, block, gf_simObjectDataOffset()));
}

// --- the calls

HRESULT EmulatedSimulator::addToDataDefinition(HANDLE handle, uint32_t defineId, const char* datumName,
                                         const char* unitsName, SIMCONNECT_DATATYPE datumType, float epsilon,
                                         uint32_t datumId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AddToDataDefinition", 0, defineId, static_cast<uint32_t>(datumType), gf_simText(datumName),
                 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    // From here on a refusal is no failed call: it returns S_OK, and an exception message follows
    // with the call's packet id and the number of the offending parameter, counted with the handle
    // as 1. The datum type is therefore 5.
    if (!lf_fixedSize(datumType)) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE, call.packetId, 5);
        return m.done(std::move(call));
    }
    // An unknown variable (parameter 3) or unknown units (parameter 4) are refused by name.
    const SimDefinitionRow row{gf_simText(datumName), gf_simText(unitsName), datumType, epsilon, datumId};
    const ResolvedRow resolved = lf_resolve(row);
    // Only the existence of the units is tested, not whether they suit the variable. A mismatch
    // such as feet for an angle is accepted and shows later as zeros.
    if (resolved.var == nullptr || !lf_unitInfo(row.unitsName)) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, call.packetId,
                         resolved.var == nullptr ? 3 : 4);
        return m.done(std::move(call));
    }
    // Both lists grow together and must stay in step: one keeps the client's wording for
    // definition(), the other is what packing and unpacking use. Repeating a definition id appends
    // to its rows.
    connection->definitions[defineId].push_back(row);
    connection->resolved[defineId].push_back(resolved);
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::requestDataOnSimObject(HANDLE handle, uint32_t requestId, uint32_t defineId,
                                            uint32_t objectId, SIMCONNECT_PERIOD period) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    // Recorded before any checks on the ids, so the call appears as successful even when an
    // exception follows.
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_RequestDataOnSimObject", objectId, requestId, static_cast<uint32_t>(period), {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    if (!connection->definitions.contains(defineId) || m.aircraft(objectId) == nullptr) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, defineId == 0 ? 2 : 3);
        return S_OK;
    }
    auto& periodic = connection->periodic;
    // A request id stands for one request at a time, so a new call replaces the earlier periodic
    // one. ONCE answers right away as entry 1 of 1; SECOND only joins the list and sends nothing
    // yet.
    std::erase_if(periodic, [&](const SimConnection::Periodic& p) { return p.requestId == requestId; });
    // Of the periods only ONCE and SECOND are emulated; NEVER (and any other) ends the request.
    if (period == SIMCONNECT_PERIOD_ONCE)
        m.queueData(connection, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, requestId, defineId, objectId, 1, 1);
    else if (period == SIMCONNECT_PERIOD_SECOND)
        periodic.push_back({requestId, defineId, objectId});
    return S_OK;
}

HRESULT EmulatedSimulator::requestDataOnSimObjectType(HANDLE handle, uint32_t requestId, uint32_t defineId,
                                                uint32_t radiusMeters, SIMCONNECT_SIMOBJECT_TYPE objectType) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    const auto [connection, packet] = m.accept(handle, SimCall{"SimConnect_RequestDataOnSimObjectType", 0, requestId, radiusMeters, {}, 0, true});
    if (connection == nullptr) return E_FAIL;
    if (!connection->definitions.contains(defineId)) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 2);
        return S_OK;
    }
    // Each type of object is a type of its own: airplanes are not helicopters.
    std::vector<uint32_t> found;
    // The user aircraft comes first and skips the distance test, since the radius is measured from
    // it.
    if (objectType != SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER) found.push_back(m.userObjectId);
    for (const auto& [id, object] : m.aiObjects) {
        const bool wanted = objectType == SIMCONNECT_SIMOBJECT_TYPE_ALL || object.type == objectType;
        // An object exactly on the radius is included.
        if (wanted && lf_distanceMetres(m.user, object.state) <= static_cast<double>(radiusMeters)) found.push_back(id);
    }
    // The total is fixed before the first message because each one carries it: three objects go
    // out as 1 of 3, 2 of 3 and 3 of 3. When nothing is found no message is queued, so the client
    // hears nothing.
    const auto outOf = static_cast<uint32_t>(found.size());
    for (uint32_t i = 0; i < outOf; ++i)
        m.queueData(connection, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, requestId, defineId, found[i], i + 1, outOf);
    return S_OK;
}

HRESULT EmulatedSimulator::setDataOnSimObject(HANDLE handle, uint32_t defineId, uint32_t objectId, uint32_t unitSize,
                                        const void* data) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_SetDataOnSimObject", objectId, defineId, unitSize, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr || data == nullptr) return m.failed(std::move(call));
    const uint32_t packet = call.packetId;
    // The packet id was copied out first, because the call is moved away here and the exceptions
    // below still need it.
    m.record(std::move(call));
    const auto definition = connection->resolved.find(defineId);
    SimAircraftState* state = m.aircraft(objectId);
    if (definition == connection->resolved.end() || state == nullptr) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 2);
        return S_OK;
    }
    const auto blockSize = lf_blockSize(definition->second);
    // The size must match exactly. This also keeps the unpacking inside the client's buffer, as
    // the span below is built from the size the client gave.
    if (!blockSize || *blockSize != unitSize) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, packet, 6);
        return S_OK;
    }
    const std::span<const std::byte> block(static_cast<const std::byte*>(data), unitSize);
    // The block is written straight into the live state, so the old placement has to be saved
    // before it can be put back.
    const SimAircraftState before = *state;
    auto values = lf_unpackBlock(definition->second, block, *state);
    // The user aircraft is not in this map: it takes the values as they are, without the rules of
    // AI control, tracking or kept data sets.
    if (auto it = m.aiObjects.find(objectId); it != m.aiObjects.end()) {
        const bool places = lf_placesObject(definition->second);
        // A block that places nothing, such as one with only lights, is accepted whether or not
        // the client holds the object.
        if (places && !lf_heldByClient(it->second)) {
            lf_keepPlace(it->second.state, before);
            ++it->second.foughtPositions;
        } else {
            // The height above ground is brought into line with the new altitude before the
            // position is tracked, so that the track gets the finished state.
            if (lf_writesAltitude(definition->second)) gf_followGround(it->second.state);
            if (lf_writesPosition(definition->second)) m.trackPosition(objectId, it->second.state);
        }
        auto& sets = it->second.dataSets;
        // Kept even when the placement was overridden, so the data sets show what the client sent
        // and the state shows what came of it.
        sets.push_back({defineId, std::move(values)});
        // One block arrives per call, so under a steady limit dropping one is enough: with the
        // default of 4, the fifth pushes out the first.
        if (m.keptDataSets > 0 && sets.size() > m.keptDataSets) sets.pop_front();
    }
    return S_OK;
}

}  // namespace qdr::platform
