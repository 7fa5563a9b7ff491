// The canvas: a Cairo image surface in native-endian xRGB, its own or someone else's
// memory, with opaque antialiased fills, strokes, shaped text, read-back and PNG output.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "ui/beneath.h"
#include "ui/font_impl.h"
#include "ui/repaint_plan.h"
#include "ui/scene.h"

namespace tamsel::ui {

struct Canvas::Impl final : ScenePainter {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  // Scenes: the calls recorded in this one, how many of them are painted already, the calls
  // of the last scene painted (valid once one was), and what the last endScene repainted.
  bool recording = false;
  Scene scene, last;
  std::vector<Op>& ops = scene.ops;
  size_t painted = 0;
  bool lastValid = false;
  bool moving = false;  // calls recorded now are moving ones (beginMoving)
  Damage repainted;
  std::vector<bool> outside;  // the calls a repainted rectangle leaves out (markOutside)
  Beneath beneath;            // what lies beneath the moving calls, to mend them from

  explicit Impl(cairo_surface_t* s) : surface(s), cr(cairo_create(s)) {}
  ~Impl() override {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }

  void source(Color c) const { cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0); }
  const unsigned char* data() {
    if (recording) paintRecorded();  // a read sees everything drawn before it
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface);
  }

  void fill(Color c);
  void rect(float x, float y, float w, float h) { cairo_rectangle(cr, x, y, w, h); }
  void circle(float cx, float cy, float r);
  void rounded(float x, float y, float w, float h, float r);
  void fillAdded(Color c);
  void line(float x1, float y1, float x2, float y2, float width, Color c);
  void text(const Face& face, float x, float baseline, std::string_view s, Color c);

  Op& record(Op::Kind kind, std::array<float, 5> v, Color c = {});
  void paint(const Op& op);
  void paintRecorded() {
    for (; painted < ops.size(); ++painted) paint(ops[painted]);
  }
  PixelRect textBox(const Op& op) const;
  void markOutside(const PixelRect& r);
  void paintCalls(const PixelRect& r, Among among);
  void paintPart(unsigned char* at, int stride, const PixelRect& r, Among among) override;
  void put(const PixelRect& r, const uint32_t* pixels, int rowLength) override;
  void paintClipped(const PixelRect& r, Among among) override;
  void repaint();
  void paintAsPlanned(RepaintPlan& plan);
  bool endScene();
};

Op& Canvas::Impl::record(Op::Kind kind, std::array<float, 5> v, Color c) {
  Op& op = ops.emplace_back();
  op.kind = kind, op.v = v, op.c = c, op.moving = moving;
  // A path is moving or still as a whole, as its fill or stroke is: painted apart, a part
  // of it would be filled without the rest.
  if (kind == Op::fillAdded || kind == Op::line)
    for (size_t i = ops.size() - 1; i-- > 0 && ops[i].kind != Op::fillAdded && ops[i].kind != Op::line;)
      if (isPiece(ops[i].kind)) ops[i].moving = moving;
  return ops.back();
}

void Canvas::Impl::fill(Color c) {
  // A Cairo context that went into an error state draws nothing ever after; every frame
  // starts with a fill, so a fresh context lets the next frame draw again. (A scene painted in
  // parts has a fresh one for each part.)
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS && cairo_get_target(cr) == surface) {
    cairo_destroy(cr);
    cr = cairo_create(surface);
  }
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  source(c);
  cairo_paint(cr);
  cairo_restore(cr);
}

void Canvas::Impl::circle(float cx, float cy, float r) {
  if (!(r > 0)) return;
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
}

