#include "core/curl_easy.h"

#include <chrono>
#include <mutex>

namespace qdr {

namespace {

struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

// How long one wait for the transfer lasts at most: the stop and the deadline are looked at in
// between.
constexpr int watchPeriodMs = 100;

CURLcode lf_doneResult(CURLM* multi) {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_RECV_ERROR;
}

}  // namespace

// curl_easy_init would run the global set-up itself, but not safely on two threads at once.
CurlEasyHandle gf_newCurlEasy() {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlEasyHandle(curl_easy_init());
}

CURLcode gf_performWatched(CURL* curl, const TransferWatch& watch, TransferEnd& end) {
    end = TransferEnd::byItself;
    const std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
#if LIBCURL_VERSION_NUM >= 0x075700
    // A transfer left while libcurl's resolver thread still waits for the system's name lookup
    // (a stalled DNS server) must not wait for that lookup: without this, removing the transfer
    // (a stop, a deadline, libcurl's own time-out) joins the thread, however long the lookup takes.
    // The thread ends by itself when the lookup returns.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            result = lf_doneResult(multi.get());
            break;
        }
        if (watch.stopped && watch.stopped()) {
            end = TransferEnd::stopped;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (gf_steadyNow() >= watch.deadline) {
            end = TransferEnd::limitReached;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, watchPeriodMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

}  // namespace qdr
