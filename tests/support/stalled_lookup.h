#pragma once
// Name lookups that do not return, as with a DNS server that does not answer: while a
// StalledLookup lives, every lookup of `hostName` hangs until its limit has passed or the object
// is destroyed, and then fails. The test program's own getaddrinfo stands in front of the C
// library's, which it asks for every other name; it exists only where the program's libcurl
// calls the C library's lookup by name (not on Windows, where supported() is false).
#include <chrono>
#include <cstddef>
#include <string>

namespace hmor::test {

class StalledLookup {
public:
    static constexpr const char* hostName = "lookup-stalls.test";
    static bool supported();

    explicit StalledLookup(std::chrono::milliseconds limit);
    ~StalledLookup();  // every hanging lookup fails at once
    StalledLookup(const StalledLookup&) = delete;
    StalledLookup& operator=(const StalledLookup&) = delete;

    std::size_t begun() const;  // lookups of hostName begun while this object lives
    // "http://lookup-stalls.test:<port>"
    static std::string baseUrl(int port);
};

}  // namespace hmor::test
