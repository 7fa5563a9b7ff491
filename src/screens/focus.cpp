// Keyboard and game-controller focus over the regions the last frame registered: moving it
// in their order or to the nearest one in a direction, pressing it, going back, and its ring.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/app.h"

namespace tamsel {
namespace {

// Twice the centre, so that halves stay whole.
IPoint centre2(const IRect& r) { return {r.Min.X + r.Max.X, r.Min.Y + r.Max.Y}; }

// The region nearest to `from` in the direction n, or from itself when none lies that way.
// Distance along the direction counts once and across it twice, so a region straight ahead
// wins over a nearer one off to the side.
size_t nearestToward(const std::vector<hit>& list, size_t from, ui::Nav n) {
  const IPoint a = centre2(list[from].r);
  size_t best = from;
  int64_t bestScore = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < list.size(); ++i) {
    const IPoint b = centre2(list[i].r);
    const int64_t dx = b.X - a.X, dy = b.Y - a.Y;
    int64_t along = 0, across = 0;
    switch (n) {
      case ui::Nav::left: along = -dx, across = dy; break;
      case ui::Nav::right: along = dx, across = dy; break;
      case ui::Nav::up: along = -dy, across = dx; break;
      default: along = dy, across = dx; break;
    }
    if (i == from || along <= 0) continue;
    const int64_t score = along + 2 * std::llabs(across);
    if (score < bestScore) bestScore = score, best = i;
  }
  return best;
}

}  // namespace

void App::navigate(ui::Nav n) {
  focusShown = true;
  auto regions = hits;  // an action may start a new frame's list; keep this one alive
  const std::vector<hit>& list = *regions;
  if (n == ui::Nav::back) {
    for (const hit& h : list)
      if (h.back) return h.fn();
    return;
  }
  if (n == ui::Nav::pageUp || n == ui::Nav::pageDown) return scroll(n == ui::Nav::pageUp);
  if (list.empty()) return;
  size_t at = list.size();
  for (size_t i = 0; i < list.size() && focus; ++i)
    if (list[i].r == *focus) at = i;
  const bool none = at == list.size();
  switch (n) {
    case ui::Nav::press:
      if (!none) list[at].fn();
      return;
    case ui::Nav::next: at = none ? 0 : (at + 1) % list.size(); break;
    case ui::Nav::previous: at = none ? list.size() - 1 : (at + list.size() - 1) % list.size(); break;
    default: at = none ? 0 : nearestToward(list, at, n); break;  // the first key shows where it is
  }
  focus = list[at].r;
}

void App::scroll(bool back) {
  if (!(scr == scWork && details) && scr != scFail) return;
  // A page less one line (the screens show 14 and 12), so that a line of the last page stays
  // in sight. Draw keeps it within the transcript.
  const size_t page = scr == scFail ? 11 : 13;
  scrolledBack = back ? scrolledBack + page : scrolledBack - std::min(scrolledBack, page);
}

void App::drawFocus(Canvas& dst) {
  if (!focusShown || !focus) return;
  bool drawn = false;
  for (const hit& h : *nextHits) drawn = drawn || h.r == *focus;
  if (!drawn) return;
  // A frame 4 units outside the region, 2 units wide, in the accent colour.
  const auto f = [this](double v) { return static_cast<float>(v * k); };
  const double x0 = static_cast<double>(focus->Min.X) - 4, y0 = static_cast<double>(focus->Min.Y) - 4;
  const double x1 = static_cast<double>(focus->Max.X) + 4, y1 = static_cast<double>(focus->Max.Y) + 4;
  for (auto [ax, ay, bx, by] : {std::array{x0 - 1, y0, x1 + 1, y0}, std::array{x0 - 1, y1, x1 + 1, y1},
                                std::array{x0, y0, x0, y1}, std::array{x1, y0, x1, y1}})
    dst.strokeLine(f(ax), f(ay), f(bx), f(by), f(2), accent);
}

}  // namespace tamsel
