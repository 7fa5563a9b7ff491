// What lies beneath the calls marked moving (a sweep gliding along a bar), kept as pixels: a
// frame in which only they changed is mended from them instead of repainting all they cross.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/damage.h"
#include "ui/scene.h"

namespace tamsel::ui {

// The mending's part of a frame's plan (planRepaint).
struct MendPlan {
  std::vector<PixelRect> mend;  // mended from what lies beneath the moving calls
  std::vector<PixelRect> rest;  // where moving calls changed that are repainted the common way
  PixelRect area;               // kept beneath the moving calls from now on; empty: nothing
  bool areaAnew = false;        // grown or moved: painted anew from the new scene's still calls
};

// The canvas painting the scene it recorded, as the mending asks it to (Canvas::Impl).
class ScenePainter {
 public:
  virtual ~ScenePainter() = default;
  // Paints the calls among `among` that reach into r (pixels of the frame) on the r.w x r.h
  // image at `at`, stride bytes a row, each as a whole frame paints it.
  virtual void paintPart(unsigned char* at, int stride, const PixelRect& r, Among among) = 0;
  // Writes r of the frame from pixels (native-endian xRGB), rowLength of them a row.
  virtual void put(const PixelRect& r, const uint32_t* pixels, int rowLength) = 0;
  // Paints over r of the frame the calls among `among` that reach into it, through a clip to r.
  virtual void paintClipped(const PixelRect& r, Among among) = 0;
};

// The still calls of the last scene painted over an area of the frame, as a whole frame paints
// them (nothing kept while the area is empty). A moving call is mended from them where nothing
// still is drawn over it.
class Beneath {
 public:
  // Which rectangles where moving calls of s changed are mended, and the area kept beneath
  // them after this frame, given the area kept so far and what is repainted already for the
  // still calls that changed (settled, on the frame repainted is bound to). Mended are those
  // that repainted does not hold, that are mendable and that the area can grow to hold; the
  // rest go the common way. A still call that changed in the kept area leaves its pixels
  // stale: the area is dropped first.
  static MendPlan plan(const Scene& s, const Changes& changed, const Damage& repainted, const PixelRect& kept);
  // Whether the pixels of r in a frame of s are what lies beneath its moving calls with the
  // moving calls that reach into r painted over it: the frame starts with a fill of
  // everything, and nothing still that reaches into r is drawn after a moving call that does.
  static bool mendable(const Scene& s, const PixelRect& r);

  const PixelRect& area() const { return area_; }
  void drop() { area_ = {}; }
  // Keeps area from now on, its pixels painted anew from the still calls of the scene.
  void keep(const PixelRect& area, ScenePainter& painter);
  // Repaints r (inside the area, mendable) from what lies beneath the moving calls, then the
  // moving calls over it.
  void mend(const PixelRect& r, ScenePainter& painter) const;

 private:
  PixelRect area_;
  std::vector<uint32_t> pixels_;  // area_.w x area_.h, row after row
};

}  // namespace tamsel::ui
