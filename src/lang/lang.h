// The player's language: every text Tamsel shows goes through tr() or trn(), which look the
// English text up in the chosen language's catalog (English where the catalog has none). The
// catalogs are gettext's, compiled from po/ at build time and carried inside the program. The
// build log and the launcher log stay English: they are written from the English texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lang/mo.h"

namespace tamsel::lang {

struct Language {
  std::string code;  // "de", "pt_BR"; "en" for English, kPseudo for the pseudo-language
  std::string name;  // in the language itself: "Deutsch", "日本語"
  bool rightToLeft = false;
  const MoCatalog* catalog = nullptr;  // none for English and the pseudo-language
};

// Accented, 40 % longer and bracketed English, for finding cut texts and fixed layouts.
inline constexpr std::string_view kPseudo = "en_XA";

// English first, then the catalogs by code, then the pseudo-language. Read once.
const std::vector<Language>& languages();
// The language of a code as a player or a system writes it ("de", "pt-BR", "de_DE.UTF-8"),
// by the rules of choose(); null when Tamsel has none for it.
const Language* find(std::string_view code);
// The first of the wanted codes Tamsel has ("pt_BR", then "pt"; C and POSIX skipped), else
// English.
const Language& choose(const std::vector<std::string>& wanted);

// The languages the system asks for, most wanted first: on Linux LANGUAGE (a list), LC_ALL,
// LC_MESSAGES and LANG; on Windows the user's preferred UI languages.
std::vector<std::string> systemLanguages();
// The same from an environment, on any system (getenv: a name to its value or null).
std::vector<std::string> languagesFromEnvironment(const char* (*getenv)(const char*));

// The language texts are shown in now; English until use() says otherwise. Any thread.
const Language& current();
void use(const Language& language);

// A named placeholder's value: {name} in a text is replaced by it.
struct Arg {
  Arg(std::string_view name, std::string value) : name(name), value(std::move(value)) {}
  Arg(std::string_view name, const char* value) : name(name), value(value) {}
  Arg(std::string_view name, std::string_view value) : name(name), value(value) {}
  template <class Number, std::enable_if_t<std::is_integral_v<Number>, int> = 0>
  Arg(std::string_view name, Number value) : name(name), value(std::to_string(value)) {}
  std::string_view name;
  std::string value;
};
using Args = std::initializer_list<Arg>;

// Marks an English text for the template where it is stored, to be looked up with tr() where
// it is shown (so that it follows a change of language).
constexpr std::string_view marked(std::string_view english) { return english; }

// A sentence both ways: in English for the logs, in the player's language for the window.
struct Said {
  std::string english, shown;
};
Said said(std::string_view english, Args args = {});

// Items joined as the language joins them, pattern ("{first} or {second}") looked up and
// applied from the left: "A or B or C".
std::string joinWith(const std::vector<std::string>& items, std::string_view pattern);

// The placeholders of a text, "{name}" each, sorted: what a translation must keep.
std::vector<std::string> placeholders(std::string_view text);

// {name} replaced by its value; names without a value stay as they are.
std::string fill(std::string_view text, Args args);
// The pseudo-language's form of an English text (placeholders kept).
std::string pseudo(std::string_view english);

}  // namespace tamsel::lang

namespace tamsel {

// The text in the current language, placeholders filled.
std::string tr(std::string_view english, lang::Args args = {});
// The form for count n (English: one for 1, other for the rest), placeholders filled.
std::string trn(std::string_view one, std::string_view other, uint64_t n, lang::Args args = {});

}  // namespace tamsel
