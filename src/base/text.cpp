// UTF-8 and Unicode helpers; case mapping comes from utf8proc.
#include "base/text.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace tamsel {

// Walks UTF-8 one code point at a time, and on top of that maps case, trims white space and
// converts to and from code points; byte-wise splitting, joining and replacing, and the wording of
// durations and amounts, stand beside it. The walks advance by the length decodeUtf8 reports,
// which is at least one byte even for broken input, so they always end. appendUtf8 is the way
// back: broken bytes come out as U+FFFD unless the caller copies them itself, as toLower does. The
// index i must lie below s.size().
char32_t decodeUtf8(std::string_view s, size_t i, size_t* len) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) {
    *len = 1;
    return kReplacement;
  }
  *len = static_cast<size_t>(n);
  return static_cast<char32_t>(cp);
}

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  // A value beyond Unicode's range, such as 0x110000, encodes to no bytes, so U+FFFD goes in
  // instead.
  if (n <= 0) n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(kReplacement), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0, n = 0; i < s.size(); i += n) out.push_back(decodeUtf8(s, i, &n));
  return out;
}

std::string fromCodePoints(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

char32_t lowerSimple(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t upperSimple(char32_t c) {
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    // Broken bytes are kept as they are, so lower-casing never changes non-UTF-8 names.
    char32_t c = decodeUtf8(s, i, &n);
    // A real U+FFFD in the text takes three bytes, so a length of 1 marks a broken one.
    if (c == kReplacement && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80)
      out.push_back(s[i]);
    else
      appendUtf8(out, lowerSimple(c));
  }
  return out;
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n;
    if (!isSpace(decodeUtf8(s, b, &n))) break;
    b += n;
  }
  while (e > b) {
    size_t start = e - 1;  // walk back to the first byte of the last code point
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    size_t n;
    char32_t c = decodeUtf8(s, start, &n);
    // The decoded character must end exactly at e. U+3000 takes three bytes and goes whole; in "a"
    // plus a lone byte 0xA0 the walk lands on "a", whose length 1 falls short of e, and trimming
    // stops.
    if (start + n != e || !isSpace(c)) break;
    e = start;
  }
  return std::string(s.substr(b, e - b));
}

std::string trimRight(std::string_view s, std::string_view chars) {
  // The characters are a set of single bytes, not a suffix; when all of s is in it, the result is
  // empty.
  size_t e = s.find_last_not_of(chars);
  return std::string(e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1));
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // The extra step at i == s.size() emits the last piece, so "a," gives "a" and "", and an empty
  // text gives one empty piece.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern is found at pos itself, so the loop below would never advance.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

std::string formatDuration(long long seconds) {
  if (seconds <= 0) return "0s";
  long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  std::string out;
  if (h) out += std::to_string(h) + "h";
  // Zero minutes are kept once there are hours: 3605 seconds give "1h0m5s".
  if (h || m) out += std::to_string(m) + "m";
  return out + std::to_string(s) + "s";
}

std::string formatAmount(long long bytes) {
  if (bytes < 1000) return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
  // Kilobytes are cut to whole ones, so 1999 bytes read "1 kB"; the larger units are rounded to
  // their decimals.
  if (bytes < 1000 * 1000) return fmt::format("{} kB", bytes / 1000);
  if (bytes < 1000LL * 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
  return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
}

}  // namespace tamsel
