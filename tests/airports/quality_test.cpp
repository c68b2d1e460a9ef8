/*
 * Checks the pair of stand quality factors and their label by filling the global stand list with
 * hand-built flights and comparing the results with worked numbers. The first factor covers real
 * flights, the second soft ones (real = 0). A flight with id 0 is disabled and adds to neither,
 * and a list without flights gives -1 for both.
 */
#include "airports/quality.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/airports/airports_fixture.h"

namespace {

using hmor::test::standAt;
using qdr::QualityFactors;

qdr::StandOption flight(uint32_t day, const char* hours, uint32_t id = 1, uint32_t real = 1) {
    qdr::StandOption option;
    option.day = day;
    option.hours = qdr::gf_hours2bitset(hours);
    option.id = id;
    option.real = real;
    return option;
}

class QualityTest : public hmor::test::AirportsTest {};

TEST_F(QualityTest, NoFlightsAtAll) {
    EXPECT_EQ(qdr::gf_qualityFactors(), (QualityFactors{-1, -1}));
    qdr::standList = {standAt("A1", 52.0, 4.0)};
    EXPECT_EQ(qdr::gf_qualityFactors(), (QualityFactors{-1, -1}));
    EXPECT_EQ(qdr::gf_qualityLabel(qdr::gf_qualityFactors()), "  ");
    // Disabled flights still make it a list with flights.
    qdr::standList[0].options = {flight(1, "4", 0)};
    EXPECT_EQ(qdr::gf_qualityFactors(), (QualityFactors{0, 0}));
}

TEST_F(QualityTest, WorkedExamples) {
    // Days 1, 1 and 3 holding 4, 2 and 4 half-hours: x = 60 + 10000 + 200 + 20 = 10280.
    auto furnished = standAt("A1", 52.0, 4.0);
    // The fourth flight has id 0, so its day 5 and its 40 half-hours stay out of the sum: three
    // flights, two distinct days, 4 + 2 + 4 = 10 half-hours.
    furnished.options = {flight(1, "0:3"), flight(1, "10:11"), flight(3, "20:23"), flight(5, "1:40", 0)};
    qdr::standList = {furnished};
    EXPECT_EQ(qdr::gf_qualityFactors(), (QualityFactors{64, 0}));
    EXPECT_EQ(qdr::gf_qualityLabel(qdr::gf_qualityFactors()), "64");

    // Stands without flights still weigh in: the points that gave 64 for one stand are spread over
    // ten, and 64 / 10 gives 6.
    for (int i = 0; i < 9; ++i) qdr::standList.push_back(standAt(fmt::format("B{}", i), 52.0, 4.0));
    EXPECT_EQ(qdr::gf_qualityFactors(), (QualityFactors{6, 0}));
    EXPECT_EQ(qdr::gf_qualityLabel(qdr::gf_qualityFactors()), " 6/ 0");
}

TEST_F(QualityTest, DayZeroCountsFlightsAndHalfHoursButNoDay) {
    auto stand = standAt("A1", 52.0, 4.0);
    // Soft: n = 2, d = 1, s = 48 + 1: x = 40 + 10000 + 100 + 98 = 10238 -> 64.
    stand.options = {flight(0, "0:47", 1, 0), flight(2, "5", 2, 0)};
    qdr::standList = {stand};
    EXPECT_EQ(qdr::gf_qualityFactors(), (QualityFactors{0, 64}));
}

}  // namespace
