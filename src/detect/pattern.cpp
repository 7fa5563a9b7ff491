// The wildcard matcher for single names. The pattern is parsed into one-character tokens and
// stars first (so a malformed pattern is rejected whatever the name), then matched with a
// row of reachable name positions per token: time grows with pattern length times name
// length, never exponentially, however many stars a pattern holds.
#include "detect/pattern.h"

#include <memory>
#include <vector>

#include "base/text.h"

namespace tamsel {
namespace {

// Bytes that are not valid UTF-8 become code points beyond Unicode, one per byte, so a broken
// byte matches only itself (or ?, or a negated class) and never a real character or range.
constexpr char32_t kRawByte = 0x110000;

// Decodes s into out (reusing its storage), lower-casing each code point when fold is set.
void decode(std::string_view s, bool fold, std::u32string& out) {
  out.clear();
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // most names are ASCII: skip the Unicode tables for them
      n = 1;
      out.push_back(fold && b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      continue;
    }
    char32_t c = decodeUtf8(s, i, &n);
    if (c == kReplacement && n == 1)
      c = kRawByte + b;
    else if (fold)
      c = lowerSimple(c);
    out.push_back(c);
  }
}

struct range {
  char32_t lo, hi;
};

struct token {
  enum kind { literal, any, cls, star } k = literal;
  char32_t c = 0;             // literal
  bool negated = false;       // cls
  std::vector<range> ranges;  // cls
};

bool accepts(const token& t, char32_t c) {
  switch (t.k) {
    case token::literal:
      return c == t.c;
    case token::any:
      return c != U'\\';
    case token::cls: {
      bool in = false;
      for (const range& r : t.ranges)
        if (r.lo <= c && c <= r.hi) in = true;
      return in != t.negated;
    }
    case token::star:
      break;
  }
  return false;
}

// Reads a class whose "[" is at p[i-1]; i ends past its "]". False when malformed.
bool parseClass(const std::u32string& p, size_t& i, token& t) {
  t.k = token::cls;
  if (i < p.size() && p[i] == U'^') {
    t.negated = true;
    ++i;
  }
  for (;;) {
    if (i >= p.size()) return false;  // unclosed
    char32_t lo = p[i];
    if (lo == U']' && !t.ranges.empty()) {
      ++i;
      return true;
    }
    if (lo == U'-' || lo == U']') return false;  // an item may not begin with either
    ++i;
    char32_t hi = lo;
    if (i < p.size() && p[i] == U'-') {
      if (i + 1 >= p.size()) return false;  // "[a-" never closes
      hi = p[i + 1];
      i += 2;
    }
    t.ranges.push_back({lo, hi});
  }
}

bool parse(const std::u32string& p, std::vector<token>& out) {
  for (size_t i = 0; i < p.size();) {
    token t;
    char32_t c = p[i++];
    if (c == U'*') {
      if (!out.empty() && out.back().k == token::star) continue;  // ** is *
      t.k = token::star;
    } else if (c == U'?') {
      t.k = token::any;
    } else if (c == U'[') {
      if (!parseClass(p, i, t)) return false;
    } else {
      t.c = c;
    }
    out.push_back(std::move(t));
  }
  return true;
}

}  // namespace

struct namePattern::compiled {
  std::vector<token> toks;
  bool fold;
};

std::optional<namePattern> namePattern::parse(std::string_view pattern, bool foldCase) {
  auto c = std::make_shared<compiled>();
  c->fold = foldCase;
  std::u32string p;
  decode(pattern, foldCase, p);
  if (!tamsel::parse(p, c->toks)) return std::nullopt;
  namePattern out;
  out.p_ = std::move(c);
  return out;
}

bool namePattern::matches(std::string_view name) const {
  decode(name, p_->fold, name_);
  const std::u32string& n = name_;
  // at_[j]: the tokens so far can consume exactly the first j code points of the name.
  at_.assign(n.size() + 1, 0);
  next_.resize(n.size() + 1);
  at_[0] = 1;
  for (const token& t : p_->toks) {
    bool anyReached = false;
    if (t.k == token::star) {
      // A star stretches each reached position over the following run without a backslash.
      bool open = false;
      for (size_t j = 0; j <= n.size(); ++j) {
        if (at_[j]) open = true;
        next_[j] = open;
        anyReached |= open;
        if (j < n.size() && n[j] == U'\\') open = false;
      }
    } else {
      next_[0] = 0;
      for (size_t j = 0; j < n.size(); ++j) {
        next_[j + 1] = at_[j] && accepts(t, n[j]);
        anyReached |= next_[j + 1] != 0;
      }
    }
    at_.swap(next_);
    if (!anyReached) return false;
  }
  return at_[n.size()] != 0;
}

std::optional<bool> matchPattern(std::string_view pattern, std::string_view name) {
  auto p = namePattern::parse(pattern);
  if (!p) return std::nullopt;
  return p->matches(name);
}

bool hasMeta(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// The tokens as states: state i has consumed tokens 0..i-1. A star at i may stay at i on any
// character but a backslash, or move on to i+1 on none. Every state can be reached by some
// start of a name (each token accepts some character), so the question is only whether some
// state reaches the end on a run of characters that lower-cases to the suffix: walked
// backwards over the suffix, one set of states per character.
bool canEndWith(std::string_view pattern, const std::vector<std::string>& lowerSuffixes) {
  std::u32string p;
  decode(pattern, false, p);
  std::vector<token> toks;
  if (!tamsel::parse(p, toks)) return false;
  const size_t k = toks.size();
  // States that reach `to` without consuming: the stars just before it.
  auto closeBack = [&](std::vector<char>& set) {
    for (size_t i = k; i-- > 0;)
      if (toks[i].k == token::star && set[i + 1]) set[i] = 1;
  };
  for (const std::string& suffix : lowerSuffixes) {
    std::u32string sfx = codePoints(suffix);
    std::vector<char> at(k + 1, 0);
    at[k] = 1;
    closeBack(at);
    for (size_t j = sfx.size(); j-- > 0;) {
      // The characters whose lower-case form is this one: itself, its upper-case form, and
      // the two beyond A-Z whose lower-case forms are ASCII (the Kelvin sign, dotted I).
      std::vector<char32_t> forms{sfx[j]};
      for (char32_t c : {upperSimple(sfx[j]), char32_t(0x212A), char32_t(0x0130)})
        if (c != sfx[j] && lowerSimple(c) == sfx[j]) forms.push_back(c);
      std::vector<char> before(k + 1, 0);
      for (size_t i = 0; i < k; ++i) {
        const token& t = toks[i];
        size_t next = t.k == token::star ? i : i + 1;
        if (!at[next]) continue;
        for (char32_t c : forms)
          if (t.k == token::star ? c != U'\\' : accepts(t, c)) before[i] = 1;
      }
      closeBack(before);
      at.swap(before);
    }
    for (char reached : at)
      if (reached) return true;
  }
  return false;
}

}  // namespace tamsel
