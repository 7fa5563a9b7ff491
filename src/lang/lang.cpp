/*
 * Turns language codes into entries of one table built from the embedded catalogs, and English
 * source texts into sentences of the chosen language. The table is built on first use and not
 * changed afterwards, so pointers and references to its entries can be handed out freely. find()
 * and choose() pick an entry, use() publishes it through one atomic pointer, and each tr() or
 * trn() call reads it back through current(). Those two look up the English text, fall back to it
 * when the catalog has no translation, and let fill() put the values in last.
 */
#include "lang/lang.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iterator>
#include <memory>

#include "lang/embedded.h"

namespace tamsel::lang {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE", "pt-br" -> "pt_BR": the language in lower case, the region
// in upper case; the encoding and the modifier dropped.
std::string normalized(std::string_view code) {
  code = code.substr(0, code.find_first_of(".@"));
  std::string out;
  bool region = false;
  for (char ch : code) {
    if (ch == '-' || ch == '_') {
      // Stays set after the first separator, so every later part is upper-cased too: "zh-Hans-CN"
      // becomes "zh_HANS_CN", the spelling find() tests for.
      region = true;
      out += '_';
    } else {
      // toupper and tolower are undefined for negative values, which a plain char above 0x7F may
      // be.
      const auto c = static_cast<unsigned char>(ch);
      out += static_cast<char>(region ? std::toupper(c) : std::tolower(c));
    }
  }
  return out;
}

std::string_view languagePart(std::string_view code) { return code.substr(0, code.find('_')); }

struct Table {
  std::vector<MoCatalog> catalogs;
  std::vector<Language> list;
};

const Table& table() {
  static const Table t = [] {
    Table t;
    const auto& embedded = embeddedCatalogs();
    std::vector<std::string_view> codes;
    t.catalogs.reserve(embedded.size());  // the list points into it
    for (const auto& [code, bytes] : embedded) {
      // The build checked each catalog with msgfmt; one that still fails to read is left out
      // rather than shown half.
      auto cat = MoCatalog::parse(bytes);
      if (!cat) continue;
      t.catalogs.push_back(std::move(cat.value()));
      // Pushed only for catalogs that parsed, so codes[i] always belongs to t.catalogs[i].
      codes.push_back(code);
    }
    // English must stay at the front: choose() and current() return the first entry as their
    // fallback.
    t.list.push_back({"en", "English", false, nullptr});
    for (size_t i = 0; i < codes.size(); ++i) {
      const MoCatalog& cat = t.catalogs[i];
      std::string name = cat.header("X-Language-Name");
      t.list.push_back({std::string(codes[i]), name.empty() ? std::string(codes[i]) : name,
                        cat.header("X-Text-Direction") == "rtl", &cat});
    }
    t.list.push_back({std::string(kPseudo), "[Ƥšéûðö]", false, nullptr});
    // Moving or eliding t keeps the vector's buffer, so the list's catalog pointers stay valid; a
    // copy would leave them pointing into the destroyed local.
    return t;
  }();
  return t;
}

// Null means nothing was chosen yet, which current() reads as English.
std::atomic<const Language*> chosen{nullptr};

}  // namespace

const std::vector<Language>& languages() { return table().list; }

const Language* find(std::string_view code) {
  const std::string want = normalized(code);
  // "C.UTF-8" arrives here as "c", its encoding already cut off.
  if (want.empty() || want == "C" || want == "c" || want == "POSIX" || want == "posix") return nullptr;
  const auto& list = languages();
  const std::string_view lang = languagePart(want);
  for (const Language& l : list)
    if (l.code == want) return &l;
  // A region without its own entry falls back to the plain language: "de_AT" finds "de".
  for (const Language& l : list)
    if (l.code == lang) return &l;
  // Another region of a language Tamsel has in one region only (pt_PT for pt_BR), except
  // Chinese, where Taiwan, Hong Kong and Macao write traditional characters: only the
  // simplified ones (China, Singapore, the script Hans) are served by zh_CN.
  const std::string_view rest = std::string_view(want).substr(lang.size());
  // For "zh_TW" the rest is "_TW", which is not simplified, so the search ends with null and
  // choose() tries the next wanted code.
  const bool simplified = rest.empty() || rest.find("CN") != std::string_view::npos ||
                          rest.find("SG") != std::string_view::npos || rest.find("HANS") != std::string_view::npos;
  if (lang != "zh" || simplified) {
    for (const Language& l : list)
      if (languagePart(l.code) == lang && l.code != kPseudo) return &l;
  }
  return nullptr;
}

const Language& choose(const std::vector<std::string>& wanted) {
  for (const std::string& code : wanted)
    if (const Language* l = find(code)) return *l;
  return languages().front();
}

std::vector<std::string> languagesFromEnvironment(const char* (*getenv)(const char*)) {
  std::vector<std::string> out;
  if (const char* list = getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t end = rest.find(':');
      // Empty items are skipped, so "de::fr" gives "de" and "fr".
      if (end != 0) out.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = getenv(name); v && *v) out.emplace_back(v);
  return out;
}

