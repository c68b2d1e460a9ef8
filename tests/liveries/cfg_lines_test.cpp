/*
 * Runs the readers for single aircraft.cfg lines over tables of input and expected result. Most of
 * them return whether the line was accepted and write the value to an output argument. The tests
 * fill that argument beforehand, so they also see whether a refused line leaves it alone.
 */
#include "liveries/cfg_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct KeyCase {
    const char* line;
    std::optional<std::string> title;  // what gf_readTitle gives, nothing when it refuses
};

TEST(CfgLines, TitleLinesAndTheQuoteRule) {
    // A quoted value ends at the closing quote and what follows is dropped, whereas an unquoted
    // one keeps its "//" text. An empty or unclosed quote is refused. A carriage return at the end
    // is trimmed, but one inside the value makes the line invalid.
    const KeyCase cases[] = {
        {"title=A320 DLH", "A320 DLH"},
        {"  TITLE  =  A320 DLH  \r", "A320 DLH"},
        {"Title\t=\tx", "x"},
        {"title = \"AIG A320 DLH\" // house colours", "AIG A320 DLH"},
        {"title = A320 // comment stays", "A320 // comment stays"},
        {"title = \"\"", std::nullopt},
        {"title = \"unclosed", std::nullopt},
        {"title =", std::nullopt},
        {"title", std::nullopt},
        {"titles = x", std::nullopt},
        {"// title = x", std::nullopt},
        {"x title = y", std::nullopt},
        {"title = a\rb", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string out = "unchanged";
        const bool read = qdr::gf_readTitle(c.line, out);
        EXPECT_EQ(read, c.title.has_value()) << c.line;
        EXPECT_EQ(out, c.title.value_or("unchanged")) << c.line;
    }
}

TEST(CfgLines, AirlineAndRegistrationReaders) {
    struct AirlineCase {
        const char* line;
        bool read;
        const char* out;
    };
    // Both ZZZZ and an empty quoted code are read as ZZZ and count as success. A line with nothing
    // after "=" is a refusal and leaves the output as it was.
    const AirlineCase airlines[] = {
        {"icao_airline = dlh", true, "DLH"}, {"icao_airline = ZZZZ", true, "ZZZ"}, {"icao_airline = \"\"", true, "ZZZ"},
        {"ICAO_AIRLINE=\"bawc\"", true, "BAWC"}, {"icao_airline =", false, "-"},
    };
    for (const auto& c : airlines) {
        std::string out = "-";
        EXPECT_EQ(qdr::gf_readIcaoAirline(c.line, out), c.read) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
    std::string reg = "-";
    EXPECT_FALSE(qdr::gf_readAtcId("atc_id = ABCD", reg));
    EXPECT_EQ(reg, "-");
    EXPECT_TRUE(qdr::gf_readAtcId("atc_id = D-ABCD", reg));
    EXPECT_EQ(reg, "D-ABCD");
    // This check looks for the lower-case key anywhere in the line: text before it does not
    // matter, but capitals do.
    EXPECT_TRUE(qdr::gf_hasAtcIdKey("x atc_id=1"));
    EXPECT_FALSE(qdr::gf_hasAtcIdKey("ATC_ID=1"));
    EXPECT_TRUE(qdr::gf_isCommentLine("   // icao_airline = X"));
    EXPECT_FALSE(qdr::gf_isCommentLine("title = x // y"));
}

TEST(CfgLines, SectionHeaders) {
    // Three results have to be told apart: the section number, "10000" for a header whose number
    // cannot be read, and an empty text for a line that is no such header. The number stays text,
    // so 99999999999 passes although it exceeds 32 bits. Fully lower or upper case spelling gets
    // the 10000 fallback, while [FltSim.x] gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"[fltsim.0]", "0"},         {"  [FLTSIM.12]  ", "12"}, {"[Fltsim.7]", "7"},
        {"[fltsim.x]", "10000"},     {"[fltsim.3] x", "10000"}, {"x[FLTSIM.1", "10000"},
        {"//[fltsim.3]", ""},        {"[FltSim.x]", ""},         {"[General]", ""},
        {"[fltsim.99999999999]", "99999999999"},
    };
    for (const auto& [line, number] : cases) EXPECT_EQ(qdr::gf_fltsimNumber(line), number) << line;
}

TEST(CfgLines, RegistrationCheck) {
    struct RegCase {
        const char* value;
        bool valid;
        const char* out;
    };
    // Spaces and commas around the value are trimmed. Two registrations in one value are valid but
    // clear the output, since no single one can be given. Twelve characters are accepted and
    // thirteen refused, and a refused value leaves the output at "-".
    const RegCase cases[] = {
        {"D-ABCD", true, "D-ABCD"},       {" D-ABCD , ", true, "D-ABCD"}, {"D-ABCD,D-ABCE", true, ""},
        {"D-AB*D", false, "-"},           {" , ", false, "-"},            {"ABCDEFGHIJKL", true, "ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLM", false, "-"},
    };
    for (const auto& c : cases) {
        std::string out = "-";
        EXPECT_EQ(qdr::gf_checkRegistration(c.value, out), c.valid) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
}

}  // namespace
