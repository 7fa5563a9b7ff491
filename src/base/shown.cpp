// What the screens show of text that comes from outside: its two ends, as one line.
#include "base/shown.h"

#include "base/text.h"

namespace tamsel {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A cut at byte i moved back (or forward) onto the start of a character. Broken text has
// no characters to keep whole: at most three bytes are skipped, as a character has no more
// continuation bytes than that.
size_t backToStart(std::string_view s, size_t i) {
  for (int n = 0; n < 3 && i > 0 && i < s.size() && continuation(static_cast<unsigned char>(s[i])); ++n) --i;
  return i;
}
size_t forwardToStart(std::string_view s, size_t i) {
  for (int n = 0; n < 3 && i < s.size() && continuation(static_cast<unsigned char>(s[i])); ++n) ++i;
  return i;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

std::string cutMiddle(std::string_view s, size_t head, size_t tail) {
  if (s.size() <= head + tail + kCutMark.size()) return std::string(s);
  size_t h = backToStart(s, head);
  size_t t = forwardToStart(s, s.size() - tail);
  std::string out;
  out.reserve(h + kCutMark.size() + (s.size() - t));
  out.append(s.substr(0, h)).append(kCutMark).append(s.substr(t));
  return out;
}

void cutMiddleOf(std::string& s, size_t head, size_t tail) {
  if (s.size() <= head + tail + kCutMark.size()) return;
  size_t h = backToStart(s, head);
  size_t t = forwardToStart(s, s.size() - tail);
  s.replace(h, t - h, kCutMark);  // shorter than what it replaces: no new memory
}

std::string startOf(std::string_view s, size_t bytes) {
  if (s.size() <= bytes) return std::string(s);
  return std::string(s.substr(0, backToStart(s, bytes)));
}

std::string oneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  for (size_t i = 0, len = 1; i < s.size(); i += len) {
    if (!isControl(decodeUtf8(s, i, &len))) continue;
    out.append(s.substr(from, i - from));
    appendUtf8(out, kReplacement);
    from = i + len;
  }
  return out.append(s.substr(from));
}

std::string shown(std::string_view s) { return oneLine(cutMiddle(s, kShownBytes, kShownBytes)); }

}  // namespace tamsel
