// libFuzzer target for text layout with the embedded fonts: titles, notes and file names that
// come from manifests, the catalog and the disk are shaped, measured, wrapped, cut to fit and
// drawn. Besides not crashing: a piece measured from a shaped line is what shaping the piece
// alone gives; wrapping keeps every word, in order, and no line of several words is wider
// than asked; fitting cuts only at character boundaries.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/fonts.h"
#include "base/text.h"

namespace {

using namespace tamsel;

void check(bool ok) {
  if (!ok) std::abort();
}

App& app() {
  static App* a = [] {
    auto* made = new App();
    const std::string_view ttf[3] = {fonts::regular(), fonts::bold(), fonts::mono()};
    for (int i = 0; i < 3; ++i) made->srcs[i] = std::move(ui::FontSource::parse(ttf[i]).value());
    return made;
  }();
  return *a;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0, n = 1; i <= s.size(); i += n) {
    bool space = i == s.size() || isSpace(decodeUtf8(s, i, &n));
    if (i == s.size()) n = 1;
    if (space && start != std::string_view::npos) out.push_back(s.substr(start, i - start)), start = std::string_view::npos;
    if (!space && start == std::string_view::npos) start = i;
  }
  return out;
}

// Measuring pieces of a shaped line: wherever the line answers, shaping the piece says the same.
void checkPieces(ui::Face& f, std::string_view s) {
  ui::ShapedLine line = f.shapeLine(s);
  std::vector<size_t> cuts{0};
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ' ') cuts.push_back(i), cuts.push_back(i + 1);
  cuts.push_back(s.size());
  size_t tried = 0;
  for (size_t a = 0; a < cuts.size() && tried < 40; ++a)
    for (size_t b = a; b < cuts.size() && tried < 40; b += 1 + b % 3, ++tried) {
      auto px = line.advance(cuts[a], cuts[b]);
      if (!px) continue;
      double alone = f.advance(s.substr(cuts[a], cuts[b] - cuts[a]));
      check(std::fabs(*px - alone) < 1e-6 * (1 + std::fabs(alone)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 400) return 0;  // longer texts find nothing new, only take longer
  static const double scales[] = {1, 1.25, 2};
  static const double sizes[] = {12, 14, 18, 24};
  App& a = app();
  a.k = scales[data[0] % 3];
  const double fontSize = sizes[(data[0] >> 2) % 4];
  const int kind = (data[0] >> 4) % 3;
  const double w = 40 + 8.0 * data[1];
  const std::string s(reinterpret_cast<const char*>(data) + 2, size - 2);

  ui::Face& f = a.face(fontSize, kind);
  checkPieces(f, s.substr(0, s.find('\n')));

  // wrap: every word of the text, in order, on lines of their own paragraph's words; a line of
  // several words fits the width (a single word wider than it stands alone).
  std::vector<std::string> lines = a.wrap(s, fontSize, kind, w);
  check(lines.size() >= split(s, '\n').size());
  std::vector<std::string_view> want, got;
  for (const std::string& l : lines) {
    check(l.find('\n') == std::string::npos);
    auto ws = words(l);
    if (ws.size() > 1) check(a.width(l, fontSize, kind) <= w + 1e-6);
    got.insert(got.end(), ws.begin(), ws.end());
  }
  want = words(s);
  check(want == got);

  // fit: the text itself when it fits, else a head and a tail of it, each ending or starting
  // on a character boundary, around " … " (which the text itself may hold too).
  std::string cut = a.fit(s, fontSize, kind, w);
  if (cut != s) {
    std::vector<bool> boundary(s.size() + 1, false);
    for (size_t i = 0, n = 1; i < s.size(); i += n) boundary[i] = true, decodeUtf8(s, i, &n);
    boundary[s.size()] = true;
    const std::string mark = " \u2026 ";
    bool found = false;
    for (size_t at = cut.find(mark); at != std::string::npos && !found; at = cut.find(mark, at + 1)) {
      size_t tail = cut.size() - at - mark.size();
      found = at + tail < s.size() && s.compare(0, at, cut, 0, at) == 0 &&
              s.compare(s.size() - tail, tail, cut, at + mark.size(), tail) == 0 && boundary[at] &&
              boundary[s.size() - tail];
    }
    check(found);
  }

  ui::Canvas canvas(96, 40);
  a.text(canvas, s, 2, 2, fontSize, kind, ink);
  return 0;
}
