// Thread names as the system keeps them: whole, or cut to the bytes Linux keeps.
#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qp = qdr::platform;

namespace {

TEST(ThreadName, ANamedThreadReadsItsNameBack) {
    struct Case {
        std::string name;
        std::string kept;
    };
    const std::string longName = "Start-up thread of the engine";
#ifdef _WIN32
    const std::string keptLong = longName;
#else
    // Taking the length from the shared constant keeps this expectation in step with the limit.
    const std::string keptLong = longName.substr(0, qp::threadNameLimitPosix);
#endif
    const std::vector<Case> cases = {{"Traffic Reader", "Traffic Reader"}, {longName, keptLong}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        // A new thread takes the name, so the test runner's own stays as it was. The join comes
        // before the comparison, so the write to seen has finished.
        std::thread([&] {
            qp::gf_setThreadName(c.name);
            seen = qp::gf_threadName();
        }).join();
        EXPECT_EQ(seen, c.kept);
    }
}

}  // namespace
