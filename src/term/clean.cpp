// Clean: turns a terminal's output into plain transcript text. Four passes over the text, in
// a fixed order, each replacing non-overlapping matches from left to right.
#include <re2/re2.h>

#include <cstdint>
#include <cstring>

#include "term/term.h"

namespace tamsel::term {
namespace {

// Byte-wise (Latin-1) matching: in UTF-8 mode RE2 would not let [^\x07] match a byte that is
// not valid UTF-8, and a title holding one would survive. The patterns are all ASCII, so
// valid UTF-8 text matches exactly as it would character by character.
RE2::Options bytes() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

struct Patterns {
  RE2 cursorRight{"\\x1b\\[(\\d*)C", bytes()};
  RE2 toLineStart{"\\x1b\\[\\d+;1H", bytes()};
  RE2 escapes{"\\x1b\\[[0-9;?]*[A-Za-z]|\\x1b\\][^\\x07]*\\x07|\\x1b[=>]", bytes()};
};

const Patterns& patterns() {
  static const Patterns p;  // compiled once, on first use, thread-safe
  return p;
}

// The spaces one cursor-forward sequence stands for. The console is only kColumns wide, so
// a larger count cannot move the cursor further; capping it keeps a hostile ESC[99999999999C
// from allocating gigabytes. An empty count, or one too long for 64 bits, means 1.
size_t forwardSpaces(std::string_view digits) {
  if (digits.empty()) return 1;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  uint64_t n = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (kMax - d) / 10) return 1;  // out of the 64-bit range
    n = n * 10 + d;
  }
  return n > static_cast<uint64_t>(kColumns) ? kColumns : static_cast<size_t>(n);
}

// One regex pass: every match (leftmost, not overlapping) is replaced by what replace appends.
template <class Replace>
std::string replaceAll(std::string_view text, const RE2& re, int groups, Replace replace) {
  std::string out;
  out.reserve(text.size());
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos < text.size()) {
    // Every pattern begins with ESC: jump there before asking RE2 to search.
    const void* esc = std::memchr(text.data() + pos, 0x1b, text.size() - pos);
    if (!esc) break;
    size_t at = static_cast<const char*>(esc) - text.data();
    if (!re.Match(input, at, text.size(), RE2::UNANCHORED, m, groups + 1)) break;
    size_t start = m[0].data() - text.data();
    out.append(text.data() + pos, start - pos);
    replace(out, m);
    pos = start + m[0].size();
  }
  out.append(text.data() + pos, text.size() - pos);
  return out;
}

std::string crlfToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t cr = text.find("\r\n", pos);
    if (cr == std::string_view::npos) break;
    out.append(text.data() + pos, cr - pos);
    out += '\n';
    pos = cr + 2;
  }
  out.append(text.data() + pos, text.size() - pos);
  return out;
}

}  // namespace

std::string Clean(std::string_view text) {
  const Patterns& p = patterns();
  if (!std::memchr(text.data(), 0x1b, text.size())) return crlfToLf(text);
  std::string a = replaceAll(text, p.cursorRight, 1, [](std::string& out, const re2::StringPiece* m) {
    out.append(forwardSpaces(std::string_view(m[1].data(), m[1].size())), ' ');
  });
  std::string b = replaceAll(a, p.toLineStart, 0,
                             [](std::string& out, const re2::StringPiece*) { out += '\n'; });
  std::string c = replaceAll(b, p.escapes, 0, [](std::string&, const re2::StringPiece*) {});
  return crlfToLf(c);
}

}  // namespace tamsel::term