void Canvas::Impl::rounded(float x, float y, float w, float h, float r) {
  if (!(w > 0 && h > 0)) return;
  r = std::clamp(r, 0.0f, std::min(w, h) / 2);
  // Clockwise from the top right corner, as rectangles and arcs run.
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

void Canvas::Impl::fillAdded(Color c) {
  // Rectangles and arcs both run clockwise, so under the default winding rule the fill
  // covers their union.
  source(c);
  cairo_fill(cr);
}

void Canvas::Impl::line(float x1, float y1, float x2, float y2, float width, Color c) {
  source(c);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

void Canvas::Impl::text(const Face& face, float x, float baseline, std::string_view s, Color c) {
  Face::Impl& f = *face.impl();
  // A face of no size has no usable font; setting it would put the context in error.
  if (!f.scaled || cairo_scaled_font_status(f.scaled) != CAIRO_STATUS_SUCCESS || s.empty()) return;
  f.place(s, x, baseline);
  if (f.glyphs.empty()) return;
  cairo_set_scaled_font(cr, f.scaled);
  source(c);
  cairo_show_glyphs(cr, f.glyphs.data(), static_cast<int>(f.glyphs.size()));
}

void Canvas::Impl::paint(const Op& op) {
  const auto& v = op.v;
  switch (op.kind) {
    case Op::fill: fill(op.c); break;
    case Op::rect: rect(v[0], v[1], v[2], v[3]); break;
    case Op::circle: circle(v[0], v[1], v[2]); break;
    case Op::rounded: rounded(v[0], v[1], v[2], v[3], v[4]); break;
    case Op::fillAdded: fillAdded(op.c); break;
    case Op::line: line(v[0], v[1], v[2], v[3], v[4], op.c); break;
    case Op::text: text(*op.face, v[0], v[1], op.s, op.c); break;
  }
}

PixelRect Canvas::Impl::textBox(const Op& op) const {
  Face::Impl& f = *op.face->impl();
  if (!f.scaled || cairo_scaled_font_status(f.scaled) != CAIRO_STATUS_SUCCESS || op.s.empty()) return {};
  f.place(op.s, op.v[0], op.v[1]);
  if (f.glyphs.empty()) return {};
  cairo_text_extents_t e;
  cairo_scaled_font_glyph_extents(f.scaled, f.glyphs.data(), static_cast<int>(f.glyphs.size()), &e);
  if (!(e.width > 0 && e.height > 0)) return {};  // blanks only
  // The extents come from the glyphs' outlines, measured from the first glyph's origin; the
  // glyphs drawn are hinted, placed on whole pixels and antialiased, which moves their ink by a
  // pixel or two at most.
  constexpr double kInkSlack = 3;
  const double x0 = f.glyphs[0].x + e.x_bearing, y0 = f.glyphs[0].y + e.y_bearing;
  const double x1 = x0 + e.width, y1 = y0 + e.height;
  if (!std::isfinite(x0 + y0 + x1 + y1)) return {-(1 << 29), -(1 << 29), 1 << 30, 1 << 30};
  auto at = [](double v) { return static_cast<int>(std::clamp(v, -1.0 * (1 << 29), 1.0 * (1 << 29))); };
  const int l = at(std::floor(x0 - kInkSlack)), t = at(std::floor(y0 - kInkSlack));
  return {l, t, at(std::ceil(x1 + kInkSlack)) - l, at(std::ceil(y1 + kInkSlack)) - t};
}

// Which calls cannot change a pixel of r: a text or a stroke whose box misses it, and a fill
// whose path misses it, with the pieces of that path. (A path is painted whole or not at all.)
void Canvas::Impl::markOutside(const PixelRect& r) {
  auto misses = [&r](const PixelRect& b) { return !meets(r, b); };
  outside.assign(ops.size(), false);
  bool pathMisses = false;  // the path the pieces being walked belong to, from its end backwards
  for (size_t i = ops.size(); i-- > 0;) {
    switch (ops[i].kind) {
      case Op::fillAdded:
      case Op::line: outside[i] = pathMisses = misses(scene.boxes[i]); break;
      case Op::rect:
      case Op::circle:
      case Op::rounded: outside[i] = pathMisses; break;
      case Op::text: outside[i] = misses(scene.boxes[i]); break;
      case Op::fill: break;
    }
  }
}

// Paints the calls among `among` that reach into r, as the context stands (its target, its
// clip). Text and strokes that lie outside r are not even laid out for it.
void Canvas::Impl::paintCalls(const PixelRect& r, Among among) {
  markOutside(r);
  for (size_t i = 0; i < ops.size(); ++i)
    if (!outside[i] && (among == Among::all || ops[i].moving == (among == Among::moving))) paint(ops[i]);
  cairo_new_path(cr);  // pieces of a path left out with their fill
}

// Through an image of its own: there every call is drawn as a whole frame draws it. Not
// through a clip: Cairo blends a call that a clip cuts a little differently (by one step of a
// colour here and there), while the edge of an image cuts only what it cuts in a whole frame
// too: straight edges on whole pixels (settle keeps everything else whole).
void Canvas::Impl::paintPart(unsigned char* at, int stride, const PixelRect& r, Among among) {
  cairo_t* whole = cr;
  cairo_surface_t* part = cairo_image_surface_create_for_data(at, CAIRO_FORMAT_RGB24, r.w, r.h, stride);
  cr = cairo_create(part);
  cairo_translate(cr, -r.x, -r.y);  // whole pixels: every coordinate keeps its fraction
  paintCalls(r, among);
  cairo_destroy(cr);
  cairo_surface_finish(part);
  cairo_surface_destroy(part);
  cr = whole;
}

namespace {

unsigned char* pixelAt(unsigned char* data, int stride, int x, int y) {
  return data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
}

}  // namespace

void Canvas::Impl::put(const PixelRect& r, const uint32_t* pixels, int rowLength) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < r.h; ++y)
    std::memcpy(pixelAt(data, stride, r.x, r.y + y), pixels + static_cast<size_t>(y) * rowLength,
                static_cast<size_t>(r.w) * 4);
  cairo_surface_mark_dirty_rectangle(surface, r.x, r.y, r.w, r.h);
}

