// The drawing kit: every screen is painted with these, in logical units that are multiplied
// by the scale factor here, so layout code never sees a device pixel.
#include <algorithm>

#include "app/app.h"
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

std::vector<std::string> App::wrap(const std::string& s, double size, int kind, double w) {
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

std::string App::fit(const std::string& s, double size, int kind, double w) {
  // Byte offsets of the characters, so the cut never lands inside one.
  std::vector<size_t> at;
  for (size_t i = 0, len = 1; i < s.size(); i += len) {
    decodeUtf8(s, i, &len);
    at.push_back(i);
  }
  const size_t count = at.size();
  std::string out = s;
  for (size_t n = count / 2; n > 4 && width(out, size, kind) > w; --n) {
    size_t b = n / 2;
    out = s.substr(0, at[b]) + " \u2026 " + s.substr(at[count - b]);
  }
  return out;
}

void App::rect(Canvas& dst, double x, double y, double w, double h, Color c) {
  dst.fillRect(static_cast<float>(x * k), static_cast<float>(y * k), static_cast<float>(w * k),
               static_cast<float>(h * k), c);
}

void App::round(Canvas& dst, double x, double y, double w, double h, double r, Color c) {
  r = std::min({r, h / 2, w / 2});
  auto f = [this](double v) { return static_cast<float>(v * k); };
  // Two rectangles and four corner circles, filled as one shape: the parts overlap, and
  // separate antialiased fills would leave faint seams where their edges cross.
  dst.addRect(f(x + r), f(y), f(w - 2 * r), f(h));
  dst.addRect(f(x), f(y + r), f(w), f(h - 2 * r));
  dst.addCircle(f(x + r), f(y + r), f(r));
  dst.addCircle(f(x + w - r), f(y + r), f(r));
  dst.addCircle(f(x + r), f(y + h - r), f(r));
  dst.addCircle(f(x + w - r), f(y + h - r), f(r));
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

  double size = h >= 50 ? 18 : 15;
  int kind = primary ? bold : regular;
  double tw = width(label, size, kind);
  text(dst, label, x + (w - tw) / 2, y + (h - 1.25 * size) / 2, size, kind, labelColor);
  if (on) nextHits->push_back(hit{region, std::move(fn)});
}

void App::card(Canvas& dst, double y, double h, const std::string& label) {
  round(dst, 36, y, 828, h, 10, panel);
  text(dst, label, 56, y + 16, 12, bold, dim);
}

}  // namespace tamsel
