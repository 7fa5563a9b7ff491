// The drawing kit: every screen is painted with these, in logical units that are multiplied
// by the scale factor here, so layout code never sees a device pixel.
#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "app/app.h"
#include "base/shown.h"
#include "base/text.h"

namespace tamsel {

Color lighten(Color c, int d) {
  auto ch = [d](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + d, 0, 255)); };
  return Color{ch(c.r), ch(c.g), ch(c.b), 255};
}

ui::Face& App::face(double size, int kind) {
  if (kind < regular || kind > mono) kind = regular;
  std::pair<int, int> key{static_cast<int>(4 * (k * size)), kind};
  auto& slot = faces[key];
  if (!slot) slot = std::make_unique<ui::Face>(srcs[kind], k * size);
  return *slot;
}

void App::text(Canvas& dst, const std::string& s, double x, double y, double size, int kind, Color c) {
  if (layoutFaults) checkText(s, x, size, kind);
  ui::Face& f = face(size, kind);
  // (x, y) is the top-left corner of the line box: the baseline sits one ascent lower.
  dst.text(f, static_cast<float>(x * k), static_cast<float>(y * k + f.ascent()), s, c);
}

double App::width(const std::string& s, double size, int kind) {
  if (k <= 0) return 0;  // nothing is laid out yet
  ui::Face& f = face(size, kind);
  double widest = 0;
  size_t at = 0;
  for (;;) {
    size_t eol = s.find('\n', at);
    std::string_view line(s.data() + at, (eol == std::string::npos ? s.size() : eol) - at);
    widest = std::max(widest, f.advance(line));
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  return widest / k;
}

namespace {

// The words of a paragraph: runs of Unicode white space separate them and give none.
std::vector<std::string_view> words(std::string_view para) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < para.size()) {
    size_t len = 1;
    bool space = isSpace(decodeUtf8(para, i, &len));
    if (space && start != std::string_view::npos) {
      out.push_back(para.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(para.substr(start));
  return out;
}

}  // namespace

namespace {

// What a wrapped or fitted text depends on besides the text: its font, size and room, and
// the scale (which picks the faces that measure it).
std::string layoutKey(const std::string& s, double size, int kind, double w, double k) {
  std::string key(3 * sizeof(double) + sizeof(int), '\0');
  char* at = key.data();
  for (double v : {size, w, k}) {
    std::memcpy(at, &v, sizeof v);
    at += sizeof v;
  }
  std::memcpy(at, &kind, sizeof kind);
  return key + s;
}

}  // namespace

std::vector<std::string> App::wrap(const std::string& s, double size, int kind, double w) {
  const std::string key = layoutKey(s, size, kind, w, k);
  if (const auto* known = wrapped_.find(key)) return *known;
  std::vector<std::string> lines = wrapNow(s, size, kind, w);
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + sizeof line;
  return wrapped_.keep(key, std::move(lines), bytes);
}

std::string App::fit(const std::string& s, double size, int kind, double w) {
  const std::string key = layoutKey(s, size, kind, w, k);
  if (const auto* known = fitted_.find(key)) return *known;
  std::string out = fitNow(s, size, kind, w);
  const size_t bytes = out.size();
  return fitted_.keep(key, std::move(out), bytes);
}

std::vector<std::string> App::wrapNow(const std::string& s, double size, int kind, double w) {
  std::vector<std::string> lines;
  for (const std::string& para : split(s, '\n')) {
    // Every line tried is a piece of the paragraph's words joined by single spaces, so the
    // paragraph is shaped once and each piece measured from it wherever the shaping shows
    // that measuring the piece alone would give the same; elsewhere the piece is shaped.
    std::string joined;
    std::vector<std::pair<size_t, size_t>> at;  // each word's bytes in joined
    for (std::string_view word : words(para)) {
      if (!joined.empty()) joined += ' ';
      at.emplace_back(joined.size(), joined.size() + word.size());
      joined += word;
    }
    std::optional<ui::ShapedLine> shaped;
    auto wider = [&](size_t begin, size_t end) {
      if (k <= 0) return 0.0 > w;  // nothing is laid out yet: width is 0
      ui::Face& f = face(size, kind);
      if (!shaped) shaped = f.shapeLine(joined);
      double px = shaped->advance(begin, end).value_or(-1);
      if (px < 0) px = f.advance(std::string_view(joined).substr(begin, end - begin));
      return std::max(px, 0.0) / k > w;
    };
    // The first word of a line is never measured: a word wider than w stands alone.
    size_t line = 0, lineEnd = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      if (i > 0 && wider(line, at[i].second)) {
        lines.push_back(joined.substr(line, lineEnd - line));
        line = at[i].first;
      }
      lineEnd = at[i].second;
    }
    lines.push_back(joined.substr(line, lineEnd - line));
  }
  return lines;
}

namespace {

// Byte offsets of the characters of s, so a cut never lands inside one. ASCII, the bulk of
// what setups print, needs no decoding.
std::vector<size_t> charStarts(const std::string& s) {
  std::vector<size_t> at;
  at.reserve(s.size());
  for (size_t i = 0, len = 1; i < s.size(); i += len) {
    at.push_back(i);
    if (static_cast<unsigned char>(s[i]) < 0x80)
      len = 1;
    else
      decodeUtf8(s, i, &len);
  }
  return at;
}

// Bounds, in device pixels, of the advances of the pieces of one shaped text: piece b is its
// first (or last) b characters. Where HarfBuzz promises that a piece alone is shaped as it
// is inside the whole, its advance is read off the one shaping, exactly; elsewhere only the
// nearest such pieces on either side bound it, as a longer piece is never narrower.
struct PieceBounds {
  std::vector<double> lo, hi;
  double whole() const { return hi.back(); }
  size_t count() const { return hi.size() - 1; }
};

// line: text shaped; at: the character offsets of text; fromEnd: pieces are its last characters.
PieceBounds pieceBounds(const ui::Face& f, const ui::ShapedLine& line, std::string_view text,
                        const std::vector<size_t>& at, bool fromEnd) {
  const size_t n = at.size();
  std::vector<std::optional<double>> known(n + 1);
  for (size_t b = 1; b < n; ++b)
    known[b] = fromEnd ? line.advance(at[n - b], text.size()) : line.advance(0, at[b]);
  known[0] = 0.0;
  known[n] = line.advance(0, text.size());
  if (!known[n]) known[n] = f.advance(text);  // the whole text is its own shaping
  PieceBounds p;
  p.lo.resize(n + 1);
  p.hi.resize(n + 1);
  for (size_t b = 0; b <= n; ++b) p.lo[b] = known[b] ? *known[b] : p.lo[b - 1];
  for (size_t b = n + 1; b-- > 0;) p.hi[b] = known[b] ? *known[b] : p.hi[b + 1];
  return p;
}

// The two ends of s, shaped only as far as anything of them could be shown: until the first c
// and the last c characters together are wider than enough (then neither all of s nor any
// candidate that keeps c characters at each end fits), or the ends meet. When they meet, s is
// shaped once, whole, and both ends are read off that one shaping.
struct Ends {
  PieceBounds head, tail;
  bool whole = false;
};
Ends shapeEnds(const ui::Face& f, const std::string& s, const std::vector<size_t>& at, size_t start, double enough) {
  const size_t count = at.size();
  for (size_t c = start;; c += c / 2 + 1) {
    if (2 * c >= count) {
      ui::ShapedLine line = f.shapeLine(s);
      return {pieceBounds(f, line, s, at, false), pieceBounds(f, line, s, at, true), true};
    }
    auto end = [&](size_t from, size_t to, bool fromEnd) {
      std::vector<size_t> offsets(at.begin() + static_cast<std::ptrdiff_t>(from), at.begin() + static_cast<std::ptrdiff_t>(to));
      const size_t begin = at[from], stop = to == count ? s.size() : at[to];
      for (size_t& o : offsets) o -= begin;
      std::string_view text = std::string_view(s).substr(begin, stop - begin);
      return pieceBounds(f, f.shapeLine(text), text, offsets, fromEnd);
    };
    Ends e{end(0, c, false), end(count - c, count, true), false};
    if (e.head.whole() + e.tail.whole() > enough) return e;
  }
}

}  // namespace

std::string App::fitNow(const std::string& s, double size, int kind, double w) {
  const std::vector<size_t> at = charStarts(s);
  const size_t count = at.size();
  auto candidate = [&](size_t b) { return s.substr(0, at[b]) + std::string(kCutMark) + s.substr(at[count - b]); };
  // The candidates keep b characters at each end, from count / 4 down to 2; the first no
  // wider than w wins and the last is taken unmeasured. Under 10 characters there are none.
  if (count / 2 <= 4) return s;
  if (k <= 0) return 0 > w ? candidate(2) : s;  // nothing is laid out yet: every width is 0
  if (s.find('\n') != std::string::npos) {
    // Several lines: the widest counts, so each candidate is measured as it comes.
    std::string out = s;
    for (size_t n = count / 2; n > 4 && width(out, size, kind) > w; --n) out = candidate(n / 2);
    return out;
  }

  // Each end is shaped once, and a candidate's width is the sum of its two pieces and the
  // mark. That sum can be off only by what the joins do to the shaping (a kerning pair across
  // the mark, a piece whose end HarfBuzz cannot cut cleanly), which the fonts here never make
  // more than a fraction of an em: a candidate is shaped whole, as measuring it would, only
  // where its sum lies that close to w. The ends are shaped only as far as a candidate could
  // reach, so what is never shown is never shaped.
  ui::Face& f = face(size, kind);
  const double limit = w * k, band = size * k / 4;
  const double mark = f.advance(kCutMark);
  // As many characters as half the width holds if they are as wide as the mark's on average
  // (a little more); more when they turn out narrower.
  const double perChar = std::max(mark / 3, size * k / 8);  // the mark is three characters
  const size_t start = static_cast<size_t>((limit + band) / (2 * perChar) * 1.05) + 2;
  const Ends ends = shapeEnds(f, s, at, start, limit + band);
  const PieceBounds &head = ends.head, &tail = ends.tail;
  if (ends.whole && !(head.whole() / k > w)) return s;  // as width measures it
  for (size_t b = std::min({count / 2 / 2, head.count(), tail.count()}); b >= 3; --b) {
    if (head.lo[b] + mark + tail.lo[b] > limit + band) continue;  // too wide, whatever the joins do
    std::string c = candidate(b);
    if (head.hi[b] + mark + tail.hi[b] <= limit - band) return c;  // fits, whatever they do
    if (!(width(c, size, kind) > w)) return c;
  }
  return candidate(2);
}

void App::rect(Canvas& dst, double x, double y, double w, double h, Color c) {
  dst.fillRect(static_cast<float>(x * k), static_cast<float>(y * k), static_cast<float>(w * k),
               static_cast<float>(h * k), c);
}

void App::round(Canvas& dst, double x, double y, double w, double h, double r, Color c) {
  r = std::min({r, h / 2, w / 2});
  auto f = [this](double v) { return static_cast<float>(v * k); };
  // The shape of two rectangles and four corner circles, as one outline: separate
  // antialiased fills would leave faint seams where their edges cross, and the circles'
  // hidden parts would cost the rasteriser three times the edges.
  dst.addRounded(f(x), f(y), f(w), f(h), f(r));
  dst.fillAdded(c);
}

void App::dot(Canvas& dst, double x, double y, Color c) {
  dst.fillCircle(static_cast<float>(x * k), static_cast<float>(y * k), static_cast<float>(5 * k), c);
}

void App::button(Canvas& dst, double x, double y, double w, double h, const std::string& label, bool primary,
                 bool on, action fn) {
  Color faceColor = primary ? accent : edge;
  Color labelColor = primary ? white : ink;
  IRect region = regionOf(x, y, w, h);
  if (!on) {
    faceColor = panel;
    labelColor = dim;
  } else if (engine && k > 0) {
    // The pointer in logical units, exactly as a click is converted.
    ui::PixelPoint p = engine->cursor();
    if (region.contains(static_cast<int64_t>(p.x / k), static_cast<int64_t>(p.y / k))) {
      faceColor = lighten(faceColor, 24);
      hover = true;
    }
  }
  round(dst, x, y, w, h, 8, faceColor);

  const int kind = primary ? bold : regular;
  const ButtonLabel l = layOutLabel(label, w - 16, h - 4, h >= 50 ? 18 : 15, kind);
  const double lineHeight = 1.2 * l.size, top = y + (h - lineHeight * static_cast<double>(l.lines.size())) / 2;
  for (size_t i = 0; i < l.lines.size(); ++i) {
    const double tw = width(l.lines[i], l.size, kind);
    if (layoutFaults && tw > w - 8)
      layoutFaults->push_back(fmt::format("\"{}\" is {:.0f} wide in a button of {:.0f}", label, tw, w));
    text(dst, l.lines[i], x + (w - tw) / 2, top + static_cast<double>(i) * lineHeight + (lineHeight - 1.25 * l.size) / 2,
         l.size, kind, labelColor);
  }
  if (on) nextHits->push_back(hit{region, std::move(fn)});
}

App::ButtonLabel App::layOutLabel(const std::string& label, double room, double height, double size, int kind) {
  // A label wider than its button (a long translation) wraps onto a second line, and is set
  // smaller only where two lines are not enough: it is never cut. One that fits is drawn as
  // it always was.
  for (;; size -= 1) {
    if (!(width(label, size, kind) > room)) return {{label}, size};
    if (2 * 1.2 * size <= height) {
      std::vector<std::string> lines = wrap(label, size, kind, room);
      const bool fits = lines.size() <= 2 && std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
                          return !(width(line, size, kind) > room);
                        });
      if (fits) return {std::move(lines), size};
    }
    if (size <= 9) return {{label}, size};  // the fault shows in the layout check
  }
}

void App::checkText(const std::string& s, double x, double size, int kind) {
  const std::u32string missing = srcs[static_cast<size_t>(kind)].missingLetters(s);
  if (!missing.empty())
    layoutFaults->push_back(fmt::format("\"{}\" has {} letters no font draws", s, missing.size()));
  if (const double right = x + width(s, size, kind); right > LW - 8)
    layoutFaults->push_back(fmt::format("\"{}\" runs to {:.0f}, off the window", s, right));
}

void App::markBack() {
  if (!nextHits->empty()) nextHits->back().back = true;
}

void App::card(Canvas& dst, double y, double h, const std::string& label) {
  round(dst, 36, y, 828, h, 10, panel);
  text(dst, label, 56, y + 16, 12, bold, dim);
}

}  // namespace tamsel
