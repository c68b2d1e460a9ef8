#pragma once
// An owned libcurl easy handle; libcurl's global set-up runs once, before the first handle.
#include <curl/curl.h>

#include <memory>

namespace qdr {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

// A fresh handle; empty when libcurl cannot make one.
CurlEasyHandle gf_newCurlEasy();

}  // namespace qdr
