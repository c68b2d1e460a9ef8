#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests and the local service: replies are scripted
// per path and per form field "querytype" or made by a handler, every request is recorded (unless
// switched off), and a reply can be a fault (empty body, invalid JSON, an HTML 502 page, a
// connection closed without reply, a server that accepts and never answers, a reply held back
// until the test releases it, a body cut short, or a body that stalls after its first bytes).
// One request per connection. A port that takes no connection stands in for a server that a
// connect cannot reach.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hmor::test {

struct Reply {
    enum class Action {
        send,               // status line, headers and body
        closeWithoutReply,  // the connection is closed before a single byte is sent
        stall,              // never answers; the connection is closed when the server stops
        holdUntilReleased,  // sent once releaseHeld() is called (closed unsent when the server stops)
        cutShort,           // the full Content-Length, then only the first cutAfter body bytes and a close
        stallBody,          // the full Content-Length and the first cutAfter body bytes, then nothing more
                            // until the server stops
    };

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    Action action = Action::send;
    std::size_t cutAfter = 0;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, std::string contentType, int status = 200);
    static Reply emptyBody();
    static Reply invalidJson();
    static Reply badGatewayPage();
    static Reply closeWithoutReply();
    static Reply stall();
    static Reply held(Reply reply);
    static Reply cutShort(Reply reply, std::size_t bodyBytesSent);
    static Reply stalledBody(Reply reply, std::size_t bodyBytesSent);
};

struct RecordedRequest {
    std::string method;
    std::string path;                           // without the query string
    std::string target;                         // as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                           // raw bytes as received
    std::map<std::string, std::string> form;     // the decoded fields of a form body or query string

    std::string field(const std::string& name) const;
};

struct ServerOptions {
    int port = 0;                // 0: a free port
    bool recordRequests = true;  // off for a long-running server, whose record would only grow
};

class TestHttpServer {
public:
    // Listens on 127.0.0.1 at a free port (or the options' port); throws std::runtime_error
    // when it cannot.
    TestHttpServer();
    explicit TestHttpServer(const ServerOptions& options);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // One-shot replies, used in order, before the default of the same path and query type.
    // An empty queryType matches any request to the path.
    void enqueue(const std::string& path, const std::string& queryType, Reply reply);
    // The reply given whenever no one-shot reply is left.
    void setDefault(const std::string& path, const std::string& queryType, Reply reply);
    // Without any matching script the server answers 404 with an empty JSON object.

    // Asked first for every request, on the connection's thread (so it must be thread-safe);
    // a reply it gives is sent, none lets the scripts answer.
    using Handler = std::function<std::optional<Reply>(const RecordedRequest&)>;
    void setHandler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path, const std::string& queryType = {}) const;
    std::size_t requestCount(const std::string& path, const std::string& queryType = {}) const;
    // Waits (bounded) until at least count matching requests have arrived; false on time-out.
    bool waitForRequests(const std::string& path, const std::string& queryType, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Lets every reply held so far (and later ones) go out.
    void releaseHeld();
    // Number of connections currently waiting in a stall (of the reply or of its body) or a hold.
    std::size_t waitingConnections() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 that takes no connection: its listener's queue is full and nobody accepts,
// so the system drops every further connection request and a client's connect stalls until the
// client gives up, as with a server that is down behind a firewall that drops.
class UnansweredPort {
public:
    // Throws std::runtime_error when no such port can be set up.
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

private:
    struct Sockets;
    std::unique_ptr<Sockets> sockets_;
};

// Decodes an application/x-www-form-urlencoded text ("+" is a blank, "%XX" a byte).
std::map<std::string, std::string> gf_decodeForm(std::string_view text);

}  // namespace hmor::test
