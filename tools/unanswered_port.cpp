/*
 * The constructor binds a TCP listener to a loopback port the system picks, then starts
 * connections to it from the same process and accepts none. The listener and those connections
 * stay open for the object's lifetime, since closing them would free the queue. Small wrappers
 * hide the differences between Winsock and POSIX sockets, so the constructor reads the same on
 * both.
 */
#include "tools/unanswered_port.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <vector>

namespace hmor::test {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
// Winsock's handle is unsigned, so a failed socket is found by comparing with this value, not by
// testing for less than zero.
constexpr NativeSocket noSocket = INVALID_SOCKET;
void lf_close(NativeSocket fd) { ::closesocket(fd); }
void lf_setNonBlocking(NativeSocket fd) {
    u_long on = 1;
    ::ioctlsocket(fd, FIONBIO, &on);
}
void lf_startSockets() {
    // Runs once per process, however many ports are made; a failed start is remembered and makes
    // each later call throw too.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("unanswered port: WSAStartup failed");
}
#else
using NativeSocket = int;
constexpr NativeSocket noSocket = -1;
void lf_close(NativeSocket fd) { ::close(fd); }
void lf_setNonBlocking(NativeSocket fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
void lf_startSockets() {}
#endif

// Connections that fill the listener's queue; the system may take a few more than asked for.
constexpr int fillingConnections = 8;

}  // namespace

// Owns the handles apart from the constructor: when that throws halfway, this member is already
// built, so its destructor still closes whatever was opened.
struct UnansweredPort::Sockets {
    NativeSocket listener = noSocket;
    std::vector<NativeSocket> fillers;
    int port = 0;
    ~Sockets() {
        for (const NativeSocket fd : fillers) lf_close(fd);
        if (listener != noSocket) lf_close(listener);
    }
};

UnansweredPort::UnansweredPort() : sockets_(std::make_unique<Sockets>()) {
    lf_startSockets();
    sockets_->listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sockets_->listener == noSocket) throw std::runtime_error("unanswered port: socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initialisation, which lets bind choose a free one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sockets_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sockets_->listener, 0) != 0) {
        throw std::runtime_error("unanswered port: cannot listen on 127.0.0.1");
    }
    // Writes the chosen port into the address, which the connects below then use as their target.
    socklen_t length = sizeof address;
    ::getsockname(sockets_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    sockets_->port = ntohs(address.sin_port);
    // Connections nobody accepts fill the queue; without waiting for them, since the later ones
    // stall as every connect to this port will.
    for (int i = 0; i < fillingConnections; ++i) {
        const NativeSocket filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (filler == noSocket) throw std::runtime_error("unanswered port: socket() failed");
        // Stored before anything else is done with it, so a throw in a later round still closes
        // it.
        sockets_->fillers.push_back(filler);
        lf_setNonBlocking(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
}

// Defined here because the header knows Sockets only by name, and the unique_ptr needs the full
// type to delete it.
UnansweredPort::~UnansweredPort() = default;

int UnansweredPort::port() const { return sockets_->port; }

std::string UnansweredPort::baseUrl() const { return "http://127.0.0.1:" + std::to_string(sockets_->port); }

}  // namespace hmor::test
