// The emulated simulator as a process: its start and identity, the failures a test asks for,
// and the record of what the client did.
#include "platform/emulation/sim_emulator.h"

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

// Turns a client's handle into its connection, or null when the call has to fail. The pointer is
// compared with the current connection before it is read, so a handle left over from before a
// reset is only compared, not followed. A connection that has sent QUIT or is broken counts as
// unusable even while it is still marked open.
SimConnection* EmulatedSimulator::Impl::usable(HANDLE handle) {
    auto* connection = static_cast<SimConnection*>(handle);
    if (connection == nullptr || connection != current || !connection->open || connection->quitSent ||
        connection->broken)
        return nullptr;
    return connection;
}

// Uses up one requested failure. With a count of 2 the first two calls of the function get true
// and the third false; the entry then stays in the map at 0, which is why 0 is tested as well as a
// missing name.
bool EmulatedSimulator::Impl::takeFailure(std::string_view function) {
    const auto it = failingCalls.find(function);
    if (it == failingCalls.end() || it->second == 0) return false;
    --it->second;
    return true;
}

// Trims from the oldest end in a loop, because setRecordLimit does not shrink the list itself:
// with 10 calls kept and the limit lowered to 3, the next record makes 11 and drops 8.
void EmulatedSimulator::Impl::record(SimCall call) {
    calls.push_back(std::move(call));
    if (recordLimit > 0)
        while (calls.size() > recordLimit) calls.pop_front();
}

HRESULT EmulatedSimulator::Impl::failed(SimCall call) {
    call.succeeded = false;
    record(std::move(call));
    return E_FAIL;
}

// The failure count is touched only when the connection is usable, so calls on a dead handle do
// not use up failures a test has asked for. Packet ids advance only for calls that pass both
// checks; a failed call is recorded with packet id 0.
SimConnection* EmulatedSimulator::Impl::begin(HANDLE handle, SimCall& call) {
    SimConnection* connection = usable(handle);
    if (connection == nullptr || takeFailure(call.function)) return nullptr;
    call.packetId = ++connection->lastPacketId;
    return connection;
}

// For calls that need no further check before they are recorded. The packet id is copied out
// before the call is moved into the record, since later exceptions must name it. A null connection
// in the result means the failure is already recorded and the caller just returns E_FAIL.
EmulatedSimulator::Impl::Accepted EmulatedSimulator::Impl::accept(HANDLE handle, SimCall call) {
    SimConnection* connection = begin(handle, call);
    if (connection == nullptr) {
        failed(std::move(call));
        return {};
    }
    const uint32_t packet = call.packetId;
    record(std::move(call));
    return {connection, packet};
}

HRESULT EmulatedSimulator::Impl::done(SimCall call) {
    record(std::move(call));
    return S_OK;
}

EmulatedSimulator::EmulatedSimulator() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the public header
// does not have to show.
EmulatedSimulator::~EmulatedSimulator() = default;

void EmulatedSimulator::reset() {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    // Connections are marked closed and stay in the list; clearing the current one makes their
    // handles fail in usable.
    for (auto& connection : m.connections) connection->open = false;
    m.current = nullptr;
    m.accepting = false;
    m.applicationName = "KittyHawk";
    m.version = {11, 0, 0, 0};
    m.running = false;
    m.paused = false;
    m.flightAfterConnect.reset();
    m.firstConnected.reset();
    m.user = SimAircraftState{};
    m.userObjectId = 1;
    m.clock = SimZuluClock{};
    m.aiObjects.clear();
    m.creators.clear();
    m.nextObjectId = 101;
    m.modelTypes.clear();
    m.installedTitles.clear();
    m.lateAtcIdReplies = 0;
    m.namesCreatedObjects = true;
    m.creations.clear();
    m.creationDelayMin = 0;
    m.creationDelayMax = 0;
    m.serialCreations = false;
    m.createOutcomes.clear();
    m.failingCalls.clear();
    m.dispatchFaults = 0;
    m.calls.clear();
    m.recordLimit = 0;
    m.keptDataSets = defaultKeptDataSets;
    m.userEvents.clear();
    m.openAttempts = 0;
    m.closeCount = 0;
    m.holding = false;
    m.held = 0;
    m.realTime = false;
    m.oneMessagePerDispatch = false;
    m.deliveredCounts.clear();
    m.track.reset();
    // Wakes threads waiting on this signal so that they look again at the state that was just
    // cleared.
    m.deliveredSignal.notify_all();
}

