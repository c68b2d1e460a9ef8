/*
 * Checks the text helpers with small tables of inputs and exact results. The tests share no state
 * and can run in any order. The edge cases carry most of the meaning: empty texts, bytes outside
 * ASCII, numbers at the limits of their type and banners too narrow for their title.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Pieces = std::vector<std::string>;

// Vertical tab and form feed are not trimmed, and blanks inside the text stay. The copying and the
// in-place variant must give the same result.
TEST(Strings, TrimRemovesOnlyBlankTabCrLf) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \tA B\r\n", "A B"}, {"", ""}, {" \t\r\n", ""}, {"x", "x"}, {"\vx\f", "\vx\f"}, {"  a  b  ", "a  b"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(qdr::gf_trim(text), expected) << "'" << text << "'";
        std::string inPlace = text;
        qdr::gf_trimInPlace(inPlace);
        EXPECT_EQ(inPlace, expected) << "'" << text << "'";
    }
}

TEST(Strings, CommaLists) {
    // This split keeps the order and the empty pieces. An empty text gives no piece at all, while
    // a single comma gives two empty ones.
    EXPECT_EQ(qdr::gf_splitCommaTrimmed("a, b,,c"), (Pieces{"a", "b", "", "c"}));
    EXPECT_EQ(qdr::gf_splitCommaTrimmed(""), Pieces{});
    EXPECT_EQ(qdr::gf_splitCommaTrimmed(","), (Pieces{"", ""}));
    EXPECT_EQ(qdr::gf_splitCommaTrimmed(" x "), Pieces{"x"});
    // This split trims too, but returns a sorted list without duplicates: "b, a,b," has the pieces
    // b, a, b and an empty one, which become "", a, b.
    EXPECT_EQ(qdr::gf_splitComma("b, a,b,"), (Pieces{"", "a", "b"}));
    EXPECT_EQ(qdr::gf_splitComma(""), Pieces{});
    EXPECT_EQ(qdr::gf_splitComma("PH-B, D-A ,PH-B,PH-A"), (Pieces{"D-A", "PH-A", "PH-B"}));
}

TEST(Strings, Comparisons) {
    // The second text must be the first plus one star. The star is no wildcard, so "KL*" does not
    // match "KLM".
    EXPECT_TRUE(qdr::gf_equalsWithStar("KLM", "KLM*"));
    EXPECT_FALSE(qdr::gf_equalsWithStar("KLM", "KLM"));
    EXPECT_FALSE(qdr::gf_equalsWithStar("KLM", "KLMX"));
    EXPECT_FALSE(qdr::gf_equalsWithStar("KLM", "KL*"));
    EXPECT_TRUE(qdr::gf_equalsWithStar("", "*"));

    // The second text alone is converted, so the first must already be in upper case; "klm" does
    // not even equal itself.
    EXPECT_TRUE(qdr::gf_isEqualUpper("KLM", "klm"));
    EXPECT_TRUE(qdr::gf_isEqualUpper("KLM", "KlM"));
    EXPECT_FALSE(qdr::gf_isEqualUpper("klm", "klm"));
    EXPECT_FALSE(qdr::gf_isEqualUpper("KLM", "klm "));
}

TEST(Strings, CaseChangesTouchAsciiLettersOnly) {
    // Bytes of UTF-8 sequences (and any byte >= 0x80) pass unchanged.
    EXPECT_EQ(qdr::gf_toUpper("abz-AZ 09 caf\xC3\xA9 \xFF\x80"), "ABZ-AZ 09 CAF\xC3\xA9 \xFF\x80");
    // The two bytes of the umlaut pass through, so the text keeps its length and stays valid
    // UTF-8.
    std::string text = "m\xC3\xBCnchen";
    qdr::gf_toUpperInPlace(text);
    EXPECT_EQ(text, "M\xC3\xBCNCHEN");
    EXPECT_EQ(qdr::gf_toupperChar('q'), 'Q');
    EXPECT_EQ(qdr::gf_toupperChar('\xE9'), '\xE9');
    EXPECT_TRUE(qdr::gf_isEqualUpper("\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"));
    EXPECT_EQ(qdr::gf_toLower("ABZ-az 09 CAF\xC3\x89 \xFF\x80"), "abz-az 09 caf\xC3\x89 \xFF\x80");
}

TEST(Strings, ReplaceAllGoesOnAfterEachReplacement) {
    EXPECT_EQ(qdr::gf_replaceAll("Some Big Maker", " ", "%20"), "Some%20Big%20Maker");
    // Joining the rest can leave a new pair of characters, here "//"; the search moves on and does
    // not go back over it.
    EXPECT_EQ(qdr::gf_replaceAll("a/../b/..", "..", ""), "a//b/");
    EXPECT_EQ(qdr::gf_replaceAll("aaa", "a", "aa"), "aaaaaa");  // the text put in is not searched again
    // An empty search text would match at every position, so the text is returned as it is.
    EXPECT_EQ(qdr::gf_replaceAll("abc", "", "x"), "abc");
}

TEST(Strings, NumberTexts) {
    EXPECT_EQ(qdr::gf_formatFloat(2.0f), "2");
    EXPECT_EQ(qdr::gf_formatFloat(2.5f), "2.5");
    EXPECT_EQ(qdr::gf_formatFloat(24.0f), "24");
    EXPECT_EQ(qdr::gf_formatFloat(-0.5f), "-0.5");
    // Large values are written out in full, without an exponent.
    EXPECT_EQ(qdr::gf_formatFloat(1234567.0f), "1234567");
    EXPECT_EQ(qdr::gf_formatU32("{:05}", 42), "00042");
    EXPECT_EQ(qdr::gf_formatU32("id {:x}", 255), "id ff");
    EXPECT_EQ(qdr::gf_formatU32("{}", UINT32_MAX), "4294967295");
}

TEST(Strings, Percentage) {
    struct Case {
        int64_t a, b;
        int expected;
    };
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    // Halves round away from zero, so 1 of 200 is 0.5 percent and gives 1. A total of zero or less
    // gives 0. The largest 64-bit values would overflow when multiplied by 100; the result is held
    // at the limits of int instead.
    const std::vector<Case> cases = {
        {1, 3, 33}, {2, 3, 67}, {5, 0, 0}, {5, -1, 0}, {1, 200, 1}, {0, 7, 0}, {7, 7, 100}, {-1, 3, -33},
        {big, 1, std::numeric_limits<int>::max()}, {-big, 1, std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(qdr::gf_percentage(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(Strings, StarBanners) {
    // The title's length is not part of the width: 70 gives (70 - 2) / 2 = 34 stars on each side,
    // and with the title and its two blanks the line is 34 + 12 + 34 = 80 long.
    const std::string stars34(34, '*');
    EXPECT_EQ(qdr::gf_makeStarBanner(70, 0, true, false, "parameters"), "\n" + stars34 + " parameters " + stars34);
    // The second number is added to the width, 70 + 10 = 80. The two flags ask for a newline
    // before and after the line.
    EXPECT_EQ(qdr::gf_makeStarBanner(70, 10, false, true, ""), std::string(80, '*') + "\n");
    const std::string title = "live traffic livery matching summary";
    const std::string stars31(31, '*');
    EXPECT_EQ(qdr::gf_makeStarBanner(100 - static_cast<int>(title.size()), 0, true, false, title),
              "\n" + stars31 + " " + title + " " + stars31);
    EXPECT_EQ(qdr::gf_makeStarBanner(5, 0, false, false, ""), "******");           // odd width rounded up
    EXPECT_EQ(qdr::gf_makeStarBanner(5, 0, false, false, "ab"), "** ab **");       // 6 wide
    // The newline in front disappears together with the stars, although it was asked for; the one
    // at the end stays.
    EXPECT_EQ(qdr::gf_makeStarBanner(6, 0, true, true, "abcd"), "abcd\n");         // no room: title alone
    EXPECT_EQ(qdr::gf_makeStarBanner(3, 0, true, false, "a long title"), "a long title");
}

TEST(Strings, NonAircraftTypes) {
    for (const char* type : {"BALL", "EMER", "GLID", "GRND", "PARA", "SERV", "SHIP", "VENT"}) {
        EXPECT_TRUE(qdr::gf_isNonAircraftType(type)) << type;
    }
    // The match needs the exact case and the full length, so "glid", "GLI" and "BALLS" do not
    // count.
    for (const char* type : {"B738", "glid", "", "BALLS", "GLI"}) EXPECT_FALSE(qdr::gf_isNonAircraftType(type)) << type;
}

TEST(Strings, PluralSuffix) {
    EXPECT_EQ(qdr::gf_plural(0), "s");
    EXPECT_EQ(qdr::gf_plural(1), "");
    EXPECT_EQ(qdr::gf_plural(2), "s");
    // Negative counts get no "s"; zero does.
    EXPECT_EQ(qdr::gf_plural(-2), "");
    EXPECT_EQ(qdr::gf_pluralLL(0), "s");
    EXPECT_EQ(qdr::gf_pluralLL(1), "");
    EXPECT_EQ(qdr::gf_pluralLL(int64_t{1} << 40), "s");
    EXPECT_EQ(qdr::gf_pluralLL(-1), "");
    EXPECT_EQ(qdr::gf_pluralULL(0), "s");
    EXPECT_EQ(qdr::gf_pluralULL(1), "");
    // Read as a signed number this would be -1 and lose its "s".
    EXPECT_EQ(qdr::gf_pluralULL(UINT64_MAX), "s");
}

}  // namespace
