#pragma once
// A small aircraft database and a hand-made livery list for the table, registration-code and
// matcher tests. The database replaces the program's for the life of the fixture and the
// previous one comes back afterwards, so other tests of this program keep theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/app_shell.h"
#include "core/dbase.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "liveries/livery_data.h"
#include "liveries/livery_matcher.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "tests/support/test_env.h"

namespace hmor::test {

inline qdr::LiveryData livery(std::string airl, std::string type, std::string title, std::string atcid = {},
                              bool cargo = false) {
    qdr::LiveryData data;
    data.airl = std::move(airl);
    data.type = std::move(type);
    data.title = std::move(title);
    data.atcid = std::move(atcid);
    data.cargo = cargo;
    data.rank = 1;
    return data;
}

inline std::vector<std::string> linesOfText(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

inline qdr::LiveryList sortedLiveries(qdr::LiveryList list) {
    std::sort(list.begin(), list.end(), qdr::gf_liveryOrder);
    return list;
}

// Types: A320/B737/B738 and B744/B748 similar groups; C172 light with PA28 similar; DA40
// light alone; C25A business jet; EC35, H145 rotorcraft; B77W, B744, B748, MD11 heavy; F16
// high performance.
class ScopedTestDbase {
public:
    ScopedTestDbase() {
        savedSets_ = qdr::dbaseTypeSets;
        savedGroups_ = qdr::similarTypeGroups;
        savedRecords_ = qdr::dbaseRecords;
        auto& sets = qdr::dbaseTypeSets;
        sets = {};
        sets.large = {"A320", "A321", "B737", "B738"};
        sets.heavy = {"B744", "B748", "B77W", "MD11"};
        sets.buzjet = {"C25A", "C56X"};
        sets.rotorcraft = {"EC35", "H145"};
        sets.highPerformance = {"F16"};
        for (const auto* set : {&sets.large, &sets.heavy, &sets.buzjet, &sets.rotorcraft, &sets.highPerformance}) {
            sets.aircrafts.insert(set->begin(), set->end());
        }
        sets.aircrafts.insert({"C172", "PA28", "DA40"});
        qdr::similarTypeGroups = {{"A320", "B737", "B738"}, {"B744", "B748"}, {"C172", "PA28"}};
        qdr::dbaseRecords = {
            {"D-AIAA", "DLH", "A320", "DLH", false},
            {"D-ALCA", "DLH", "MD11", "DLH", true},
            {"G-EUPA", "BAW", "A320", "", false},
            {"N12345", "", "C172", "", false},
            {"OO-SNA", "EIN", "A320", "BEL", false},
        };
    }
    ~ScopedTestDbase() {
        qdr::dbaseTypeSets = std::move(savedSets_);
        qdr::similarTypeGroups = std::move(savedGroups_);
        qdr::dbaseRecords = std::move(savedRecords_);
    }
    ScopedTestDbase(const ScopedTestDbase&) = delete;
    ScopedTestDbase& operator=(const ScopedTestDbase&) = delete;

private:
    qdr::DbaseTypeSets savedSets_;
    std::vector<std::vector<std::string>> savedGroups_;
    std::vector<qdr::DbaseRec> savedRecords_;
};

// Tables empty before and after each test, with a fresh log and the category settings on.
class LiveryTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        restartLog();
        qdr::gf_resetExitState();
        qdr::gf_markLiveryTablesInUse(false);
        qdr::gf_clearLiveryTables();
        qdr::refusedLiveries.clear();
        qdr::notCreatedLiveries.clear();
        for (auto* setting : {&qdr::LIGHT_AIRCRAFT, &qdr::HIGH_PERF_AIRCRAFT, &qdr::HELICOPTERS}) setting->value = true;
        qdr::MATCHING_DEPTH.value = 4;
        qdr::gf_seedThreadRandom(7);
    }
    void TearDown() override {
        qdr::gf_markLiveryTablesInUse(false);
        qdr::gf_clearLiveryTables();
        qdr::refusedLiveries.clear();
        qdr::notCreatedLiveries.clear();
    }

    ScopedTestDbase dbase;
};

}  // namespace hmor::test
