#pragma once
// Shared by the livery tests: the small aircraft database of the fixtures and text helpers.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "liveries/livery_data.h"

namespace hmor::test {

// Loads tests/fixtures/liveries/dbase.xml into the aircraft database (once per program).
void loadLiveryTestDbase();

// The lines of a text ("a\nb" -> {"a", "b"}).
std::vector<std::string> linesOf(std::string_view text);

// "airl|type|title|atcid|cargo" of a livery, for readable comparisons.
std::string describe(const qdr::LiveryData& livery);
std::vector<std::string> describeAll(const qdr::LiveryList& liveries);

// Copies the fixture Community folder below `target` and returns the copy's path.
std::filesystem::path copyFixtureCommunity(const std::filesystem::path& target);

}  // namespace hmor::test
