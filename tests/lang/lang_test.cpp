// The language a player gets from the environment, placeholders, the pseudo-language, and
// lookups through the catalogs carried in the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "lang/lang.h"

namespace tamsel::lang {
namespace {

// The environment of one case: languagesFromEnvironment takes a plain function.
const std::map<std::string, std::string>* g_env = nullptr;
// Answers as getenv does: null for a name the case leaves out, an empty string for one it sets to
// "". The pointer returned belongs to the case's map, and g_env must be set before any call.
const char* fakeEnv(const char* name) {
  auto it = g_env->find(name);
  return it == g_env->end() ? nullptr : it->second.c_str();
}

// The table pins the order of the variables. LANGUAGE comes first and is a list, so "xx:yy:pl"
// passes two unknown codes and gives "pl". Empty values are skipped, and so is a C locale:
// LC_ALL=C with LANG=es_ES.UTF-8 still gives "es". When nothing matches, the result is "en".
TEST(Language, ChosenFromTheEnvironmentAsGettextWouldWithoutItsLocaleRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{}, "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:de"}}, "fr"},
      // LANGUAGE counts under the C locale too (glibc would ignore it there).
      {{{"LANG", "C"}, {"LANGUAGE", "ja"}}, "ja"},
      {{{"LANGUAGE", "xx:yy:pl"}}, "pl"},
      {{{"LANGUAGE", "en:de"}}, "en"},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "de_DE"}}, "ru"},
      {{{"LC_ALL", "it_IT@euro"}, {"LANG", "de_DE"}}, "it"},
      {{{"LC_ALL", "C"}, {"LANG", "es_ES.UTF-8"}}, "es"},
      {{{"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C.UTF-8"}}, "en"},
      {{{"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
      {{{"LANG", "pt_PT.UTF-8"}}, "pt_BR"},  // the one Portuguese Tamsel has
      {{{"LANGUAGE", "pt"}}, "pt_BR"},
      {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN"},
      {{{"LANG", "zh_SG.UTF-8"}}, "zh_CN"},
      {{{"LANG", "zh_TW.UTF-8"}}, "en"},  // traditional characters: not the simplified catalog
      {{{"LANGUAGE", "zh_HK:ko"}}, "ko"},
      {{{"LANG", "fr_CA.UTF-8"}}, "fr"},
      {{{"LANG", "nl_NL.UTF-8"}}, "en"},
  };
  for (const auto& c : cases) {
    g_env = &c.env;
    const Language& got = choose(languagesFromEnvironment(fakeEnv));
    EXPECT_EQ(got.code, c.want) << ::testing::PrintToString(c.env);
  }
  // The cases die with this test, so the global must not keep pointing at one of them.
  g_env = nullptr;
}

TEST(Language, CodesAsPlayersAndSystemsWriteThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"de", "de"}, {"DE", "de"}, {"pt-BR", "pt_BR"}, {"pt-br", "pt_BR"}, {"ko_KR.UTF-8", "ko"},
      {"en_US", "en"}, {"en_XA", "en_XA"}, {"zh-Hans", "zh_CN"}, {"zh", "zh_CN"}};
  for (auto [code, want] : cases) {
    const Language* l = find(code);
    ASSERT_NE(l, nullptr) << code;
    EXPECT_EQ(l->code, want) << code;
  }
  // find reports an unknown code as null and does not fall back to English; the fallback seen
  // above for zh_TW comes from choose.
  for (const char* code : {"", "C", "POSIX", "xx", "zh_TW", "-", "_"}) EXPECT_EQ(find(code), nullptr) << code;
}

TEST(Language, EveryCatalogNamesItsLanguageInItself) {
  const auto& all = languages();
  ASSERT_GE(all.size(), 12u);  // English, ten catalogs and the pseudo-language
  // The order matters to the tests below, which take languages().front() as English.
  EXPECT_EQ(all.front().code, "en");
  EXPECT_EQ(all.back().code, kPseudo);
  for (const Language& l : all) {
    EXPECT_FALSE(l.name.empty()) << l.code;
    EXPECT_NE(l.name, l.code) << l.code << ": no X-Language-Name in its catalog";
    EXPECT_FALSE(l.rightToLeft) << l.code;
    // English and the pseudo-language have no catalog, so code that walks the languages must check
    // the pointer first.
    EXPECT_EQ(l.catalog != nullptr, l.code != "en" && l.code != kPseudo) << l.code;
  }
}

