// The canvas: a Cairo image surface in native-endian xRGB, its own or someone else's
// memory, with opaque antialiased fills, strokes, shaped text, read-back and PNG output.
#include <png.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "ui/font_impl.h"

namespace tamsel::ui {

struct Canvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  explicit Impl(cairo_surface_t* s) : surface(s), cr(cairo_create(s)) {}
  ~Impl() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }

  void source(Color c) const { cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0); }
  const unsigned char* data() const {
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface);
  }
};

Canvas::Canvas(int width, int height)
    : impl_(std::make_unique<Impl>(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))) {}

Canvas::Canvas(void* pixels, int width, int height, int stride)
    : impl_(std::make_unique<Impl>(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                       CAIRO_FORMAT_RGB24, width, height, stride))) {}

Canvas::~Canvas() = default;

int Canvas::width() const { return cairo_image_surface_get_width(impl_->surface); }
int Canvas::height() const { return cairo_image_surface_get_height(impl_->surface); }

void Canvas::fill(Color c) {
  // A Cairo context that went into an error state draws nothing ever after; every frame
  // starts with a fill, so a fresh context lets the next frame draw again.
  if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(impl_->cr);
    impl_->cr = cairo_create(impl_->surface);
  }
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  impl_->source(c);
  cairo_paint(cr);
  cairo_restore(cr);
}

void Canvas::fillRect(float x, float y, float w, float h, Color c) {
  addRect(x, y, w, h);
  fillAdded(c);
}

void Canvas::fillCircle(float cx, float cy, float r, Color c) {
  addCircle(cx, cy, r);
  fillAdded(c);
}

void Canvas::addRect(float x, float y, float w, float h) { cairo_rectangle(impl_->cr, x, y, w, h); }

void Canvas::addCircle(float cx, float cy, float r) {
  if (!(r > 0)) return;
  cairo_new_sub_path(impl_->cr);
  cairo_arc(impl_->cr, cx, cy, r, 0, 2 * std::numbers::pi);
}

void Canvas::fillAdded(Color c) {
  // Rectangles and arcs both run clockwise, so under the default winding rule the fill
  // covers their union.
  impl_->source(c);
  cairo_fill(impl_->cr);
}

void Canvas::strokeLine(float x1, float y1, float x2, float y2, float width, Color c) {
  cairo_t* cr = impl_->cr;
  impl_->source(c);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

void Canvas::text(const Face& face, float x, float baseline, std::string_view s, Color c) {
  Face::Impl& f = *face.impl();
  // A face of no size has no usable font; setting it would put the context in error.
  if (!f.scaled || cairo_scaled_font_status(f.scaled) != CAIRO_STATUS_SUCCESS || s.empty()) return;
  f.place(s, x, baseline);
  if (f.glyphs.empty()) return;
  cairo_t* cr = impl_->cr;
  cairo_set_scaled_font(cr, f.scaled);
  impl_->source(c);
  cairo_show_glyphs(cr, f.glyphs.data(), static_cast<int>(f.glyphs.size()));
}

Color Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return Color{0, 0, 0, 0};
  const unsigned char* row = impl_->data() + static_cast<size_t>(y) * cairo_image_surface_get_stride(impl_->surface);
  uint32_t v;
  std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
  // xRGB: the top byte is unused and every pixel is opaque.
  return Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
}

std::string Canvas::rgba() const {
  int w = width(), h = height();
  std::string out(static_cast<size_t>(w) * h * 4, '\0');
  const unsigned char* data = impl_->data();
  if (!data) return out;
  int stride = cairo_image_surface_get_stride(impl_->surface);
  char* o = out.data();
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
      *o++ = static_cast<char>(v >> 16);
      *o++ = static_cast<char>(v >> 8);
      *o++ = static_cast<char>(v);
      *o++ = static_cast<char>(0xff);
    }
  }
  return out;
}

std::string Canvas::encodePng() const {
  std::string pixels = rgba();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width());
  image.height = static_cast<png_uint_32>(height());
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace tamsel::ui
