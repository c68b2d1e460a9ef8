/*
 * Sets and reads the calling thread's name through pthread calls.
 */
#include "platform/thread_name.h"

#include <pthread.h>

#include <array>

namespace qdr::platform {

void gf_setThreadName(std::string_view name) {
    // Cut beforehand because pthread_setname_np refuses a longer name outright.
    const std::string kept(name.substr(0, threadNameLimitPosix));
    pthread_setname_np(pthread_self(), kept.c_str());
}

std::string gf_threadName() {
    std::array<char, threadNameLimitPosix + 1> name{};
    if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) return {};
    return name.data();
}

}  // namespace qdr::platform
