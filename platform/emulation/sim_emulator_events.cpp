// The emulated simulator's events and their dispatch: the connection, system events (the
// running state, flights, frames, seconds, QUIT), client events and notification groups, and
// the delivery of queued messages by SimConnect_CallDispatch.
#include "platform/emulation/sim_emulator.h"

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

namespace {

// The simulator's events the emulator knows (documented Event IDs): those the program maps,
// and the documentation's examples of the mapping call.
constexpr std::string_view knownSimEvents[] = {
    "GEAR_SET",           "ENGINE_AUTO_START",   "ENGINE_AUTO_SHUTDOWN",          "THROTTLE_SET",
    "FLAPS_SET",          "SPOILERS_SET",        "NAV_LIGHTS_SET",                "BEACON_LIGHTS_SET",
    "LANDING_LIGHTS_SET", "TAXI_LIGHTS_SET",     "STROBES_SET",                   "LOGO_LIGHTS_SET",
    "CABIN_LIGHTS_SET",   "ALL_LIGHTS_TOGGLE",   "FREEZE_LATITUDE_LONGITUDE_SET", "FREEZE_ALTITUDE_SET",
    "FREEZE_ATTITUDE_SET", "BRAKES",             "PAUSE_TOGGLE",
};

// A name the mapping takes: an event of the simulator; a custom event of clients (a name with a
// period); nothing at all (an event private to the client); or a third party's event by number
// ("#nnnn", "#0xnnnn").
bool lf_mappableEventName(std::string_view name) {
    // The empty test stands first because front() on an empty view is undefined. A name starting
    // with '#' passes whatever follows it; the digits are not examined here.
    if (name.empty() || name.find('.') != std::string_view::npos || name.front() == '#') return true;
    return std::any_of(std::begin(knownSimEvents), std::end(knownSimEvents),
                       [&](std::string_view known) { return gf_simSameName(known, name); });
}

// A transmitted event's group: with the default flags a notification group of the client (one
// it added an event to or gave a priority); with other flags the group may be a priority, which
// the emulator does not check.
bool lf_groupKnown(const SimConnection& connection, uint32_t groupId, uint32_t flags) {
    if (flags != 0) return true;
    // Either call alone makes the group known, in any order: setNotificationGroupPriority fills
    // the map, addClientEventToNotificationGroup the list.
    return connection.groupPriorities.contains(groupId) ||
           std::any_of(connection.groupMembers.begin(), connection.groupMembers.end(),
                       [&](const SimGroupMember& member) { return member.groupId == groupId; });
}

}  // namespace

// Appends to the inbox that callDispatch empties from the front, so messages arrive in the order
// queued. A null or closed connection drops the message without a word, which lets callers pass
// current unchecked. It takes no lock; the caller holds the mutex.
void EmulatedSimulator::Impl::queue(SimConnection* connection, std::vector<std::byte> message) {
    if (connection != nullptr && connection->open) connection->inbox.push_back(std::move(message));
}

// The first match in order of subscription wins, so a name subscribed twice is told under its
// first ID.
std::optional<uint32_t> EmulatedSimulator::Impl::subscriptionOf(const SimConnection* connection,
                                                         std::string_view systemEvent) const {
    if (connection == nullptr) return std::nullopt;
    for (const auto& s : connection->subscriptions)
        if (gf_simSameName(s.name, systemEvent)) return s.id;
    return std::nullopt;
}

// Tells the current connection a system event under the ID the client chose for it. Without a
// subscription nothing is queued, and nothing is kept for a subscription made later.
void EmulatedSimulator::Impl::queueEvent(std::string_view systemEvent, uint32_t data) {
    const auto eventId = subscriptionOf(current, systemEvent);
    if (!eventId) return;
    SIMCONNECT_RECV_EVENT event{};
    // System events belong to no notification group of the client, so the group field carries the
    // library's marker for that.
    event.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
    event.uEventID = *eventId;
    event.dwData = data;
    queue(current, gf_simMessage(event, SIMCONNECT_RECV_ID_EVENT));
}

void EmulatedSimulator::Impl::queueAddRemove(std::string_view systemEvent, uint32_t objectId,
                                             SIMCONNECT_SIMOBJECT_TYPE type) {
    const auto eventId = subscriptionOf(current, systemEvent);
    if (!eventId) return;
    SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE message{};
    message.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
    message.uEventID = *eventId;
    // The base event's data field carries the object's ID; the type goes into the field this
    // longer message adds.
    message.dwData = objectId;
    message.eObjType = type;
    queue(current, gf_simMessage(message, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE));
}

