// A compiled gettext catalog (a .mo file, as msgfmt writes it), read without libintl: the
// translations by English text, and the plural rule of its header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "lang/plural.h"

namespace tamsel::lang {

class MoCatalog {
 public:
  // Reads a catalog from its bytes, which must outlive it (the program's embedded copy).
  static Result<MoCatalog> parse(std::string_view bytes);

  // The translation of an English text; empty when the catalog has none.
  std::string_view find(std::string_view english) const;
  // The translation for count n of a text with a plural; empty when the catalog has none.
  std::string_view findPlural(std::string_view english, uint64_t n) const;
  // A field of the header ("Language", "Plural-Forms"...), empty when absent.
  std::string header(std::string_view name) const;
  // Every entry as compiled: the English ("one\0other" for a plural) and its translation.
  struct Entry {
    std::string_view english, translation;
  };
  const std::vector<Entry>& entries() const { return all_; }
  const PluralRule& plural() const { return plural_; }

 private:
  // By the singular English text: a plural entry's original is "one\0other", and its
  // translation every form one after another, each ended by a \0.
  std::unordered_map<std::string_view, std::string_view> entries_;
  std::vector<Entry> all_;
  std::string_view header_;
  PluralRule plural_;
};

}  // namespace tamsel::lang