void EmulatedSimulator::setAcceptingConnections(bool accepting) {
    std::lock_guard lock(impl_->mutex);
    impl_->accepting = accepting;
}

void EmulatedSimulator::setIdentity(std::string applicationName, uint32_t versionMajor, uint32_t versionMinor,
                              uint32_t buildMajor, uint32_t buildMinor) {
    std::lock_guard lock(impl_->mutex);
    impl_->applicationName = std::move(applicationName);
    impl_->version = {versionMajor, versionMinor, buildMajor, buildMinor};
}

void EmulatedSimulator::failNextCalls(std::string_view function, int count) {
    std::lock_guard lock(impl_->mutex);
    // Counts add up: asking for 2 and then 1 makes the next three calls fail. The name must match
    // the recorded function name exactly.
    impl_->failingCalls[std::string(function)] += count;
}

bool EmulatedSimulator::connected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current != nullptr && impl_->current->open;
}

int EmulatedSimulator::openAttempts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->openAttempts;
}

int EmulatedSimulator::closeCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closeCount;
}

std::vector<SimCall> EmulatedSimulator::calls() const {
    std::lock_guard lock(impl_->mutex);
    // A copy made under the lock, so the caller can read it while the client goes on calling.
    return {impl_->calls.begin(), impl_->calls.end()};
}

std::vector<SimCall> EmulatedSimulator::callsOf(std::string_view function) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<SimCall> out;
    for (const auto& call : impl_->calls)
        if (call.function == function) out.push_back(call);
    return out;
}

void EmulatedSimulator::clearCalls() {
    std::lock_guard lock(impl_->mutex);
    impl_->calls.clear();
    // The user aircraft's events go together with the calls; the counts of opens and closes stay.
    impl_->userEvents.clear();
}

void EmulatedSimulator::setRecordLimit(std::size_t limit) {
    std::lock_guard lock(impl_->mutex);
    impl_->recordLimit = limit;
}

void EmulatedSimulator::setKeptDataSets(std::size_t count) {
    std::lock_guard lock(impl_->mutex);
    impl_->keptDataSets = count;
}

std::vector<SimNamedId> EmulatedSimulator::subscriptions() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->subscriptions : std::vector<SimNamedId>{};
}

std::vector<SimNamedId> EmulatedSimulator::mappedEvents() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->mappedEvents : std::vector<SimNamedId>{};
}

std::vector<SimGroupMember> EmulatedSimulator::groupMembers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current ? impl_->current->groupMembers : std::vector<SimGroupMember>{};
}

std::optional<uint32_t> EmulatedSimulator::groupPriority(uint32_t groupId) const {
    std::lock_guard lock(impl_->mutex);
    // No connection and a group without a priority both read as nothing.
    if (impl_->current == nullptr) return std::nullopt;
    const auto it = impl_->current->groupPriorities.find(groupId);
    if (it == impl_->current->groupPriorities.end()) return std::nullopt;
    return it->second;
}

// Returns the rows as the client wrote them. Rows refused with an exception were not stored and do
// not show here.
std::vector<SimDefinitionRow> EmulatedSimulator::definition(uint32_t defineId) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->current == nullptr) return {};
    const auto it = impl_->current->definitions.find(defineId);
    return it == impl_->current->definitions.end() ? std::vector<SimDefinitionRow>{} : it->second;
}

std::vector<uint32_t> EmulatedSimulator::definitionIds() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<uint32_t> ids;
    if (impl_->current != nullptr)
        for (const auto& [id, rows] : impl_->current->definitions) ids.push_back(id);
    return ids;
}

std::vector<SimReceivedEvent> EmulatedSimulator::userEvents() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->userEvents;
}

HRESULT EmulatedSimulator::getLastSentPacketId(HANDLE handle, DWORD* packetId) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_GetLastSentPacketID", 0, 0, 0, {}, 0, true};
    SimConnection* connection = m.usable(handle);
    // Goes through usable and not begin, because asking for the last packet id must not itself
    // create a new one. A null pointer is tested before takeFailure, so it does not use up a
    // requested failure.
    if (connection == nullptr || packetId == nullptr || m.takeFailure(call.function)) return m.failed(std::move(call));
    *packetId = connection->lastPacketId;
    call.packetId = connection->lastPacketId;
    return m.done(std::move(call));
}

EmulatedSimulator& gf_emulatedSimulator() {
    // Built on first use and shared by the whole process, so its state carries over from one user
    // to the next until reset is called.
    static EmulatedSimulator emulator;
    return emulator;
}

}  // namespace qdr::platform