// Queues one frame message for the current connection. The pause state at this moment picks the
// subscription, so a client subscribed to "Frame" alone hears nothing while the simulator is
// paused.
void EmulatedSimulator::Impl::queueFrame() {
    // Paused, the simulator tells "PauseFrame" instead.
    const auto eventId = subscriptionOf(current, paused ? "PauseFrame" : "Frame");
    if (!eventId) return;
    SIMCONNECT_RECV_EVENT_FRAME frame{};
    frame.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
    frame.uEventID = *eventId;
    frame.fFrameRate = static_cast<float>(frameRate);
    frame.fSimSpeed = 1.0F;
    queue(current, gf_simMessage(frame, SIMCONNECT_RECV_ID_EVENT_FRAME));
}

// The client matches sendId with the packet number of the call at fault. The index counts that
// call's parameters from 1, the handle being the first: in transmitClientEvent the object is 2,
// the event 3 and the group 5.
void EmulatedSimulator::Impl::queueException(SimConnection* connection, uint32_t exception, uint32_t sendId, uint32_t index) {
    SIMCONNECT_RECV_EXCEPTION message{};
    message.dwException = exception;
    message.dwSendID = sendId;
    message.dwIndex = index;
    queue(connection, gf_simMessage(message, SIMCONNECT_RECV_ID_EXCEPTION));
}

// Lets the given number of frames pass. While frames are held they are counted in held instead of
// queued, for releaseHeldFrames to send later.
void EmulatedSimulator::Impl::framesDue(int count) {
    for (int i = 0; i < count; ++i) {
        if (holding)
            ++held;
        else
            queueFrame();
        // This runs for held frames too, so holding back the frame messages does not hold back the
        // creations.
        creationsFrame();
    }
}

void EmulatedSimulator::Impl::secondsDue(int count) {
    for (int i = 0; i < count; ++i) {
        // A day has 86400 seconds, so the time stays within 0 to 86399: from 86399 the next second
        // gives 0 and the following day.
        if (++clock.zuluTime >= 86400) {
            clock.zuluTime = 0;
            ++clock.dayOfYear;
        }
        // Without a client, or after QUIT, no data is sent, but the loop goes on so that the clock
        // still counts the remaining seconds.
        if (current == nullptr || current->quitSent) continue;
        for (const auto& p : current->periodic)
            queueData(current, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, p.requestId, p.defineId, p.objectId, 1, 1);
    }
}

void EmulatedSimulator::setRunning(bool running) {
    std::lock_guard lock(impl_->mutex);
    // Only a change is told. A client that subscribes later learns the state from
    // subscribeToSystemEvent.
    if (impl_->running == running) return;
    impl_->running = running;
    impl_->queueEvent("Sim", running ? 1 : 0);
}

void EmulatedSimulator::setPaused(bool paused) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    if (m.paused == paused) return;
    m.paused = paused;
    // A change of pause is told in two ways, each reaching the client only if subscribed: "Pause"
    // with the state as data, 1 or 0, then "Paused" or "Unpaused", where the name itself tells the
    // state.
    m.queueEvent("Pause", paused ? 1 : 0);
    m.queueEvent(paused ? "Paused" : "Unpaused", 0);
}

void EmulatedSimulator::loadFlightAfterConnect(std::string fileName, std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    // The flight and its delay are just stored here; no message is queued by this call.
    impl_->flightAfterConnect = std::move(fileName);
    impl_->flightDelay = delay;
}

void EmulatedSimulator::loadFlight(std::string_view fileName) {
    std::lock_guard lock(impl_->mutex);
    impl_->queueFlightLoaded(fileName);
}

// Takes no lock itself, so that code already holding the mutex can call it, as loadFlight does.
void EmulatedSimulator::Impl::queueFlightLoaded(std::string_view fileName) {
    const auto eventId = subscriptionOf(current, "FlightLoaded");
    if (!eventId) return;
    SIMCONNECT_RECV_EVENT_FILENAME message{};
    message.uGroupID = SIMCONNECT_RECV_EVENT::UNKNOWN_GROUP;
    message.uEventID = *eventId;
    // One byte is left for the terminating zero, which the zeroed message already holds. With a
    // field of 260 bytes, a name of 300 characters would be cut to 259.
    const std::size_t length = std::min(fileName.size(), sizeof(message.szFileName) - 1);
    std::memcpy(message.szFileName, fileName.data(), length);
    queue(current, gf_simMessage(message, SIMCONNECT_RECV_ID_EVENT_FILENAME));
}

