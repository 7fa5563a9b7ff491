// Plural rules: the forms each language's rule gives, rules that cannot be read, and answers
// that would point past the catalog's forms.
#include <gtest/gtest.h>

#include "lang/plural.h"

namespace tamsel::lang {
namespace {

TEST(Plural, EachLanguagesFormsForTheCountsThatTellThemApart) {
  struct Case {
    const char* header;
    std::vector<std::pair<uint64_t, int>> forms;
  } cases[] = {
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {101, 1}}},
      {"nplurals=2; plural=(n > 1);", {{0, 0}, {1, 0}, {2, 1}}},  // French, Brazilian Portuguese
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {1000, 0}}},      // Japanese, Chinese, Korean
      {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",  // Polish
       {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {12, 2}, {14, 2}, {22, 1}, {25, 2}, {112, 2}, {122, 1}}},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",  // Russian
       {{1, 0}, {11, 2}, {21, 0}, {3, 1}, {13, 2}, {23, 1}, {0, 2}, {111, 2}}},
      {"nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5);",  // Arabic
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {11, 4}, {100, 5}, {102, 5}, {103, 3}}},
      {" nplurals = 4 ; plural = n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3 ; ",  // spaces
       {{1, 0}, {102, 1}, {203, 2}, {5, 3}}},
      {"nplurals=2; plural=!(n == 1);", {{1, 0}, {7, 1}}},
      {"nplurals=3; plural=n*2-2 <= 0 ? 0 : n/5 == 0 ? 1 : 2;", {{1, 0}, {4, 1}, {5, 2}}},
  };
  for (const auto& c : cases) {
    auto rule = PluralRule::parse(c.header);
    ASSERT_TRUE(rule) << c.header << ": " << rule.error().message();
    for (auto [n, form] : c.forms) EXPECT_EQ(rule->form(n), form) << c.header << " n=" << n;
  }
}

TEST(Plural, RulesThatCannotBeReadAreErrors) {
  for (const char* header : {"", "plural=(n != 1);", "nplurals=2;", "nplurals=0; plural=0;", "nplurals=x; plural=0;",
                             "nplurals=2; plural=(n != 1;", "nplurals=2; plural=n ? 1;", "nplurals=2; plural=n +;",
                             "nplurals=2; plural=m;", "nplurals=2; plural=n = 1;", "nplurals=2; plural=n 1;",
                             "nplurals=2; plural=99999999999999999999999;"}) {
    auto rule = PluralRule::parse(header);
    EXPECT_FALSE(rule) << "\"" << header << "\"";
    if (!rule) {
      EXPECT_EQ(rule.error().message().rfind("lang: ", 0), 0u) << rule.error().message();
    }
  }
  // Nesting deep enough to exhaust the stack is refused, not followed.
  std::string deep = "nplurals=2; plural=" + std::string(100000, '(') + "n" + std::string(100000, ')') + ";";
  EXPECT_FALSE(PluralRule::parse(deep));
  std::string bangs = "nplurals=2; plural=" + std::string(100000, '!') + "n;";
  EXPECT_FALSE(PluralRule::parse(bangs));
}

TEST(Plural, AnswersOutsideTheFormsTakeTheLastForm) {
  // A rule answering past its own count, or dividing by zero, must still pick a form that exists.
  auto past = PluralRule::parse("nplurals=2; plural=n;");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->form(0), 0);
  EXPECT_EQ(past->form(1), 1);
  EXPECT_EQ(past->form(7), 1);
  auto zero = PluralRule::parse("nplurals=3; plural=n % (n - n);");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->form(5), 2);
  PluralRule english;
  EXPECT_EQ(english.forms(), 2);
  EXPECT_EQ(english.form(1), 0);
  EXPECT_EQ(english.form(0), 1);
}

}  // namespace
}  // namespace tamsel::lang
