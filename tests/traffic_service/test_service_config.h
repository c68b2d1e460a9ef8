#pragma once
// Points the service client at a test server on 127.0.0.1 with the test licence key and
// timeouts short enough for a test.
#include <chrono>
#include <string>

#include "traffic_service/rt_client.h"

namespace hmor::test {

inline void useTestService(const std::string& baseUrl, std::chrono::seconds requestTimeout = std::chrono::seconds(10)) {
    qdr::RtServiceConfig config;
    config.apiHost = baseUrl;
    config.licenseKey = "TEST-KEY";
    config.connectTimeout = std::chrono::seconds(5);
    config.requestTimeout = requestTimeout;
    qdr::gf_setRtServiceConfig(config);
}

}  // namespace hmor::test