void EmulatedSimulator::quit() {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    // From here on open is refused. The running state is cleared directly, without the "Sim" event
    // that setRunning would queue.
    m.accepting = false;
    m.running = false;
    if (m.current == nullptr || m.current->quitSent) return;
    // QUIT joins the end of the inbox and the connection stays open, so the client still receives
    // what was queued before it.
    m.queue(m.current, gf_simMessage(SIMCONNECT_RECV_QUIT{}, SIMCONNECT_RECV_ID_QUIT));
    // The mark keeps a second quit from queuing QUIT again and stops the periodic data in
    // secondsDue.
    m.current->quitSent = true;
}

void EmulatedSimulator::crash() {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    m.accepting = false;
    m.running = false;
    if (m.current == nullptr) return;
    // Unlike quit, a crash sends no farewell: the client finds out when callDispatch returns
    // E_FAIL for the broken connection.
    m.current->broken = true;
    m.current->inbox.clear();  // nothing more comes from a process that is gone
    // The creations under way die with the process, whereas close leaves them to finish.
    std::erase_if(m.creations, [&](const Impl::Creation& creation) { return creation.connection == m.current; });
    // The inbox was emptied without a dispatch, so those in waitUntilDelivered must be woken to
    // test their condition again.
    m.deliveredSignal.notify_all();
}

void EmulatedSimulator::advanceFrames(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->framesDue(count);
}

void EmulatedSimulator::advanceSeconds(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->secondsDue(count);
}

void EmulatedSimulator::holdFrames(bool hold) {
    std::lock_guard lock(impl_->mutex);
    // Ending the hold does not send the frames already held; they stay counted until
    // releaseHeldFrames.
    impl_->holding = hold;
}

void EmulatedSimulator::releaseHeldFrames(int count) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    // No more frames are released than are held: with 3 held, asking for 5 sends 3 and leaves 0,
    // asking for 2 leaves 1.
    const int released = std::min(count, m.held);
    m.held -= released;
    // The messages are built now, with the present pause state and frame rate, not those of the
    // held frame. creationsFrame is not repeated, as framesDue ran it when the frame passed.
    for (int i = 0; i < released; ++i) m.queueFrame();
}

int EmulatedSimulator::dispatchFaults() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dispatchFaults;
}

void EmulatedSimulator::setOneMessagePerDispatch(bool on) {
    std::lock_guard lock(impl_->mutex);
    // callDispatch reads this once at its start, so a change made by a handler applies from the
    // next dispatch.
    impl_->oneMessagePerDispatch = on;
}

int EmulatedSimulator::heldFrames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

void EmulatedSimulator::setZuluClock(const SimZuluClock& clock) {
    std::lock_guard lock(impl_->mutex);
    impl_->clock = clock;
}

void EmulatedSimulator::sendException(uint32_t exception, uint32_t sendId, uint32_t index) {
    std::lock_guard lock(impl_->mutex);
    impl_->queueException(impl_->current, exception, sendId, index);
}

void EmulatedSimulator::sendBareMessage(uint32_t id) {
    std::lock_guard lock(impl_->mutex);
    // Sends a message made of the common header alone, whatever structure the ID would normally
    // imply.
    impl_->queue(impl_->current, gf_simMessage(SIMCONNECT_RECV{}, id));
}

void EmulatedSimulator::sendRawMessage(std::vector<std::byte> bytes) {
    std::lock_guard lock(impl_->mutex);
    // The bytes go out exactly as given and may be shorter than a message header; callDispatch
    // counts such a message under the null ID.
    impl_->queue(impl_->current, std::move(bytes));
}

std::size_t EmulatedSimulator::pendingMessages() const {
    std::lock_guard lock(impl_->mutex);
    // A message now in the handler's hands is not counted, since callDispatch removed it from the
    // inbox before the call.
    return impl_->current ? impl_->current->inbox.size() : 0;
}

uint64_t EmulatedSimulator::deliveredCount(uint32_t messageId) const {
    std::lock_guard lock(impl_->mutex);
    // Looking up with find keeps the map unchanged for an ID not delivered yet. Messages whose
    // handler threw are counted as well.
    const auto it = impl_->deliveredCounts.find(messageId);
    return it == impl_->deliveredCounts.end() ? 0 : it->second;
}

bool EmulatedSimulator::waitUntilDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // The wait releases the mutex, without which callDispatch could not deliver. The result is
    // false if the condition still does not hold when the time is up.
    return impl_->deliveredSignal.wait_for(lock, timeout, [this] { return impl_->allDelivered(); });
}

// --- the calls

