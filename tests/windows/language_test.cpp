// The user's preferred display languages as Windows (or Wine, from LANG) gives them, and the
// language Tamsel takes from them.
#include <cctype>

#include "lang/lang.h"
#include "windows/check.h"

using namespace tamsel;

TEST_CASE(system_languages_are_tags_most_wanted_first) {
  const std::vector<std::string> wanted = lang::systemLanguages();
  REQUIRE(!wanted.empty());
  for (const std::string& tag : wanted) {
    // "de-DE", "en-US", "zh-Hans-CN": two or three letters, then anything after a dash.
    size_t letters = 0;
    while (letters < tag.size() && std::islower(static_cast<unsigned char>(tag[letters]))) ++letters;
    CHECK(letters >= 2 && letters <= 3);
    CHECK(letters == tag.size() || tag[letters] == '-');
  }
  check::note("preferred: " + wanted.front());
  // This cross-check carries no catalogs: whatever is asked for, English is what there is.
  CHECK_EQ(lang::choose(wanted).code, std::string("en"));
}
