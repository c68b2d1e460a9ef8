#pragma once
// A port on 127.0.0.1 that takes no connection: its listener's queue is full and nobody accepts,
// so the system drops every further connection request and a client's connect stalls until the
// client gives up, as with a server that is down behind a firewall that drops.
#include <memory>
#include <string>

namespace hmor::test {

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

}  // namespace hmor::test