HRESULT EmulatedSimulator::open(HANDLE* handle, const char* name) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    // Attempts are counted before any check, so refused ones count too.
    ++m.openAttempts;
    SimCall call{"SimConnect_Open", 0, 0, 0, gf_simText(name), 0, true};
    if (handle == nullptr) return m.failed(std::move(call));
    *handle = nullptr;
    if (!m.accepting || m.takeFailure(call.function)) return m.failed(std::move(call));
    // There is one current connection at a time: opening another closes the previous one, whose
    // handle callDispatch then refuses.
    if (m.current != nullptr) m.current->open = false;
    // The handle given out is the address of this object. Holding each connection by pointer keeps
    // that address valid when the vector grows, and close leaves the object in place, so a handle
    // used after closing can still be checked.
    m.connections.push_back(std::make_unique<SimConnection>());
    m.current = m.connections.back().get();
    // Set by the first successful open; a reconnection does not move it.
    if (!m.firstConnected) m.firstConnected = SimClock::now();
    SIMCONNECT_RECV_OPEN message{};
    const std::size_t length = std::min(m.applicationName.size(), sizeof(message.szApplicationName) - 1);
    std::memcpy(message.szApplicationName, m.applicationName.data(), length);
    message.dwApplicationVersionMajor = m.version[0];
    message.dwApplicationVersionMinor = m.version[1];
    message.dwApplicationBuildMajor = m.version[2];
    message.dwApplicationBuildMinor = m.version[3];
    message.dwSimConnectVersionMajor = 11;
    // Queued right after the connection is made, so OPEN is the first message its client receives.
    m.queue(m.current, gf_simMessage(message, SIMCONNECT_RECV_ID_OPEN));
    *handle = m.current;
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::close(HANDLE handle) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_Close", 0, 0, 0, {}, 0, true};
    auto* connection = static_cast<SimConnection*>(handle);
    // Closing twice fails, because the first close cleared open; so does closing a connection that
    // a later open replaced.
    if (connection == nullptr || !connection->open || m.takeFailure(call.function)) return m.failed(std::move(call));
    connection->open = false;
    connection->inbox.clear();
    // The simulator finishes the creations it has under way: their objects appear and, like
    // every object of a closed connection, stay; only the answers that would name them are lost.
    if (m.current == connection) m.current = nullptr;
    ++m.closeCount;
    m.deliveredSignal.notify_all();
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::callDispatch(HANDLE handle, DispatchProc proc, void* context) {
    auto* connection = static_cast<SimConnection*>(handle);
    std::size_t due = 0;
    {
        std::lock_guard lock(impl_->mutex);
        auto& m = *impl_;
        // The handle is compared with the current connection before it is read through, so a stale
        // or foreign pointer is refused without being followed.
        if (connection == nullptr || connection != m.current || !connection->open || connection->broken ||
            proc == nullptr)
            return E_FAIL;
        // This comes before the count, so that whatever it queues is delivered in this same
        // dispatch.
        m.realTimeDue();
        // The number is fixed at the start: if 3 messages wait and a handler causes a fourth, this
        // dispatch delivers 3 and the fourth waits for the next. Otherwise a handler that queues
        // an answer each time would keep the loop from ending.
        due = connection->inbox.size();
        if (m.oneMessagePerDispatch) due = std::min<std::size_t>(due, 1);
    }
    // One message at a time, each taken under the lock and delivered outside it, so that a
    // handler may call back. An exception must not leave the handler: the simulator's library
    // would unwind it through C frames. One that does is counted as the client's fault, ends
    // this dispatch and leaves the rest queued.
    for (std::size_t i = 0; i < due; ++i) {
        // This vector owns the bytes the handler sees, so the pointer it receives is valid only
        // until it returns.
        std::vector<std::byte> message;
        {
            std::lock_guard lock(impl_->mutex);
            // Checked anew each round, because the handler just called may have closed the
            // connection, which empties the inbox.
            if (!connection->open || connection->inbox.empty()) break;
            message = std::move(connection->inbox.front());
            connection->inbox.pop_front();
            // Raised under the same lock that takes the message out, so no other thread sees a
            // message that is neither queued nor being delivered.
            ++impl_->delivering;
        }
        auto* head = reinterpret_cast<SIMCONNECT_RECV*>(message.data());
        const uint32_t id = message.size() >= sizeof(SIMCONNECT_RECV) ? head->dwID : DWORD{SIMCONNECT_RECV_ID_NULL};
        // The destructor does the bookkeeping at the end of each round, also when the handler
        // throws, so delivering falls again on both ways out and waiters are woken after the
        // handler is done.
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
        try {
            proc(head, static_cast<DWORD>(message.size()), context);
        } catch (...) {
            // This lock ends with the catch block, before the destructor of delivered locks the
            // same mutex on the way out.
            std::lock_guard lock(impl_->mutex);
            ++impl_->dispatchFaults;
            return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT EmulatedSimulator::subscribeToSystemEvent(HANDLE handle, uint32_t eventId, const char* name) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_SubscribeToSystemEvent", 0, eventId, 0, gf_simText(name), 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    // Stored before the states are told, since queueEvent finds the event's ID through this list.
    connection->subscriptions.push_back({eventId, gf_simText(name)});
    // The running and pause states are told at once to a new subscription of them.
    if (gf_simSameName(gf_simText(name), "Sim")) m.queueEvent("Sim", m.running ? 1 : 0);
    if (gf_simSameName(gf_simText(name), "Pause")) m.queueEvent("Pause", m.paused ? 1 : 0);
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::mapClientEventToSimEvent(HANDLE handle, uint32_t eventId, const char* name) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_MapClientEventToSimEvent", 0, eventId, 0, gf_simText(name), 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    // An event name the simulator does not know (parameter 3) is refused by the server; the
    // client's event stays unmapped.
    if (!lf_mappableEventName(call.text)) {
        // The call itself still succeeds; the refusal reaches the client later, as a message in
        // its inbox that names the packet.
        m.queueException(connection, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, call.packetId, 3);
        return m.done(std::move(call));
    }
    // An ID mapped twice keeps both entries, and transmitClientEvent uses the first.
    connection->mappedEvents.push_back({eventId, gf_simText(name)});
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::addClientEventToNotificationGroup(HANDLE handle, uint32_t groupId, uint32_t eventId,
                                                       bool maskable) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_AddClientEventToNotificationGroup", 0, groupId, eventId, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    connection->groupMembers.push_back({groupId, eventId, maskable});
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::setNotificationGroupPriority(HANDLE handle, uint32_t groupId, uint32_t priority) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_SetNotificationGroupPriority", 0, groupId, priority, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    // A repeated call replaces the earlier priority, and the entry makes the group known even
    // without members.
    connection->groupPriorities[groupId] = priority;
    return m.done(std::move(call));
}

HRESULT EmulatedSimulator::transmitClientEvent(HANDLE handle, uint32_t objectId, uint32_t eventId, uint32_t data,
                                               uint32_t groupId, uint32_t flags) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    SimCall call{"SimConnect_TransmitClientEvent", objectId, eventId, data, {}, 0, true};
    SimConnection* connection = m.begin(handle, call);
    if (connection == nullptr) return m.failed(std::move(call));
    // Copied first, because the call is moved away on the next line while the exceptions below
    // still need its packet number.
    const uint32_t packet = call.packetId;
    // Recorded before the checks, so a transmission that is then refused appears in the record
    // too. The checks below stop at the first fault, so one call gives at most one exception.
    m.record(std::move(call));
    const auto mapped = std::find_if(connection->mappedEvents.begin(), connection->mappedEvents.end(),
                                     [&](const SimNamedId& e) { return e.id == eventId; });
    const auto object = m.aiObjects.find(objectId);
    // The parameter named: the object (2), the event (3), the group (5).
    if (!m.isUser(objectId) && object == m.aiObjects.end()) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 2);
        return S_OK;
    }
    if (mapped == connection->mappedEvents.end()) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 3);
        return S_OK;
    }
    if (!lf_groupKnown(*connection, groupId, flags)) {
        m.queueException(connection, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packet, 5);
        return S_OK;
    }
    const SimReceivedEvent received{eventId, mapped->name, data, groupId, flags};
    // Events to the user's aircraft are only noted; the freeze flags below exist for the AI
    // objects.
    if (m.isUser(objectId)) {
        m.userEvents.push_back(received);
        return S_OK;
    }
    auto& ai = object->second;
    ai.events.push_back(received);
    // Upper case lets the comparisons below work however the client spelled the name when mapping
    // it.
    const std::string name = gf_simUpper(mapped->name);
    // Any data but 0 freezes and 0 releases. The three freezes are independent, each set by its
    // own event.
    if (name == "FREEZE_LATITUDE_LONGITUDE_SET") ai.frozenLatLon = data != 0;
    if (name == "FREEZE_ALTITUDE_SET") ai.frozenAltitude = data != 0;
    if (name == "FREEZE_ATTITUDE_SET") ai.frozenAttitude = data != 0;
    return S_OK;
}

}  // namespace qdr::platform