void Canvas::Impl::paintClipped(const PixelRect& r, Among among) {
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  paintCalls(r, among);
  cairo_restore(cr);
}

// Paints the scene inside the rectangles of repainted only; outside them nothing changes.
void Canvas::Impl::repaint() {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (const PixelRect& r : repainted.rects()) {
    paintPart(pixelAt(data, stride, r.x, r.y), stride, r, Among::all);
    cairo_surface_mark_dirty_rectangle(surface, r.x, r.y, r.w, r.h);
  }
  painted = ops.size();
}

// Paints the scene as planned: whole, or the repainted rectangles, then the mended ones.
void Canvas::Impl::paintAsPlanned(RepaintPlan& plan) {
  if (plan.beneath.empty())
    beneath.drop();
  else if (plan.beneathAnew)
    beneath.keep(plan.beneath, *this);
  repainted = std::move(plan.repaint);
  if (plan.whole)
    paintRecorded();
  else if (!repainted.empty())
    repaint();
  for (const PixelRect& r : plan.mend) beneath.mend(r, *this), repainted.add(r);
}

bool Canvas::Impl::endScene() {
  recording = false;
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const Held held{beneath.area(), lastValid, painted > 0, cairo_status(cr) != CAIRO_STATUS_SUCCESS};
  RepaintPlan plan = planRepaint(last, scene, w, h, [this](const Op& op) { return textBox(op); }, held);
  paintAsPlanned(plan);
  if (!plan.same) {
    std::swap(last.ops, scene.ops);
    std::swap(last.boxes, scene.boxes);
    lastValid = true;
  }
  cairo_new_path(cr);  // pieces left without a fill never reach into the next scene
  ops.clear();
  painted = 0;
  return !repainted.empty();
}

namespace {

// Outside a scene calls paint at once, and the pixels no longer show the last scene.
bool paintsNow(Canvas::Impl& m) {
  if (m.recording) return false;
  m.lastValid = false;
  return true;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : impl_(std::make_unique<Impl>(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))) {}

Canvas::Canvas(void* pixels, int width, int height, int stride)
    : impl_(std::make_unique<Impl>(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                       CAIRO_FORMAT_RGB24, width, height, stride))) {}

Canvas::~Canvas() = default;

int Canvas::width() const { return cairo_image_surface_get_width(impl_->surface); }
int Canvas::height() const { return cairo_image_surface_get_height(impl_->surface); }

void Canvas::fill(Color c) {
  if (paintsNow(*impl_)) return impl_->fill(c);
  impl_->record(Op::fill, {}, c);
}

void Canvas::fillRect(float x, float y, float w, float h, Color c) {
  addRect(x, y, w, h);
  fillAdded(c);
}

void Canvas::fillCircle(float cx, float cy, float r, Color c) {
  addCircle(cx, cy, r);
  fillAdded(c);
}

