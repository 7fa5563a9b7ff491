// Lexical path cleaning and joining, durations and text helpers.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"

namespace tamsel {
namespace {

TEST(Paths, CleanAndJoin) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},          {"a//b", "a/b"},     {"a/./b/", "a/b"},  {"a/../b", "b"},
      {"../a", "../a"},   {"/../a", "/a"},     {"a/b/../..", "."}, {"/", "/"},
      {"a/b/../../..", ".."},
  };
  // In a/b/../../.. the first two steps up cancel b and a; the third stays, but right after a
  // leading slash it is dropped.
  for (const auto& c : cases) EXPECT_EQ(path::clean(c.in), c.want) << c.in;
  EXPECT_EQ(path::join({"/root", "", "recomp", "..", "x"}), "/root/x");
  // Joining only empty parts gives an empty string, not the dot that clean gives for one.
  EXPECT_EQ(path::join({"", ""}), "");
  EXPECT_EQ(path::join({"folder", ""}), "folder");
}

TEST(Paths, BaseDirExt) {
  EXPECT_EQ(path::base("/a/b.sh"), "b.sh");
  EXPECT_EQ(path::base("/a/b/"), "b");
  EXPECT_EQ(path::dir("/a/b.sh"), "/a");
  EXPECT_EQ(path::dir("b.sh"), ".");
  EXPECT_EQ(path::ext("/a.d/b"), "");
  EXPECT_EQ(path::ext("/a/Game (recomp).SH"), ".SH");
}

TEST(Text, DurationForm) {
  struct Case {
    long long s;
    const char* want;
  } cases[] = {{0, "0s"}, {45, "45s"}, {725, "12m5s"}, {3605, "1h0m5s"}, {3723, "1h2m3s"}, {60, "1m0s"}};
  // Once a larger unit appears, smaller ones stay even at zero: 3605 is 1 hour, 0 minutes and 5
  // seconds.
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.s), c.want) << c.s;
}

TEST(Text, TrimLowerAndBrokenBytes) {
  EXPECT_EQ(trim("\t  a b \n\u00a0"), "a b");
  EXPECT_EQ(trim(" \xff "), "\xff");
  EXPECT_EQ(toLower("ÄBÇ\xff"), "äbç\xff");
  // The invalid byte counts as one code point, the replacement, between a and z.
  EXPECT_EQ(codePoints("a\xffz").size(), 3u);
  EXPECT_EQ(codePoints("a\xffz")[1], kReplacement);
  // Three separators make four fields, empty ones included.
  EXPECT_EQ(split("|a||", '|'), (std::vector<std::string>{"", "a", "", ""}));
}

}  // namespace
}  // namespace tamsel
