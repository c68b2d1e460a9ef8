#include "tests/liveries/liveries_test_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/encoding.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace hmor::test {

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    qdr::gf_splitLines(text, lines);
    return lines;
}

std::string describe(const qdr::LiveryData& livery) {
    return fmt::format("{}|{}|{}|{}|{}", livery.airl, livery.type, livery.title, livery.atcid,
                       livery.cargo ? "cargo" : "pax");
}

std::vector<std::string> describeAll(const qdr::LiveryList& liveries) {
    std::vector<std::string> result;
    for (const auto& livery : liveries) result.push_back(describe(livery));
    return result;
}

fs::path copyFixtureCommunity(const fs::path& target) {
    const auto copy = target / "Community";
    fs::create_directories(copy);
    fs::copy(fixturePath("liveries/Community"), copy, fs::copy_options::recursive);
    return copy;
}

}  // namespace hmor::test
