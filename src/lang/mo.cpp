#include "lang/mo.h"

#include <cstring>

namespace tamsel::lang {
namespace {

constexpr uint32_t kMagic = 0x950412de;

// A .mo file is written in the byte order of the machine that made it; its magic number says
// which.
struct Reader {
  std::string_view bytes;
  bool swap = false;

  bool u32(size_t at, uint32_t& out) const {
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    if (swap) v = (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
    out = v;
    return true;
  }
  // The string of table entry i (a length and an offset); false when it lies outside the file
  // or is not followed by the \0 msgfmt writes.
  bool string(uint32_t table, uint32_t i, std::string_view& out) const {
    uint32_t length = 0, offset = 0;
    const size_t at = static_cast<size_t>(table) + static_cast<size_t>(i) * 8;
    if (!u32(at, length) || !u32(at + 4, offset)) return false;
    if (offset > bytes.size() || bytes.size() - offset <= length || bytes[offset + length] != '\0') return false;
    out = bytes.substr(offset, length);
    return true;
  }
};

}  // namespace

Result<MoCatalog> MoCatalog::parse(std::string_view bytes) {
  Reader r{bytes};
  uint32_t magic = 0;
  if (!r.u32(0, magic)) return Error("lang: not a catalog (too short)");
  if (magic != kMagic) {
    r.swap = true;
    r.u32(0, magic);
    if (magic != kMagic) return Error("lang: not a catalog (no .mo magic number)");
  }
  uint32_t revision = 0, count = 0, originals = 0, translations = 0;
  if (!r.u32(4, revision) || !r.u32(8, count) || !r.u32(12, originals) || !r.u32(16, translations))
    return Error("lang: the catalog's header is cut short");
  if ((revision >> 16) > 1) return Error("lang: a catalog of an unknown revision " + std::to_string(revision));

  // Each entry takes 8 bytes in each table: a count the file cannot hold is damage, found
  // before anything is sized by it.
  if (count > bytes.size() / 16) return Error("lang: the catalog claims more entries than it can hold");
  MoCatalog cat;
  cat.entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view original, translation;
    if (!r.string(originals, i, original) || !r.string(translations, i, translation))
      return Error("lang: entry " + std::to_string(i) + " of the catalog lies outside it");
    if (original.empty()) {
      cat.header_ = translation;
      continue;
    }
    // The key is the singular; entries with a context (ctxt\x04text) are not used by Tamsel.
    const std::string_view singular = original.substr(0, original.find('\0'));
    if (translation.empty()) continue;
    cat.entries_.emplace(singular, translation);
    cat.all_.push_back({original, translation});
  }
  const std::string forms = cat.header("Plural-Forms");
  if (!forms.empty()) {
    auto rule = PluralRule::parse(forms);
    if (!rule) return rule.error();
    cat.plural_ = std::move(rule.value());
  }
  return cat;
}

std::string_view MoCatalog::find(std::string_view english) const {
  auto it = entries_.find(english);
  if (it == entries_.end()) return {};
  // A plural entry asked for without a count: its first form.
  return it->second.substr(0, it->second.find('\0'));
}

std::string_view MoCatalog::findPlural(std::string_view english, uint64_t n) const {
  auto it = entries_.find(english);
  if (it == entries_.end()) return {};
  std::string_view forms = it->second;
  for (int f = plural_.form(n); f > 0; --f) {
    const size_t end = forms.find('\0');
    if (end == std::string_view::npos) return {};  // fewer forms than the rule has
    forms.remove_prefix(end + 1);
  }
  return forms.substr(0, forms.find('\0'));
}

std::string MoCatalog::header(std::string_view name) const {
  std::string_view rest = header_;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      line.remove_prefix(name.size() + 1);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return std::string(line);
    }
  }
  return {};
}

}  // namespace tamsel::lang
