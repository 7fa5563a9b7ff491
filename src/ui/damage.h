// The parts of a frame that changed, kept as a few rectangles of whole device pixels: what the
// canvas repaints of a scene and what a window hands on to the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::ui {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int64_t area() const { return empty() ? 0 : int64_t{w} * h; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

bool meets(const PixelRect& a, const PixelRect& b);           // they share a pixel
bool holds(const PixelRect& outer, const PixelRect& inner);  // every pixel of inner is in outer
PixelRect joined(const PixelRect& a, const PixelRect& b);     // the one around both

// A union of rectangles, never more than kMost of them: rectangles that overlap, or lie so close
// that one around both costs little more, become that one, and beyond kMost the two that grow
// least are joined. So it may cover a little more than what was added, never less.
class Damage {
 public:
  static constexpr size_t kMost = 8;

  // Adds r, cut to the w x h frame given to bound (a whole frame when never given).
  void add(PixelRect r);
  void add(const Damage& d) {
    for (const PixelRect& r : d.rects_) add(r);
  }
  void bound(int w, int h) { w_ = w, h_ = h; }
  void clear() { rects_.clear(); }
  void whole() { rects_.assign(1, PixelRect{0, 0, w_, h_}); }

  int frameWidth() const { return w_; }
  int frameHeight() const { return h_; }
  bool empty() const { return rects_.empty(); }
  int64_t area() const;
  const std::vector<PixelRect>& rects() const { return rects_; }

 private:
  void join(size_t i, size_t j);

  std::vector<PixelRect> rects_;
  int w_ = 1 << 30, h_ = 1 << 30;
};

}  // namespace tamsel::ui
