#include "core/curl_easy.h"

#include <mutex>

namespace qdr {

// curl_easy_init would run the global set-up itself, but not safely on two threads at once.
CurlEasyHandle gf_newCurlEasy() {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlEasyHandle(curl_easy_init());
}

}  // namespace qdr