const Language& current() {
  const Language* l = chosen.load(std::memory_order_acquire);
  return l ? *l : languages().front();
}

// Keeps the address, not a copy, so pass an entry of languages() rather than a temporary. The
// release store pairs with the acquire load in current().
void use(const Language& language) { chosen.store(&language, std::memory_order_release); }

std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> out;
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace_back(text.substr(open, close - open + 1));
  }
  // Sorting lets two texts be compared whatever their word order; repeated placeholders are kept.
  std::sort(out.begin(), out.end());
  return out;
}

// Works in one pass from left to right and never rescans an inserted value, so a value that itself
// contains "{name}" is shown literally.
std::string fill(std::string_view text, Args args) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    // Without a further complete placeholder, the remaining text is copied unchanged below, a lone
    // "{" included.
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    auto arg = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return a.name == name; });
    out.append(text.substr(at, open - at));
    if (arg != args.end())
      out += arg->value;
    else
      out.append(text.substr(open, close - open + 1));
    at = close + 1;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

Said said(std::string_view english, Args args) { return {fill(english, args), tr(english, args)}; }

std::string joinWith(const std::vector<std::string>& items, std::string_view pattern) {
  std::string out = items.empty() ? std::string() : items.front();
  // The text so far becomes "first" of the next round: A, B, C give "A or B", then "A or B or C".
  // No items give an empty string, and a single item comes back without the pattern.
  for (size_t i = 1; i < items.size(); ++i) out = tr(pattern, {{"first", std::move(out)}, {"second", items[i]}});
  return out;
}

std::string pseudo(std::string_view english) {
  // Each ASCII letter with an accent or a hook; the rest as it is.
  static const char* const lower[26] = {"á", "ƀ", "ç", "ð", "é", "ƒ", "ĝ", "ĥ", "î", "ĵ", "ķ", "ļ", "ɱ",
                                        "ñ", "ö", "þ", "ǫ", "ŕ", "š", "ţ", "û", "ṽ", "ŵ", "ẋ", "ý", "ž"};
  static const char* const upper[26] = {"Å", "Ɓ", "Ç", "Ð", "É", "Ƒ", "Ĝ", "Ĥ", "Î", "Ĵ", "Ķ", "Ļ", "Ṁ",
                                        "Ñ", "Ö", "Þ", "Ǫ", "Ŕ", "Š", "Ţ", "Û", "Ṽ", "Ŵ", "Ẋ", "Ý", "Ž"};
  std::string out = "[";
  size_t letters = 0;
  bool inPlaceholder = false;
  for (char ch : english) {
    // Set before the "{" is copied and cleared after the "}", so names keep their spelling for
    // fill() and do not count towards the length.
    if (ch == '{') inPlaceholder = true;
    if (!inPlaceholder && ch >= 'a' && ch <= 'z') {
      out += lower[ch - 'a'];
      ++letters;
    } else if (!inPlaceholder && ch >= 'A' && ch <= 'Z') {
      out += upper[ch - 'A'];
      ++letters;
    } else {
      out += ch;
      // Every other character counts once (a UTF-8 sequence by its first byte).
      if (!inPlaceholder && (static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++letters;
    }
    if (ch == '}') inPlaceholder = false;
  }
  // 40 % longer, in words, so that wrapping still finds places to break.
  static const char* const words[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
  size_t extra = 0, w = 0;
  // Counts each word with its space: 4 letters need 1.6 extra, so " one" is enough; 20 need 8, so
  // " one two" is added.
  while (extra * 10 < letters * 4) {
    out += ' ';
    out += words[w % std::size(words)];
    extra += std::string_view(words[w % std::size(words)]).size() + 1;
    ++w;
  }
  out += ']';
  return out;
}

}  // namespace tamsel::lang

namespace tamsel {

std::string tr(std::string_view english, lang::Args args) {
  const lang::Language& l = lang::current();
  if (l.catalog) {
    if (std::string_view t = l.catalog->find(english); !t.empty()) return lang::fill(t, args);
  } else if (l.code == lang::kPseudo) {
    // Accents go on before filling, so the inserted values stay readable as they are.
    return lang::fill(lang::pseudo(english), args);
  }
  return lang::fill(english, args);
}

std::string trn(std::string_view one, std::string_view other, uint64_t n, lang::Args args) {
  const lang::Language& l = lang::current();
  if (l.catalog) {
    // The singular text alone is the lookup key, and the catalog picks the form for n. The number
    // is shown only if the caller also passes it in args.
    if (std::string_view t = l.catalog->findPlural(one, n); !t.empty()) return lang::fill(t, args);
  } else if (l.code == lang::kPseudo) {
    return lang::fill(lang::pseudo(n == 1 ? one : other), args);
  }
  return lang::fill(n == 1 ? one : other, args);
}

}  // namespace tamsel