void Canvas::addRect(float x, float y, float w, float h) {
  if (paintsNow(*impl_)) return impl_->rect(x, y, w, h);
  impl_->record(Op::rect, {x, y, w, h});
}

void Canvas::addCircle(float cx, float cy, float r) {
  if (paintsNow(*impl_)) return impl_->circle(cx, cy, r);
  impl_->record(Op::circle, {cx, cy, r});
}

void Canvas::addRounded(float x, float y, float w, float h, float r) {
  if (paintsNow(*impl_)) return impl_->rounded(x, y, w, h, r);
  impl_->record(Op::rounded, {x, y, w, h, r});
}

void Canvas::fillAdded(Color c) {
  if (paintsNow(*impl_)) return impl_->fillAdded(c);
  impl_->record(Op::fillAdded, {}, c);
}

void Canvas::strokeLine(float x1, float y1, float x2, float y2, float width, Color c) {
  if (paintsNow(*impl_)) return impl_->line(x1, y1, x2, y2, width, c);
  impl_->record(Op::line, {x1, y1, x2, y2, width}, c);
}

void Canvas::text(const Face& face, float x, float baseline, std::string_view s, Color c) {
  if (paintsNow(*impl_)) return impl_->text(face, x, baseline, s, c);
  const Face::Impl& f = *face.impl();
  Op& op = impl_->record(Op::text, {x, baseline}, c);
  op.face = &face, op.faceSize = f.size, op.font = f.src;
  op.s.assign(s);
}

void Canvas::beginMoving() { impl_->moving = true; }
void Canvas::endMoving() { impl_->moving = false; }

void Canvas::beginScene() {
  impl_->recording = true;
  impl_->moving = false;
  impl_->ops.clear();
  impl_->painted = 0;
}

bool Canvas::endScene() { return impl_->endScene(); }

const std::vector<PixelRect>& Canvas::repainted() const { return impl_->repainted.rects(); }

const unsigned char* Canvas::pixelData(int* stride) const {
  *stride = cairo_image_surface_get_stride(impl_->surface);
  return impl_->data();
}

Color Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return Color{0, 0, 0, 0};
  const unsigned char* row = impl_->data() + static_cast<size_t>(y) * cairo_image_surface_get_stride(impl_->surface);
  uint32_t v;
  std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
  // xRGB: the top byte is unused and every pixel is opaque.
  return Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
}

namespace {

// One row of native-endian xRGB pixels as 8-bit RGBA.
void rgbaRow(const unsigned char* row, size_t w, unsigned char* o) {
  for (size_t x = 0; x < w; ++x) {
    uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    *o++ = static_cast<unsigned char>(v >> 16);
    *o++ = static_cast<unsigned char>(v >> 8);
    *o++ = static_cast<unsigned char>(v);
    *o++ = 0xff;
  }
}

}  // namespace

std::string Canvas::rgba() const {
  int w = width(), h = height();
  std::string out(static_cast<size_t>(w) * h * 4, '\0');
  const unsigned char* data = impl_->data();
  if (!data) return out;
  int stride = cairo_image_surface_get_stride(impl_->surface);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (int y = 0; y < h; ++y) rgbaRow(data + static_cast<size_t>(y) * stride, static_cast<size_t>(w), o + static_cast<size_t>(y) * w * 4);
  return out;
}

namespace {

void appendPng(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

}  // namespace

std::string Canvas::encodePng() const {
  // Everything that owns memory is made before the jump point: a jump skips destructors.
  std::string out;
  const auto w = static_cast<png_uint_32>(width()), h = static_cast<png_uint_32>(height());
  std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
  const unsigned char* data = impl_->data();
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {  // libpng reports its failures by this jump
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendPng, nullptr);
  // Frames of flat colours and text: unfiltered rows at zlib level 3 gave a file a little
  // smaller than libpng's defaults (level 6, a filter chosen per row) in a seventh of the time
  // (5 ms against 33 ms for a frame at k = 1), and the tour saves a picture every 8 ticks.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  // Row by row: a copy of the whole image first would cost more than the compression.
  for (png_uint_32 y = 0; y < h; ++y) {
    rgbaRow(data + static_cast<size_t>(y) * stride, w, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tamsel::ui
