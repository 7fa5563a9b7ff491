// The wildcard matcher on its own: syntax, malformed patterns, code points, and that many
// stars never make matching blow up.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "detect/pattern.h"

namespace tamsel {
namespace {

constexpr std::optional<bool> bad = std::nullopt;

struct matchCase {
  std::string pattern, name;
  std::optional<bool> want;
};

void PrintTo(const matchCase& c, std::ostream* os) { *os << '"' << c.pattern << "\" vs \"" << c.name << '"'; }

class MatchPattern : public ::testing::TestWithParam<matchCase> {};

TEST_P(MatchPattern, Matches) {
  const matchCase& c = GetParam();
  EXPECT_EQ(matchPattern(c.pattern, c.name), c.want);
}

INSTANTIATE_TEST_SUITE_P(Stars, MatchPattern, ::testing::Values(
  matchCase{"*", "", true},
  matchCase{"*", "anything.exe", true},
  matchCase{"**", "", true},
  matchCase{"a*b", "ab", true},
  matchCase{"a*b", "a-x-b", true},
  matchCase{"a*b", "a-x-bc", false},
  matchCase{"*.exe", "game.exe.bak", false},
  matchCase{"*a*a*", "banana", true},
  // A star never crosses a backslash, but what follows it may still take one.
  matchCase{"*", "a\\b", false},
  matchCase{"a*", "a\\", false},
  matchCase{"*\\*", "a\\b", true},
  matchCase{"*[^x]*", "a\\", true},
  matchCase{"*?", "ab\\", false}));

INSTANTIATE_TEST_SUITE_P(Question, MatchPattern, ::testing::Values(
  matchCase{"?", "a", true},
  matchCase{"?", "", false},
  matchCase{"?", "ab", false},
  matchCase{"?", "\xc3\xa9", true},        // é: one code point of two bytes
  matchCase{"??", "\xc3\xa9", false},
  matchCase{"?", "\xf0\x9f\x8e\xae", true}, // a four-byte code point
  matchCase{"?", "\\", false},
  matchCase{"?", "\xff", true},            // a broken byte still counts as one
  matchCase{"\xff", "\xff", true},
  matchCase{"\xff", "\xfe", false}));

INSTANTIATE_TEST_SUITE_P(Classes, MatchPattern, ::testing::Values(
  matchCase{"[abc]", "b", true},
  matchCase{"[abc]", "d", false},
  matchCase{"[^abc]", "b", false},
  matchCase{"[^abc]", "d", true},
  matchCase{"[a-c]x", "bx", true},
  matchCase{"[a-cx-z]", "y", true},
  matchCase{"[a-cx-z]", "m", false},
  matchCase{"[c-a]", "b", false},            // a backward range holds nothing
  matchCase{"[^^]", "^", false},
  matchCase{"[a^]", "^", true},              // ^ negates only right after [
  matchCase{"[a]]", "a]", true},             // ] after the first item closes; the next is plain
  matchCase{"[a-]]", "a", false},            // a range may end in ]: here a backward one
  matchCase{"[!-]]", "A", true},             // ! to ] holds A
  matchCase{"[a[]", "[", true},
  matchCase{"[\\]", "\\", true},             // a class may take a backslash
  matchCase{"[^a]", "\\", true},
  matchCase{"[\xc3\xa9-\xc3\xb6]", "\xc3\xb1", true},   // é-ö holds ñ
  matchCase{"[\xc3\xa9-\xc3\xb6]", "\xc3\xb8", false},  // but not ø
  matchCase{"[^\xc3\xa9]", "\xc3\xa9", false},
  matchCase{"[^\xc3\xa9]", "e", true},
  matchCase{"[\xce\xb1-\xcf\x89]", "\xce\xbb", true},   // Greek α-ω holds λ
  matchCase{"[a-z]", "\xc3\xa9", false},
  matchCase{"[^a]", "\xff", true}));

INSTANTIATE_TEST_SUITE_P(Plain, MatchPattern, ::testing::Values(
  matchCase{"", "", true},
  matchCase{"", "a", false},
  matchCase{"Game.exe", "Game.exe", true},
  matchCase{"A*", "abc", false},             // no case folding inside the matcher
  matchCase{"a]", "a]", true},
  matchCase{"a\\b", "a\\b", true},           // a backslash is itself
  matchCase{"\\*", "*", false},              // and escapes nothing
  matchCase{"\\*", "\\x", true},
  matchCase{"\\?", "\\x", true},
  matchCase{"-^", "-^", true}));

INSTANTIATE_TEST_SUITE_P(Malformed, MatchPattern, ::testing::Values(
  matchCase{"[", "[", bad},
  matchCase{"[a", "a", bad},
  matchCase{"[]", "", bad},
  matchCase{"[]a]", "a", bad},               // empty class: ] cannot be the first item
  matchCase{"[^]", "x", bad},
  matchCase{"[^]a]", "b", bad},
  matchCase{"[-a]", "a", bad},
  matchCase{"[a-b-c]", "a", bad},            // the item after the range begins with -
  matchCase{"[a-", "a", bad},
  matchCase{"[a-]", "a", bad},               // the range takes ], so the class never closes
  matchCase{"\\[", "\\[", bad},              // no escape: this is an unclosed class
  matchCase{"x[", "y", bad},                 // malformed wherever the name stops matching
  matchCase{"*[a", "", bad},
  matchCase{"ok|[", "ok|[", bad}));

TEST(MatchPatternTest, ManyStarsStayPolynomial) {
  // Exponential backtracking would never finish these; the run time is not asserted.
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  std::string name(5000, 'a');
  EXPECT_EQ(matchPattern(pattern + "*b", name), false);
  EXPECT_EQ(matchPattern(pattern + "*", name), true);
  EXPECT_EQ(matchPattern(pattern + "?", name + "b"), true);

  std::string classes;
  for (int i = 0; i < 100; ++i) classes += "*[^b]";
  EXPECT_EQ(matchPattern(classes + "*b*c", std::string(3000, 'a') + "b"), false);
}

TEST(NamePatternTest, FoldsCaseLikeLowerCasingBothSides) {
  EXPECT_FALSE(namePattern::parse("[]", true));
  auto folded = namePattern::parse("[A-F]*.PAK", true);
  auto exact = namePattern::parse("[A-F]*.PAK");
  ASSERT_TRUE(folded && exact);
  const char* names[] = {"Cdata.pak", "cDATA.PAK", "CDATA.PAK", "gdata.pak", "", "c.pak.bak",
                         "\xc3\x84\x63.pak",  // Äc.pak
                         "c\xff.PAK", "c\\x.pak"};
  for (const char* n : names) {
    // The same object in a row, long names and short: nothing of one name may leak into the next.
    EXPECT_EQ(folded->matches(n), matchPattern(toLower("[A-F]*.PAK"), toLower(n))) << n;
    EXPECT_EQ(exact->matches(n), matchPattern("[A-F]*.PAK", n)) << n;
  }
  EXPECT_TRUE(folded->matches("cDATA.PAK"));
  EXPECT_FALSE(exact->matches("cDATA.PAK"));

  auto greek = namePattern::parse("\xce\xa3*", true);  // Σ* finds σ... (sigma)
  ASSERT_TRUE(greek);
  EXPECT_TRUE(greek->matches("\xcf\x83\xce\xb1"));
  EXPECT_TRUE(greek->matches("\xce\xa3\xce\x91"));
  EXPECT_FALSE(greek->matches("\xcf\x82"));  // final sigma is its own lower-case letter
}

TEST(HasMetaTest, FindsThePatternCharacters) {
  EXPECT_TRUE(hasMeta("*.exe"));
  EXPECT_TRUE(hasMeta("game?.exe"));
  EXPECT_TRUE(hasMeta("[ab].exe"));
  EXPECT_FALSE(hasMeta("data/game.exe"));
  EXPECT_FALSE(hasMeta("a]b^c-d\\e"));
  EXPECT_FALSE(hasMeta(""));
}

// The play pattern's question to the matcher: can a name it matches end in a launch file's
// extension (the name lower-cased, the pattern as written)?
TEST(CanEndWithTest, Table) {
  const std::vector<std::string> win = {".cmd", ".lnk", ".bat"}, other = {".sh", ".command"};
  struct Case {
    std::string pattern;
    bool windows, others;
  } cases[] = {
      {"* (recomp).*", true, true},
      {"*", true, true},
      {"*.exe", false, false},
      {"game", false, false},
      {"", false, false},
      {"play.sh", false, true},
      {"Play.SH", false, true},           // the extension is compared lower-cased
      {"*.[Bb][Aa][Tt]", true, false},
      {"*.[a-c]md", true, false},
      {"*.?at", true, false},
      {"*.[^bB]at", false, false},        // .bat is the only launcher ending in "at"
      {"*.[^b]at", true, false},          // "x.Bat" matches, and its extension reads .bat
      {"*.s?", false, true},
      {"*.sh?", false, false},            // one more character after .sh
      {"*\\", false, false},              // a name ending in a backslash
      {"run*", true, true},               // a star may take the whole extension
      {"*.c*", true, true},
      {"[.", false, false},               // malformed
      {"x.command", false, true},
      {"x.ln\xe2\x84\xaa", true, false},  // the Kelvin sign lower-cases to k: .lnk
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canEndWith(c.pattern, win), c.windows) << c.pattern;
    EXPECT_EQ(canEndWith(c.pattern, other), c.others) << c.pattern;
  }
}

}  // namespace
}  // namespace tamsel
