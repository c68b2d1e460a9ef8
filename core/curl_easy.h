#pragma once
// An owned libcurl easy handle; libcurl's global set-up runs once, before the first handle.
// A transfer that a stop or a deadline of the program may end before libcurl's own limits.
#include <curl/curl.h>

#include <functional>
#include <memory>

#include "core/clock.h"

namespace qdr {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

// A fresh handle; empty when libcurl cannot make one.
CurlEasyHandle gf_newCurlEasy();

// What ends a transfer besides libcurl's own limits: `stopped` (may be empty) and the deadline
// on the program's clock, both looked at every 100 ms, also while the server sends nothing.
struct TransferWatch {
    std::function<bool()> stopped;
    SteadyTime deadline = SteadyTime::max();
};

enum class TransferEnd {
    byItself,      // libcurl's result: done, failed or timed out by its own limits
    stopped,       // `stopped` said so; the result is CURLE_ABORTED_BY_CALLBACK
    limitReached,  // the deadline passed; the result is CURLE_OPERATION_TIMEDOUT
};

// Performs the transfer set up on `curl`, on a multi handle of its own, so that it can be left
// between two waits without waiting for the server, nor for a name lookup that does not return.
CURLcode gf_performWatched(CURL* curl, const TransferWatch& watch, TransferEnd& end);

}  // namespace qdr
