// Pictures of the window: probes in logical units, and PNG files through Cairo.
#include "support/shot.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace tamsel::testing {

uint32_t Shot::at(double x, double y) const {
  // The casts drop the fraction, so any position inside a pixel reads that pixel: at k = 2, (10.7,
  // 3) gives column 21, row 6.
  int dx = static_cast<int>(x * k), dy = static_cast<int>(y * k);
  if (dx < 0 || dy < 0 || dx >= w || dy >= h) return 0xffffffffu;
  return px[static_cast<size_t>(dy) * w + dx];
}

bool Shot::isAny(double x, double y, std::initializer_list<uint32_t> cs) const {
  return std::find(cs.begin(), cs.end(), at(x, y)) != cs.end();
}

bool Shot::near(uint32_t a, uint32_t b, int tol) {
  // Shifts 0, 8 and 16 compare blue, green and red in turn; the top byte plays no part.
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)) > tol) return false;
  return true;
}

bool Shot::anyNear(double x0, double y0, double x1, double y1, uint32_t c, int tol) const {
  // A step of 1 / k is one pixel, 0.5 units at k = 2. The right and bottom edges are left out.
  for (double y = y0; y < y1; y += 1 / k)
    for (double x = x0; x < x1; x += 1 / k)
      if (near(at(x, y), c, tol)) return true;
  return false;
}

void Shot::save(const std::string& file) const {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  // Cairo's rows may be padded, so they are copied one at a time, each starting at a multiple of
  // the stride.
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    std::copy(px.begin() + static_cast<ptrdiff_t>(y) * w, px.begin() + static_cast<ptrdiff_t>(y + 1) * w,
              reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride));
  // Cairo must be told that its pixels were changed directly before it uses the surface again.
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

}  // namespace tamsel::testing
