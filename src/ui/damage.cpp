// Damage: a union of rectangles kept small (damage.h).
#include "ui/damage.h"

#include <algorithm>
#include <limits>

namespace tamsel::ui {
namespace {

// Two rectangles become the one around them when that covers at most this many pixels more
// than the two: every rectangle costs a window system request and a pass of the drawing, a
// strip of pixels costs next to nothing.
constexpr int64_t kSlack = 64 * 64;

int64_t growth(const PixelRect& a, const PixelRect& b) { return joined(a, b).area() - a.area() - b.area(); }

}  // namespace

bool meets(const PixelRect& a, const PixelRect& b) {
  return !a.empty() && !b.empty() && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool holds(const PixelRect& a, const PixelRect& b) {
  return a.x <= b.x && a.y <= b.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}

PixelRect joined(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

void Damage::add(PixelRect r) {
  // Cut to the frame; in 64 bits, as a rectangle may reach far outside it.
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{r.x} + r.w, w_), y1 = std::min<int64_t>(int64_t{r.y} + r.h, h_);
  if (x1 <= x0 || y1 <= y0) return;
  r = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  // Joined with every rectangle it comes close to, and again with those the larger one then
  // comes close to.
  for (size_t i = 0; i < rects_.size();) {
    if (growth(rects_[i], r) <= kSlack) {
      r = joined(rects_[i], r);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  rects_.push_back(r);
  if (rects_.size() <= kMost) return;
  size_t bi = 0, bj = 1;
  int64_t least = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < rects_.size(); ++i)
    for (size_t j = i + 1; j < rects_.size(); ++j)
      if (const int64_t g = growth(rects_[i], rects_[j]); g < least) least = g, bi = i, bj = j;
  join(bi, bj);
}

void Damage::join(size_t i, size_t j) {
  PixelRect r = joined(rects_[i], rects_[j]);
  rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
  rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
  add(r);  // the larger one may now come close to others
}

int64_t Damage::area() const {
  int64_t a = 0;
  for (const PixelRect& r : rects_) a += r.area();  // the rectangles may overlap: at most this
  return a;
}

}  // namespace tamsel::ui
