/*
 * Runs a small HTTP/1.1 server on the loopback address that gives tests scripted replies,
 * including broken, late and missing ones. An accept thread starts one thread per connection; that
 * thread reads a single request, lets the handler or the scripts choose a reply, records the
 * request, plays the reply out and closes. The test's thread and the server's threads meet in
 * State, where one mutex guards the scripts, the records and the counters, and one condition
 * variable announces changes. Replies have to be scripted before the client asks, or the request
 * gets the 404 default. UnansweredPort is separate: it offers a port where connection attempts
 * hang.
 */
#include "tools/test_http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace hmor::test {

namespace {

// A stalled or held connection never waits longer than this, so a forgotten release cannot
// keep a test program alive.
constexpr auto maxConnectionWait = std::chrono::seconds(60);
// Checked before each read, so the buffered data can pass this by up to one read of 8192 bytes.
constexpr std::size_t maxHeaderBytes = 64 * 1024;
constexpr std::size_t maxBodyBytes = 16 * 1024 * 1024;

// The few places where Winsock and BSD sockets differ.
#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket noSocket = INVALID_SOCKET;
constexpr int sendFlags = 0;
constexpr int shutdownSend = SD_SEND;
int lf_closeSocket(NativeSocket fd) { return ::closesocket(fd); }
int lf_poll(pollfd* fds, unsigned long count, int timeoutMs) { return ::WSAPoll(fds, count, timeoutMs); }
// Tells an expired receive time-out or an interruption, which are worth a retry, from a real
// error. It must be called right after the failed recv, before another socket call changes the
// last error.
bool lf_receiveTimedOut() {
    const int error = ::WSAGetLastError();
    return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK || error == WSAEINTR;
}
NativeSocket lf_streamSocket() { return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }
void lf_setReceiveTimeout(NativeSocket fd, int milliseconds) {
    // Winsock takes this time-out as a DWORD of milliseconds, where BSD sockets take a timeval.
    const DWORD timeout = static_cast<DWORD>(milliseconds);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}
// SO_REUSEADDR would let another socket take the port over here; exclusive use is the default
// wish.
void lf_allowPortReuse(NativeSocket fd) {
    const BOOL yes = TRUE;
    ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}
void lf_setNonBlocking(NativeSocket fd) {
    u_long on = 1;
    ::ioctlsocket(fd, FIONBIO, &on);
}
// Winsock works only between WSAStartup and WSACleanup; one start serves the whole process.
void lf_startSockets() {
    // The static is initialised once, even when several threads arrive together, and its result is
    // kept: after a failed start every later call throws too.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("test server: WSAStartup failed");
}
#else
using NativeSocket = int;
constexpr NativeSocket noSocket = -1;
// Without this flag, sending to a client that has already closed would raise SIGPIPE and end the
// test program; with it, send just returns an error.
constexpr int sendFlags = MSG_NOSIGNAL;
constexpr int shutdownSend = SHUT_WR;
int lf_closeSocket(NativeSocket fd) { return ::close(fd); }
int lf_poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
bool lf_receiveTimedOut() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
// SOCK_CLOEXEC keeps the socket out of programs the test process starts, which could otherwise
// hold the port open.
NativeSocket lf_streamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
void lf_setReceiveTimeout(NativeSocket fd, int milliseconds) {
    // Splits into whole seconds and microseconds: 100 ms becomes {0, 100000} and 1500 ms becomes
    // {1, 500000}.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}
// Lets a server take a fixed port again while old connections on it are still in TIME_WAIT.
void lf_allowPortReuse(NativeSocket fd) {
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
// Reads the current flags first, so that setting O_NONBLOCK does not clear the others.
void lf_setNonBlocking(NativeSocket fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
void lf_startSockets() {}
#endif

// Sole owner of a socket handle: it closes the handle when destroyed and can be moved but not
// copied, so no handle is closed twice. noSocket marks the empty state.
class Socket {
public:
    explicit Socket(NativeSocket fd = noSocket) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = noSocket; }
    Socket& operator=(Socket&& other) noexcept {
        // Without this check, a self-move would close the handle and lose it.
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = noSocket;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    NativeSocket fd() const { return fd_; }
    bool valid() const { return fd_ != noSocket; }
    void reset() {
        if (fd_ != noSocket) lf_closeSocket(fd_);
        fd_ = noSocket;
    }

private:
    NativeSocket fd_;
};

std::string lf_lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Also drops a trailing carriage return. The result is a view into the caller's text and must not
// outlive it.
std::string_view lf_trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

int lf_hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one form name or value: "%41+b" becomes "A b". A percent sign without two hex digits
// after it stays as it is, so "100%" comes back unchanged.
std::string lf_decodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && lf_hexValue(text[i + 1]) >= 0 && lf_hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(lf_hexValue(text[i + 1]) * 16 + lf_hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The default text keeps the status line well formed for other codes; clients go by the number.
std::string_view lf_reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Reads what has arrived; retries while the socket's short receive time-out expires, so that
// a stopping server is noticed. Gives up after a minute of silence.
long lf_recvSome(NativeSocket fd, char* buffer, std::size_t size, const std::atomic<bool>& stopping) {
    // Set anew on each call, so a slow client that keeps sending is not cut off by the total time
    // it takes.
    const auto deadline = std::chrono::steady_clock::now() + maxConnectionWait;
    // Capped at 1 MiB because Winsock takes an int length.
    const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
        const auto got = ::recv(fd, buffer, want, 0);
        // Zero means that the client closed its side. The callers treat it like -1, since they ask
        // for more only when the request is still incomplete.
        if (got >= 0) return static_cast<long>(got);
        if (!lf_receiveTimedOut()) return -1;
    }
    return -1;
}

// Loops because send may take only part of the bytes. False means the connection failed part-way;
// empty input succeeds without a send.
bool lf_sendAll(NativeSocket fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const auto sent = ::send(fd, bytes.data(), size, sendFlags);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The replies for one key: those in `once` are used up in order, one per request, while `fallback`
// is copied out as often as it is needed.
struct Script {
    std::deque<Reply> once;
    std::optional<Reply> fallback;
};

}  // namespace

Reply Reply::json(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(std::string body, std::string contentType, int status) {
    Reply reply = json(std::move(body), status);
    reply.contentType = std::move(contentType);
    return reply;
}

Reply Reply::emptyBody() { return json(std::string()); }

// The body stops inside an array, but its Content-Length matches what is sent, so the transfer
// succeeds and only the JSON parsing fails.
Reply Reply::invalidJson() { return json(R"({"status": 200, "data": {"a1b2c3": [1, 2)"); }

// Gives a client that expects JSON an HTML page along with the error status.
Reply Reply::badGatewayPage() {
    return text("<html><head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1>"
                "</center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
                "text/html", 502);
}

Reply Reply::closeWithoutReply() {
    Reply reply;
    reply.action = Action::closeWithoutReply;
    return reply;
}

// The connection stays open without a byte sent until the server stops or maxConnectionWait
// passes; releaseHeld does not end it.
Reply Reply::stall() {
    Reply reply;
    reply.action = Action::stall;
    return reply;
}

// Keeps the given status and body, and serve sends them once releaseHeld has been called.
Reply Reply::held(Reply reply) {
    reply.action = Action::holdUntilReleased;
    return reply;
}

// Sends the headers and the first bodyBytesSent bytes, then ends the connection. The headers still
// announce the full length, so the client can tell that the body is incomplete.
Reply Reply::cutShort(Reply reply, std::size_t bodyBytesSent) {
    reply.action = Action::cutShort;
    reply.cutAfter = bodyBytesSent;
    return reply;
}

// Like cutShort, but the connection stays open after the partial body, so the client waits for the
// rest instead of seeing an end.
Reply Reply::stalledBody(Reply reply, std::size_t bodyBytesSent) {
    reply.action = Action::stallBody;
    reply.cutAfter = bodyBytesSent;
    return reply;
}

// A missing field and an empty one both give an empty string; look in `form` to tell them apart.
std::string RecordedRequest::field(const std::string& name) const {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

// Splits first and decodes afterwards, so an encoded separator stays inside its value: "q=a%26b"
// gives q = "a&b". Only the first equals sign of a pair splits it. In "a=1&b&a=2" the later a wins
// and b is empty.
std::map<std::string, std::string> gf_decodeForm(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            fields[lf_decodeComponent(pair)] = std::string();
        } else {
            fields[lf_decodeComponent(pair.substr(0, eq))] = lf_decodeComponent(pair.substr(eq + 1));
        }
    }
    return fields;
}

// The flag is shared with the thread, which sets it as its last step; a set flag means that
// joining will hardly wait.
struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

// The members above the mutex are set before the accept thread starts, apart from the atomic
// `stopping`. Those below it are used by several threads and need the mutex.
struct TestHttpServer::State {
    Socket listener;
    int port = 0;
    bool recordRequests = true;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Keyed by path and querytype; an empty querytype serves as the catch-all for its path.
    std::map<std::pair<std::string, std::string>, Script> scripts;
    Handler handler;
    std::vector<RecordedRequest> recorded;
    std::list<Connection> connections;
    bool heldReleased = false;
    std::size_t waiting = 0;

    void acceptLoop();
    void joinFinishedConnections();
    void serve(Socket connection);
    bool readRequest(NativeSocket fd, RecordedRequest& request);
    Reply chooseReply(const RecordedRequest& request);
    // Waits until the server stops or (when releasable) the test releases held replies.
    bool waitForRelease(bool releasable);
};

void TestHttpServer::State::acceptLoop() {
    while (!stopping.load()) {
        pollfd pfd{listener.fd(), POLLIN, 0};
        // Polls for 20 ms at a time rather than blocking in accept, so the loop soon sees
        // `stopping`.
        if (lf_poll(&pfd, 1, 20) <= 0) continue;
        Socket connection(::accept(listener.fd(), nullptr, nullptr));
        if (!connection.valid()) continue;
        std::lock_guard lock(mutex);
        joinFinishedConnections();
        Connection& added = connections.emplace_back();
        // The thread takes over the socket and its own reference to the flag. It may use `this`
        // because the server's destructor joins every connection thread before it lets go of the
        // state.
        added.thread = std::thread([this, c = std::move(connection), finished = added.finished]() mutable {
            serve(std::move(c));
            finished->store(true);
        });
    }
}

// A server that runs for hours serves thousands of connections: their threads are joined as
// they end rather than when the server stops.
void TestHttpServer::State::joinFinishedConnections() {
    // The caller holds the mutex. Joining under it cannot deadlock, because a thread marked
    // finished has already left serve and needs the mutex no more.
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Fills in the request from the socket; false means that it was malformed, too large or not
// completed, and serve then closes without recording or answering it. For "GET /a?x=1 HTTP/1.1"
// the target is "/a?x=1", the path "/a" and the form holds x = "1".
bool TestHttpServer::State::readRequest(NativeSocket fd, RecordedRequest& request) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    char buffer[8192];
    // The end of the headers may be split over two reads, so the search covers all data so far,
    // not just the newest piece.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxHeaderBytes) return false;
        const auto got = lf_recvSome(fd, buffer, sizeof buffer, stopping);
        if (got <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    std::string_view head(data.data(), headerEnd);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.find(' ', sp1 == std::string_view::npos ? 0 : sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return false;
    request.method = std::string(requestLine.substr(0, sp1));
    request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.form = gf_decodeForm(std::string_view(request.target).substr(question + 1));

    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Names are stored in lower case because HTTP header names ignore case; the lookups below
        // rely on it. A repeated header keeps its last value.
        request.headers[lf_lower(lf_trim(line.substr(0, colon)))] = std::string(lf_trim(line.substr(colon + 1)));
    }

    std::size_t length = 0;
    if (const auto it = request.headers.find("content-length"); it != request.headers.end()) {
        length = static_cast<std::size_t>(std::stoull(it->second));
        if (length > maxBodyBytes) return false;
    }
    // Such a client holds its body back until it gets this interim reply, so it has to go out
    // before the body is read.
    if (const auto it = request.headers.find("expect"); it != request.headers.end() && lf_lower(it->second) == "100-continue") {
        if (!lf_sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    // The reads for the headers may already have brought in part or all of the body.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const auto got = lf_recvSome(fd, buffer, sizeof buffer, stopping);
        if (got <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    // Drops bytes beyond the announced length. Without a Content-Length header the length is 0 and
    // the body ends up empty.
    request.body.resize(std::min(request.body.size(), length));
    // Compares only the start, because a charset parameter may follow the type.
    if (const auto it = request.headers.find("content-type");
        it != request.headers.end() && lf_lower(it->second).starts_with("application/x-www-form-urlencoded")) {
        // Body fields join those from the query string and replace any of the same name.
        for (auto& [name, value] : gf_decodeForm(request.body)) request.form[name] = value;
    }
    return true;
}

// Call with the mutex held, since it takes one-time replies out of the queues. One-time replies
// come first, then fallbacks, and in both rounds the exact querytype goes before the catch-all. So
// a one-time reply queued for the whole path still beats a fallback set for the exact querytype.
Reply TestHttpServer::State::chooseReply(const RecordedRequest& request) {
    const std::string queryType = request.field("querytype");
    const std::pair<std::string, std::string> keys[] = {{request.path, queryType}, {request.path, std::string()}};
    for (const auto& key : keys) {
        auto it = scripts.find(key);
        if (it != scripts.end() && !it->second.once.empty()) {
            Reply reply = std::move(it->second.once.front());
            it->second.once.pop_front();
            return reply;
        }
    }
    for (const auto& key : keys) {
        auto it = scripts.find(key);
        if (it != scripts.end() && it->second.fallback) return *it->second.fallback;
    }
    return Reply::json("{}", 404);
}

// True only when a release ended the wait; a time-out or a stopping server gives false. With
// releasable false the result is therefore always false, and the callers ignore it.
bool TestHttpServer::State::waitForRelease(bool releasable) {
    std::unique_lock lock(mutex);
    // Counted under the mutex, so waitingConnections can tell a test that a reply is really being
    // held.
    ++waiting;
    changed.notify_all();
    const bool released = changed.wait_for(lock, maxConnectionWait, [&] {
        return stopping.load() || (releasable && heldReleased);
    });
    --waiting;
    return released && !stopping.load();
}

void TestHttpServer::State::serve(Socket connection) {
    // Short receive time-outs let the reads notice a stopping server.
    lf_setReceiveTimeout(connection.fd(), 100);
    RecordedRequest request;
    if (!readRequest(connection.fd(), request)) return;

    // The handler is copied under the lock but called outside it, so a slow handler does not block
    // other connections and may itself call the server's methods.
    Handler handle;
    {
        std::lock_guard lock(mutex);
        handle = handler;
    }
    std::optional<Reply> handled;
    if (handle) handled = handle(request);
    Reply reply;
    {
        std::lock_guard lock(mutex);
        // Recorded before anything is sent, so a client that has its reply can rely on the request
        // being in the list. A handler, however, runs before its own request is recorded.
        if (recordRequests) recorded.push_back(request);
        // A handler that returns no reply leaves the choice to the scripts.
        reply = handled ? std::move(*handled) : chooseReply(request);
        changed.notify_all();
    }
    switch (reply.action) {
        case Reply::Action::closeWithoutReply:
            return;
        case Reply::Action::stall:
            waitForRelease(false);
            return;
        case Reply::Action::holdUntilReleased:
            if (!waitForRelease(true)) return;
            break;
        case Reply::Action::send:
        case Reply::Action::cutShort:
        case Reply::Action::stallBody:
            break;
    }
    const bool partial = reply.action == Reply::Action::cutShort || reply.action == Reply::Action::stallBody;
    // Content-Length always gives the full body size, even for a partial body: with 100 bytes and
    // cutAfter 10, the client is told 100 and gets 10. A cutAfter beyond the body's size sends all
    // of it.
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(lf_reason(reply.status)) +
                           "\r\nContent-Type: " + reply.contentType +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + (partial ? reply.body.substr(0, reply.cutAfter) : reply.body);
    lf_sendAll(connection.fd(), response);
    if (reply.action == Reply::Action::stallBody) {
        waitForRelease(false);
        return;
    }
    ::shutdown(connection.fd(), shutdownSend);
    // Drain what the client may still send, so that the close does not reset the connection
    // before the client has read the reply.
    char sink[512];
    // Ends when the client closes, or when a read times out after 100 ms without data.
    while (::recv(connection.fd(), sink, sizeof sink, 0) > 0) {
    }
}

TestHttpServer::TestHttpServer() : TestHttpServer(ServerOptions{}) {}

TestHttpServer::TestHttpServer(const ServerOptions& options) : state_(std::make_shared<State>()) {
    if (options.port < 0 || options.port > 65535) throw std::runtime_error("test server: port out of range");
    state_->recordRequests = options.recordRequests;
    lf_startSockets();
    state_->listener = Socket(lf_streamSocket());
    if (!state_->listener.valid()) throw std::runtime_error("test server: socket() failed");
    lf_allowPortReuse(state_->listener.fd());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    if (::bind(state_->listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state_->listener.fd(), 64) != 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1 port " + std::to_string(options.port));
    }
    socklen_t length = sizeof address;
    ::getsockname(state_->listener.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    state_->port = ntohs(address.sin_port);
    // Started last, because every failure above throws and a running thread would then be left
    // unjoined. The raw pointer stays valid, as the destructor joins this thread first.
    state_->acceptThread = std::thread([state = state_.get()] { state->acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex, so that a waiting thread cannot check the flag, miss this
        // notification and then sleep on until its time-out.
        state_->stopping.store(true);
        state_->changed.notify_all();
    }
    // Joined before the list is taken, so no new connection can be added afterwards.
    state_->acceptThread.join();
    std::list<Connection> connections;
    {
        std::lock_guard lock(state_->mutex);
        // The list is moved out and joined without the lock, because the connection threads may
        // need the mutex to finish.
        connections.swap(state_->connections);
    }
    for (auto& connection : connections) connection.thread.join();
}

int TestHttpServer::port() const { return state_->port; }

std::string TestHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// Adds to the queue for this key; several calls script a sequence, for example a failure followed
// by a success.
void TestHttpServer::enqueue(const std::string& path, const std::string& queryType, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[{path, queryType}].once.push_back(std::move(reply));
}

void TestHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

// Replaces an earlier fallback for the same key; queued one-time replies still go first.
void TestHttpServer::setDefault(const std::string& path, const std::string& queryType, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[{path, queryType}].fallback = std::move(reply);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so the caller can look through it while new requests come in.
    return state_->recorded;
}

// An empty queryType matches every request to the path. If recording is switched off in the
// options, the result is always empty.
std::vector<RecordedRequest> TestHttpServer::requests(const std::string& path, const std::string& queryType) const {
    std::vector<RecordedRequest> matching;
    std::lock_guard lock(state_->mutex);
    for (const auto& request : state_->recorded) {
        if (request.path == path && (queryType.empty() || request.field("querytype") == queryType)) matching.push_back(request);
    }
    return matching;
}

std::size_t TestHttpServer::requestCount(const std::string& path, const std::string& queryType) const {
    return requests(path, queryType).size();
}

bool TestHttpServer::waitForRequests(const std::string& path, const std::string& queryType, std::size_t count,
                                     std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // Counts all matching requests since the server started, not just those after this call, so it
    // returns at once when enough are already there. It wakes whenever serve records a request,
    // and gives false when the limit passes first.
    return state_->changed.wait_for(lock, limit, [&] {
        std::size_t n = 0;
        for (const auto& request : state_->recorded) {
            if (request.path == path && (queryType.empty() || request.field("querytype") == queryType)) ++n;
        }
        return n >= count;
    });
}

void TestHttpServer::releaseHeld() {
    std::lock_guard lock(state_->mutex);
    // Stays set for the rest of the server's life: replies held later go out without waiting.
    state_->heldReleased = true;
    state_->changed.notify_all();
}

std::size_t TestHttpServer::waitingConnections() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

// Connections that fill the listener's queue; the system may take a few more than asked for.
constexpr int fillingConnections = 8;

// The fillers have to stay open as long as the port is in use, since closing them could free
// places in the queue.
struct UnansweredPort::Sockets {
    Socket listener;
    std::vector<Socket> fillers;
    int port = 0;
};

UnansweredPort::UnansweredPort() : sockets_(std::make_unique<Sockets>()) {
    lf_startSockets();
    sockets_->listener = Socket(lf_streamSocket());
    if (!sockets_->listener.valid()) throw std::runtime_error("unanswered port: socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks one. The backlog of 0 asks for the shortest
    // possible queue, and accept is never called on this listener.
    if (::bind(sockets_->listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sockets_->listener.fd(), 0) != 0) {
        throw std::runtime_error("unanswered port: cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(sockets_->listener.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    sockets_->port = ntohs(address.sin_port);
    // Connections nobody accepts fill the queue, without waiting for them: the later ones stall as
    // every connect to this port will.
    for (int i = 0; i < fillingConnections; ++i) {
        Socket filler(lf_streamSocket());
        if (!filler.valid()) throw std::runtime_error("unanswered port: socket() failed");
        // A blocking connect would hang here as soon as the queue is full. The result of connect
        // is ignored, because a non-blocking one normally reports that it is still in progress.
        lf_setNonBlocking(filler.fd());
        ::connect(filler.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets_->fillers.push_back(std::move(filler));
    }
}

UnansweredPort::~UnansweredPort() = default;

int UnansweredPort::port() const { return sockets_->port; }

std::string UnansweredPort::baseUrl() const { return "http://127.0.0.1:" + std::to_string(sockets_->port); }

}  // namespace hmor::test
