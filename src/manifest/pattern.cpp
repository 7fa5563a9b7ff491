// The wildcard matcher for single names. The pattern is parsed into one-character tokens and
// stars first (so a malformed pattern is rejected whatever the name), then matched with a
// row of reachable name positions per token: time grows with pattern length times name
// length, never exponentially, however many stars a pattern holds.
#include "manifest/pattern.h"

#include <vector>

#include "base/text.h"

namespace tamsel {
namespace {

// Bytes that are not valid UTF-8 become code points beyond Unicode, one per byte, so a broken
// byte matches only itself (or ?, or a negated class) and never a real character or range.
constexpr char32_t kRawByte = 0x110000;

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    char32_t c = decodeUtf8(s, i, &n);
    if (c == kReplacement && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80)
      c = kRawByte + static_cast<unsigned char>(s[i]);
    out.push_back(c);
  }
  return out;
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

std::optional<bool> matchPattern(std::string_view pattern, std::string_view name) {
  std::vector<token> toks;
  if (!parse(decode(pattern), toks)) return std::nullopt;
  std::u32string n = decode(name);
  // at[j]: the tokens so far can consume exactly the first j code points of the name.
  std::vector<char> at(n.size() + 1, 0), next(n.size() + 1);
  at[0] = 1;
  for (const token& t : toks) {
    bool anyReached = false;
    if (t.k == token::star) {
      // A star stretches each reached position over the following run without a backslash.
      bool open = false;
      for (size_t j = 0; j <= n.size(); ++j) {
        if (at[j]) open = true;
        next[j] = open;
        anyReached |= open;
        if (j < n.size() && n[j] == U'\\') open = false;
      }
    } else {
      next[0] = 0;
      for (size_t j = 0; j < n.size(); ++j) {
        next[j + 1] = at[j] && accepts(t, n[j]);
        anyReached |= next[j + 1] != 0;
      }
    }
    at.swap(next);
    if (!anyReached) return false;
  }
  return at[n.size()] != 0;
}

bool hasMeta(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

}  // namespace tamsel
