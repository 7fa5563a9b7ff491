// The language screen: every language Tamsel speaks, each named in itself, and the header's
// button that leads to it from the start screen and the all-games list (a Steam Deck's games
// all see English in the environment, so the window is where a player changes it).
#include <cmath>

#include "app/app.h"
#include "lang/lang.h"

namespace tamsel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A globe of strokes: the outline, the equator and one meridian; (cx, cy) its centre.
void globe(Canvas& dst, double k, double cx, double cy, double r, Color c) {
  const auto kf = static_cast<float>(k);
  auto line = [&](double x0, double y0, double x1, double y1) {
    dst.strokeLine(static_cast<float>(x0) * kf, static_cast<float>(y0) * kf, static_cast<float>(x1) * kf,
                   static_cast<float>(y1) * kf, 1.4f * kf, c);
  };
  constexpr int kSegments = 24;
  for (int i = 0; i < kSegments; ++i) {
    const double a0 = 2 * kPi * i / kSegments, a1 = 2 * kPi * (i + 1) / kSegments;
    line(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1));
    line(cx + r * 0.45 * std::cos(a0), cy + r * std::sin(a0), cx + r * 0.45 * std::cos(a1), cy + r * std::sin(a1));
  }
  line(cx - r, cy, cx + r, cy);
}

}  // namespace

double App::languageButtonWidth() { return 12 + 16 + 8 + width(lang::current().name, 15, regular) + 14; }

void App::languageButton(Canvas& dst, double right, double y) {
  const std::string& name = lang::current().name;
  const double x = right - languageButtonWidth();
  button(dst, x, y, right - x, 30, "", false, true, [this] { toLanguages(); });
  globe(dst, k, x + 20, y + 15, 7, dim);
  text(dst, name, x + 36, y + (30 - 1.25 * 15) / 2, 15, regular, ink);
}

void App::drawLanguages(Canvas& dst) {
  text(dst, tr("Language"), 36, 112, 20, bold, ink);
  const std::string& now = lang::current().code;
  size_t i = 0;
  for (const lang::Language& l : lang::languages()) {
    // The pseudo-language is for checking layouts (-lang), not for players; a language the
    // fonts cannot draw would show its own name in boxes and the window in English.
    if ((l.code == lang::kPseudo && now != lang::kPseudo) || !canShow(l)) continue;
    const double x = 36 + 280.0 * static_cast<double>(i % 3);
    const double y = 150 + 48.0 * static_cast<double>(i / 3);
    button(dst, x, y, 268, 40, fit(l.name, 15, regular, 228), l.code == now, true, [this, &l] { pickLanguage(l); });
    ++i;
  }
  button(dst, 36, 518, 160, 40, tr("Back"), false, true, [this] { show(beforeLanguages); });
  markBack();
}

}  // namespace tamsel
