// The pixels beneath the moving calls, and which changes of a frame are mended from them
// (beneath.h).
#include "ui/beneath.h"

#include <algorithm>
#include <cstddef>

namespace tamsel::ui {
namespace {

// Makes the area of p hold r, grown around r and what it held (if anything) so that it cuts
// no still call that must be painted whole: the moving calls then go on moving inside it
// without it being painted again. False when that area would be most of the frame (then r is
// repainted the common way).
bool keepAround(const Scene& s, const PixelRect& r, int w, int h, MendPlan& p) {
  if (holds(p.area, r)) return true;
  Damage area;
  area.bound(w, h);
  settle(s, {joined(p.area, r)}, area, Among::still);  // one rectangle in, one out
  if (area.empty() || area.area() * 2 > int64_t{w} * h) return false;
  p.area = area.rects()[0];
  p.areaAnew = true;
  return true;
}

}  // namespace

MendPlan Beneath::plan(const Scene& s, const Changes& changed, const Damage& repainted, const PixelRect& kept) {
  const int w = repainted.frameWidth(), h = repainted.frameHeight();
  MendPlan p;
  const bool stale = std::any_of(changed.still.begin(), changed.still.end(),
                                 [&kept](const PixelRect& r) { return meets(r, kept); });
  p.area = stale ? PixelRect{} : kept;
  Damage moved;
  moved.bound(w, h);
  settle(s, changed.moving, moved, Among::moving);
  for (const PixelRect& r : moved.rects()) {
    if (std::any_of(repainted.rects().begin(), repainted.rects().end(),
                    [&r](const PixelRect& q) { return holds(q, r); }))
      continue;
    (mendable(s, r) && keepAround(s, r, w, h, p) ? p.mend : p.rest).push_back(r);
  }
  return p;
}

bool Beneath::mendable(const Scene& s, const PixelRect& r) {
  if (s.ops.empty() || s.ops[0].kind != Op::fill || s.ops[0].moving) return false;
  bool movedHere = false;
  for (size_t i = 0; i < s.ops.size(); ++i) {
    if (!meets(s.boxes[i], r)) continue;
    if (s.ops[i].moving)
      movedHere = true;
    else if (movedHere)
      return false;
  }
  return true;
}

void Beneath::keep(const PixelRect& area, ScenePainter& painter) {
  area_ = area;
  pixels_.assign(static_cast<size_t>(area.w) * area.h, 0);
  painter.paintPart(reinterpret_cast<unsigned char*>(pixels_.data()), area.w * 4, area, Among::still);
}

void Beneath::mend(const PixelRect& r, ScenePainter& painter) const {
  painter.put(r, pixels_.data() + static_cast<size_t>(r.y - area_.y) * area_.w + (r.x - area_.x), area_.w);
  // Through a clip, cheaper than an image of its own: the moving calls that must be painted
  // whole lie wholly inside r (settled so), where the clip changes nothing of how they are
  // painted, and what it cuts it cuts on whole pixels, as an image's edge would.
  painter.paintClipped(r, Among::moving);
}

}  // namespace tamsel::ui
