// Comparing the screenshot tour's pictures (pictures.h), read with Cairo.
#include "windows-exe/pictures.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::testing {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface load(const std::string& path) {
  Surface s(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
  // Cairo reports a failed read through an error surface, not a null pointer, so the status
  // decides; the reset lets callers test for failure with a plain null check.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) s.reset();
  return s;
}

}  // namespace

std::pair<int, int> pictureSize(const std::string& path) {
  Surface s = load(path);
  if (!s) return {0, 0};
  return {cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get())};
}

Difference comparePictures(const std::string& a, const std::string& b) {
  Difference d;
  Surface sa = load(a), sb = load(b);
  if (!sa || !sb) {
    // If a loaded, b must be the one that failed; when both fail, only a is named.
    d.problem = "cannot read " + (sa ? b : a);
    return d;
  }
  d.width = cairo_image_surface_get_width(sa.get());
  d.height = cairo_image_surface_get_height(sa.get());
  if (d.width != cairo_image_surface_get_width(sb.get()) || d.height != cairo_image_surface_get_height(sb.get())) {
    d.problem = "the sizes differ";
    return d;
  }
  // Strides count bytes and may exceed width * 4, so each row is found by byte offset before the
  // cast to 32-bit pixels.
  const int sta = cairo_image_surface_get_stride(sa.get()), stb = cairo_image_surface_get_stride(sb.get());
  const unsigned char* pa = cairo_image_surface_get_data(sa.get());
  const unsigned char* pb = cairo_image_surface_get_data(sb.get());
  for (int y = 0; y < d.height; ++y) {
    auto ra = reinterpret_cast<const uint32_t*>(pa + static_cast<ptrdiff_t>(y) * sta);
    auto rb = reinterpret_cast<const uint32_t*>(pb + static_cast<ptrdiff_t>(y) * stb);
    // These starting values make the first differing pixel set both ends; hi still at -1 after the
    // scan means the two rows are equal.
    int lo = d.width, hi = -1;
    for (int x = 0; x < d.width; ++x) {
      if (ra[x] == rb[x]) continue;
      ++d.pixels;
      lo = std::min(lo, x);
      hi = x;
    }
    if (hi < 0) continue;
    // y1 is exclusive, so a band whose last row was y - 1 has y1 == y and grows. With differences
    // at x 3..5 in row 10 and x 8 in row 11, {3, 10, 6, 11} becomes {3, 10, 9, 12}; if row 12 is
    // equal, a difference in row 13 opens a new band.
    if (!d.rows.empty() && d.rows.back().y1 == y) {
      Box& band = d.rows.back();
      band.x0 = std::min(band.x0, lo);
      band.x1 = std::max(band.x1, hi + 1);
      band.y1 = y + 1;
    } else {
      d.rows.push_back({lo, y, hi + 1, y + 1});
    }
  }
  return d;
}

std::string describe(const Box& b) {
  return "x " + std::to_string(b.x0) + ".." + std::to_string(b.x1) + ", y " + std::to_string(b.y0) + ".." +
         std::to_string(b.y1);
}

namespace {

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. A zero mask gives 0, since
// the loop tests for it first.
unsigned shiftOf(unsigned long mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

}  // namespace

WindowPicture grabWindow(const std::string& display, unsigned long window, const std::string& png) {
  WindowPicture p;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return p;
  XWindowAttributes a;
  XImage* im = nullptr;
  // XGetImage on a window that is not viewable raises a BadMatch error, which Xlib's default
  // handler answers by ending the process.
  if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable)
    im = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (im) {
    p.width = a.width, p.height = a.height;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    unsigned rs = shiftOf(im->red_mask), gs = shiftOf(im->green_mask), bs = shiftOf(im->blue_mask);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        unsigned long v = XGetPixel(im, x, y);
        // Repacks the channels as 0xRRGGBB whatever their order in the image: with red_mask 0xFF,
        // a pixel 0x0000FF becomes 0xFF0000.
        p.pixels[static_cast<size_t>(y) * p.width + x] = static_cast<uint32_t>(
            ((v & im->red_mask) >> rs) << 16 | ((v & im->green_mask) >> gs) << 8 | ((v & im->blue_mask) >> bs));
      }
    XDestroyImage(im);
    p.ok = true;
  }
  XCloseDisplay(d);
  if (!p.ok) return p;
  // RGB24 keeps each pixel in a native 32-bit word with red in bits 16 to 23, the layout of
  // p.pixels, so rows can be copied unconverted.
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height), &cairo_surface_destroy);
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < p.height; ++y)
    std::memcpy(data + static_cast<ptrdiff_t>(y) * stride, &p.pixels[static_cast<size_t>(y) * p.width],
                static_cast<size_t>(p.width) * 4);
  // Cairo must be told that its memory was written directly, after the flush above, before it uses
  // the surface again.
  cairo_surface_mark_dirty(s.get());
  cairo_surface_write_to_png(s.get(), png.c_str());
  return p;
}

}  // namespace tamsel::testing