TEST(Language, EveryCatalogKeepsEveryPlaceholderInEveryFormAndItsPluralsInRange) {
  for (const Language& l : languages()) {
    if (!l.catalog) continue;
    for (const auto& e : l.catalog->entries()) {
      // An entry with plurals holds its English forms in one string, separated by NUL. Only the
      // first is taken; without a NUL, find gives npos and substr keeps the whole text.
      const std::string_view english = e.english.substr(0, e.english.find('\0'));
      std::string_view forms = e.translation;
      int count = 0;
      // Walks the translation's NUL-separated forms. For "a\0bc" the first form has size 1 of 4,
      // so 2 characters are dropped; then "bc" fills the rest and the loop ends with count 2. An
      // empty form is counted too.
      while (true) {
        const std::string_view form = forms.substr(0, forms.find('\0'));
        EXPECT_EQ(placeholders(form), placeholders(english)) << l.code << ": \"" << form << "\" for \"" << english << "\"";
        ++count;
        if (form.size() == forms.size()) break;
        forms.remove_prefix(form.size() + 1);
      }
      const bool plural = e.english.find('\0') != std::string_view::npos;
      EXPECT_EQ(count, plural ? l.catalog->plural().forms() : 1) << l.code << ": " << english;
    }
    for (uint64_t n = 0; n <= 1000; ++n) {
      const int f = l.catalog->plural().form(n);
      // ASSERT stops the test at the first bad number, which spares up to a thousand repeats of
      // the same message.
      ASSERT_TRUE(f >= 0 && f < l.catalog->plural().forms()) << l.code << " n=" << n;
    }
  }
}

TEST(Language, LookupsFollowTheLanguageInUse) {
  const Language* de = find("de");
  ASSERT_NE(de, nullptr);
  // The language set here outlasts the call: every tr, trn and said that follows reads it, until
  // the next use.
  use(*de);
  EXPECT_NE(tr("Try again"), "Try again");
  EXPECT_EQ(tr("A text no catalog has"), "A text no catalog has");
  const std::string built = tr("Built in {folder}", {{"folder", "/home/p/recomp"}});
  EXPECT_NE(built.find("/home/p/recomp"), std::string::npos) << built;
  EXPECT_EQ(built.find("{folder}"), std::string::npos) << built;
  // One call fills the placeholders in both texts, the English one and the one in the player's
  // language.
  const Said s = said("Could not start the setup: {error}", {{"error", "E"}});
  EXPECT_EQ(s.english, "Could not start the setup: E");
  EXPECT_NE(s.shown, s.english);

  // The exact English texts expected below need English in use, and later tests then start from it
  // as well.
  use(languages().front());
  EXPECT_EQ(tr("Try again"), "Try again");
  EXPECT_EQ(trn("{count} minute", "{count} minutes", 1, {{"count", 1}}), "1 minute");
  EXPECT_EQ(trn("{count} minute", "{count} minutes", 0, {{"count", 0}}), "0 minutes");
  // The pattern joins two items, so three apply it twice. A single item comes back without the
  // pattern.
  EXPECT_EQ(joinWith({"A.EXE", "B.EXE", "C.EXE"}, "{first} or {second}"), "A.EXE or B.EXE or C.EXE");
  EXPECT_EQ(joinWith({}, "{first} or {second}"), "");
  EXPECT_EQ(joinWith({"A"}, "{first} or {second}"), "A");
}

TEST(Language, PlaceholdersAreFilledByName) {
  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {"{a} and {b}", "1 and two"},
      {"{b}{a}{b}", "two1two"},
      {"{unknown} stays", "{unknown} stays"},
      {"a { brace", "a { brace"},
      {"{a", "{a"},
      {"}{a}", "}1"},
      {"{}", "{}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.text, {{"a", 1}, {"b", "two"}}), c.want) << c.text;
  // A value is never searched for placeholders itself.
  EXPECT_EQ(fill("{a}", {{"a", "{b}"}, {"b", "no"}}), "{b}");
}

TEST(Language, ThePseudoLanguageIsLongerAccentedAndBracketed) {
  // Measured as shown: placeholders filled with nothing on both sides.
  const Args none = {{"files", ""}, {"step", ""}, {"steps", ""}, {"text", ""}};
  for (const char* english : {"Back", "Try again", "Choose the folder it is installed in: the one with {files}.",
                              "Step {step} of {steps}:  {text}"}) {
    const std::string p = pseudo(english);
    // At least 1.4 times as long, in whole numbers: "Back" has 4 code points, 4 * 14 = 56, so its
    // pseudo form needs 6, brackets included. Bytes would flatter the accented letters.
    EXPECT_GE(codePoints(fill(p, none)).size() * 10, codePoints(fill(english, none)).size() * 14) << p;
    EXPECT_EQ(p.front(), '[') << p;
    EXPECT_EQ(p.back(), ']') << p;
    // Placeholders survive untouched, so filling still works.
    for (const char* ph : {"{files}", "{step}", "{steps}", "{text}"})
      EXPECT_EQ(std::string_view(english).find(ph) == std::string_view::npos, p.find(ph) == std::string::npos) << p;
  }
  // The 9 is in bytes: one for the bracket and two for each of the four accented letters in UTF-8.
  EXPECT_EQ(pseudo("Back").substr(0, 9), "[Ɓáçķ");
  const Language* ps = find(kPseudo);
  ASSERT_NE(ps, nullptr);
  use(*ps);
  EXPECT_EQ(tr("Built in {folder}", {{"folder", "/x"}}).find("/x") != std::string::npos, true);
  // Puts English back, since the choice would otherwise carry over into whatever test runs next in
  // this process.
  use(languages().front());
}

}  // namespace
}  // namespace tamsel::lang
