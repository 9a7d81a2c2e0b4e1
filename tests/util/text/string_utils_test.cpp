/*
 * Each test calls string helpers on literal input and compares the result with a literal expected
 * value, so the tests share no state. Several pass an output string or list that already holds
 * something, which shows whether a helper replaces it, appends to it or leaves it alone.
 */
#include "util/text/string_utils.h"

#include <gmock/gmock.h>

#include "tests/support/log_capture.h"
#include "util/text/error_utils.h"

namespace StringUtils {
namespace {

using Strings = std::vector<std::string>;
using testing::ElementsAre;

TEST(StringUtils, ReplaceNeverSearchesWhatItInserted) {
    const struct {
        const char *text, *from, *to, *expected;
    } cases[] = {{"a.b.c", ".", "", "abc"},
                 {"a.b.c", ".", "..", "a..b..c"},
                 {"aaa", "aa", "a", "aa"},
                 {"abc", "", "x", "abc"}};
    for (const auto& c : cases) {
        std::string text = c.text;
        Replace(text, c.from, c.to);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(StringUtils, OneDelimiterKeepsEveryEmptyPiece) {
    Strings out{"old"};
    EXPECT_EQ(SplitStrings(out, "", ","), 0);
    // Four delimiters make five pieces, the empty ones at both ends included. "old" is gone
    // afterwards, unlike with a delimiter list.
    EXPECT_EQ(SplitStrings(out, "::a::::b::", "::"), 5);
    EXPECT_THAT(out, ElementsAre("", "a", "", "b", ""));
    EXPECT_EQ(CombineStrings(out, "::"), "::a::::b::");
}

TEST(StringUtils, ADelimiterListAppendsAndGoesByListOrder) {
    const struct {
        const char* text;
        Strings delimiters, expected;
    } cases[] = {
        {"a;b,c", {";", ","}, {"old", "a", "b", "c"}},
        {"a;b,c", {",", ";"}, {"old", "a;b", "c"}},
        {"a,b;", {";", ","}, {"old", "a", "b"}},
        {"/a//b/", {"/"}, {"old", "", "a", "", "b"}},
        {"", {"/"}, {"old", ""}},
    };
    for (const auto& c : cases) {
        Strings out{"old"};
        EXPECT_EQ(SplitStrings(out, c.text, c.delimiters), std::ssize(c.expected) - 1) << c.text;
        EXPECT_EQ(out, c.expected);
    }
}

TEST(StringUtils, ListsAreWrittenAndReadWithTheirEscapes) {
    Strings items;
    // Blanks before an item are dropped and those behind it kept. A backslash takes the meaning
    // from a comma or another backslash but stays in front of "b". A null return ends the loop.
    for (const char* next = "  one\\, two ,\t,a\\b\\\\c,last"; next;) {
        next = StringFindNextLiteral(next, items.emplace_back());
    }
    EXPECT_THAT(items, ElementsAre("one, two ", "", "a\\b\\c", "last"));

    std::string list;
    EXPECT_EQ(AppendQuotedString(AppendQuotedString(list, "it's"), "x"), "'it''s','x'");

    std::string errors;
    IXELUtils::ErrorUtils::AddComponentError("A", 1, errors);
    IXELUtils::ErrorUtils::AddComponentError("B", -2, errors);
    EXPECT_EQ(errors, "B:-2,A:1");
}

TEST(StringUtils, NumbersAreTheLeadingDigits) {
    EXPECT_EQ(UTF8ToInt(" -12abc"), -12);
    // The value is 2^32 + 1, which would wrap to 1 in 32 bits; it is clamped instead.
    EXPECT_EQ(UTF8ToInt("4294967297"), INT_MAX);
    EXPECT_EQ(NativeStringToLong("0X1fg"), 31);
    // The blank hides the hexadecimal prefix, so the decimal digits end at "x".
    EXPECT_EQ(NativeStringToLong(" 0x1f"), 0);
    EXPECT_EQ(NativeStringToLong("010000000000"), 10'000'000'000);

    std::string text;
    PtrToNativeStr(&text, text);
    EXPECT_EQ(NativeStrToPtr(text), &text);
}

TEST(StringUtils, VersionsCompareByNumberAndKeepMissingFields) {
    EXPECT_EQ(ComparePackageVersion(PackageVersion::parse("5.0.1.200"), PackageVersion::parse("5.0.1.99")),
              1);
    EXPECT_EQ(ComparePackageVersion(PackageVersion::parse("9.9"), PackageVersion::parse("10")), -1);
    // Missing fields count as 0 and a fifth one is ignored.
    EXPECT_EQ(ComparePackageVersion(PackageVersion::parse("5"), PackageVersion::parse("5.0.0.0.7")), 0);

    PackageVersion version{9, 9, 9, 9};
    GetPackageVersionFromPackageVersionString("1..x", version);
    // The empty and the unreadable field become 0, while the absent fourth keeps its 9.
    EXPECT_EQ(version, (PackageVersion{1, 0, 0, 9}));
}

TEST(StringUtils, BoundedOutputIsCutAndTerminated) {
    test::LogCapture log;
    char buffer[4];
    EXPECT_TRUE(StringCopy(buffer, sizeof buffer, "abc", 1, &log));
    EXPECT_FALSE(StringCopy(buffer, sizeof buffer, "wxyz", 4, &log));
    // Three characters and the terminator fill the four bytes.
    EXPECT_STREQ(buffer, "wxy");
    EXPECT_THAT(log.lines(), ElementsAre(testing::EndsWith("destination buffer is small")));

    EXPECT_EQ(StdStringFromStringWithFormat("%5000d", 1).size(), 4095u);
}

TEST(StringUtils, CaseAndCompositionRespectUtf8) {
    EXPECT_EQ(ToUpper(Trim(" \taé z\t", "\t ")), "Aé Z");
    // "@" and "[" are the ASCII neighbours of "A" and "Z", so a range one too wide would change
    // them.
    EXPECT_EQ(ToLower("@AÉZ["), "@aÉz[");

    std::string text;
    EXPECT_TRUE(UTF8ToNFCNative("e\u0301", text));
    EXPECT_FALSE(UTF8ToNFCNative("\xFF", text));
    // The refused input left the earlier result in place.
    EXPECT_EQ(text, "\u00E9");
}

TEST(StringUtils, PatternsSearchAnywhereAndABadOneMatchesNothing) {
    EXPECT_TRUE(MatchRegularExpression("bc", "ABCD", false));
    EXPECT_FALSE(MatchRegularExpression("bc", "ABCD", true));
    EXPECT_FALSE(MatchRegularExpression("(", "(", true));
    EXPECT_EQ(ReplaceRegularExpression("(b)+", "abbcb", "<$1>", true), "a<b>c<b>");
    EXPECT_EQ(ReplaceRegularExpression("(", "abc", "x", true), "");
}

}  // namespace
}  // namespace StringUtils
