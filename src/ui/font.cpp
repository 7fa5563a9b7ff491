// TrueType font sources and faces: FreeType parses the file and rasterises through Cairo,
// HarfBuzz shapes lines and gives their advances.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <mutex>

#include "base/text.h"
#include "ui/font_impl.h"

namespace tamsel::ui {
namespace {

// One FreeType library for the whole run. Cairo may keep a font face in its caches after
// its source is gone and release it later, so the library is never torn down; FreeType
// calls on it are serialised because it is not safe to share between threads.
struct FreeType {
  std::mutex mu;
  FT_Library lib = nullptr;
  FT_Error initError = 0;
};

FreeType& freeType() {
  static FreeType* ft = [] {
    auto* f = new FreeType;
    f->initError = FT_Init_FreeType(&f->lib);
    return f;
  }();
  return *ft;
}

std::string ftMessage(FT_Error e) {
  const char* s = FT_Error_String(e);
  return s ? fmt::format("{} (FreeType error {})", s, e) : fmt::format("FreeType error {}", e);
}

const cairo_user_data_key_t ftFaceKey{};

void releaseFtFace(void* face) {
  auto& ft = freeType();
  std::lock_guard lock(ft.mu);
  FT_Done_Face(static_cast<FT_Face>(face));
}

}  // namespace

FontSource::Impl::~Impl() {
  if (cairo) cairo_font_face_destroy(cairo);  // its FT_Face goes with it (releaseFtFace)
  if (hb) hb_face_destroy(hb);
}

FontSource::FontSource() = default;
FontSource::~FontSource() = default;
FontSource::FontSource(FontSource&&) noexcept = default;
FontSource& FontSource::operator=(FontSource&&) noexcept = default;

std::u32string FontSource::missingLetters(std::string_view utf8) const {
  std::u32string missing;
  if (!impl_) return missing;
  hb_font_t* font = hb_font_create(impl_->hb);
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 1;
    const char32_t ch = decodeUtf8(utf8, i, &len);
    i += len;
    hb_codepoint_t glyph = 0;
    if (ch <= U' ' || (ch >= 0x7f && ch < 0xa0) || ch == 0xa0 || ch == 0x202f || ch == 0xfeff) continue;
    if (!hb_font_get_nominal_glyph(font, ch, &glyph) && missing.find(ch) == std::u32string::npos) missing += ch;
  }
  hb_font_destroy(font);
  return missing;
}

Result<FontSource> FontSource::parse(std::string_view ttf) {
  // A static Cairo for Windows sets its locks up only when it makes its first surface (its
  // DLL does it when loaded): a font face made before that waits forever on a lock nobody
  // set up. One throwaway surface, once, before any face.
  static std::once_flag cairoReady;
  std::call_once(cairoReady, [] { cairo_surface_destroy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)); });
  auto& ft = freeType();
  if (ft.initError) return Error("font: starting FreeType: " + ftMessage(ft.initError));
  FT_Face face = nullptr;
  {
    std::lock_guard lock(ft.mu);
    FT_Error e = FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(ttf.data()),
                                    static_cast<FT_Long>(ttf.size()), 0, &face);
    if (e) return Error("font: " + ftMessage(e), ErrorDomain::freetype, e);
  }
  if (!FT_IS_SCALABLE(face) || face->num_glyphs <= 0) {
    releaseFtFace(face);
    return Error("font: not a scalable font with glyphs");
  }

  auto impl = std::make_unique<Impl>();
  impl->cairo = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(impl->cairo) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(impl->cairo, &ftFaceKey, face, releaseFtFace) != CAIRO_STATUS_SUCCESS) {
    auto msg = std::string("font: ") + cairo_status_to_string(cairo_font_face_status(impl->cairo));
    releaseFtFace(face);
    return Error(msg);
  }

  hb_blob_t* blob = hb_blob_create(ttf.data(), static_cast<unsigned>(ttf.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  impl->hb = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(impl->hb) == 0) return Error("font: no glyphs for shaping");
  impl->upem = hb_face_get_upem(impl->hb);

  FontSource src;
  src.impl_ = std::move(impl);
  return src;
}

Face::Impl::~Impl() {
  if (scaled) cairo_scaled_font_destroy(scaled);
  if (buf) hb_buffer_destroy(buf);
  if (font) hb_font_destroy(font);
}

Face::Face(const FontSource& src, double pixelSize) : impl_(std::make_unique<Impl>()) {
  Impl& f = *impl_;
  f.src = src.impl();
  f.size = pixelSize;
  f.buf = hb_buffer_create();
  if (!f.src) return;  // an unparsed source: a face that measures and draws nothing
  f.scale = pixelSize / f.src->upem;
  f.font = hb_font_create(f.src->hb);
  hb_font_set_scale(f.font, static_cast<int>(f.src->upem), static_cast<int>(f.src->upem));
  hb_font_extents_t ext{};
  hb_font_get_h_extents(f.font, &ext);
  f.ascent = ext.ascender * f.scale;

  cairo_matrix_t fontMatrix, ctm;
  cairo_matrix_init_scale(&fontMatrix, pixelSize, pixelSize);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  // Glyph positions come from HarfBuzz; hinted metrics would disagree with the measured widths.
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  f.scaled = cairo_scaled_font_create(f.src->cairo, &fontMatrix, &ctm, opts);
  cairo_font_options_destroy(opts);
}

Face::~Face() = default;

double Face::ascent() const { return impl_->ascent; }

const ShapedRun& Face::Impl::shape(std::string_view s) const {
  const bool keepIt = s.size() <= kLongestKept;
  if (keepIt)
    if (const ShapedRun* known = runs.find(s)) return *known;
  ShapedRun run = keepIt ? ShapedRun{} : std::move(scratch);
  run.glyphs.clear();
  hb_buffer_clear_contents(buf);
  if (font && !s.empty()) {
    hb_buffer_add_utf8(buf, s.data(), static_cast<int>(s.size()), 0, static_cast<int>(s.size()));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);     // the script, from the text itself
    hb_buffer_set_language(buf, HB_LANGUAGE_INVALID);  // no language-specific forms
    hb_shape(font, buf, nullptr, 0);
  }
  unsigned n = hb_buffer_get_length(buf);
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, nullptr);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
  run.glyphs.resize(n);
  for (unsigned i = 0; i < n; ++i)
    run.glyphs[i] = ShapedGlyph{info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance,
                                pos[i].x_offset, pos[i].y_offset,
                                (hb_glyph_info_get_glyph_flags(&info[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0};
  run.script = hb_buffer_get_script(buf);
  if (keepIt) {
    const size_t bytes = run.glyphs.size() * sizeof(ShapedGlyph);
    return runs.keep(s, std::move(run), bytes);
  }
  scratch = std::move(run);
  return scratch;
}

double Face::advance(std::string_view s) const {
  int64_t units = 0;
  for (const ShapedGlyph& g : impl_->shape(s).glyphs) units += g.xAdvance;
  return static_cast<double>(units) * impl_->scale;
}

namespace {

// The script shaping guesses for text: that of its first character with a script of its own.
hb_script_t guessScript(std::string_view s) {
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  for (size_t i = 0, len = 1; i < s.size(); i += len) {
    hb_script_t sc = hb_unicode_script(uf, decodeUtf8(s, i, &len));
    if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED && sc != HB_SCRIPT_UNKNOWN) return sc;
  }
  return HB_SCRIPT_INVALID;
}

bool startsWithMark(std::string_view s) {
  if (s.empty()) return false;
  size_t len = 1;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), decodeUtf8(s, 0, &len))) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace

ShapedLine Face::shapeLine(std::string_view s) const {
  ShapedLine line;
  line.text_.assign(s);
  line.scale_ = impl_->scale;
  line.glyphAt_.assign(s.size() + 1, -1);
  const ShapedRun& run = impl_->shape(s);
  const auto& g = run.glyphs;
  const unsigned n = static_cast<unsigned>(g.size());
  line.script_ = run.script;
  line.leadingMark_ = startsWithMark(s);
  line.pen_.resize(n + 1);
  line.unsafe_.resize(n);
  int64_t pen = 0;
  for (unsigned i = 0; i < n; ++i) {
    uint32_t c = g[i].cluster;
    if ((i == 0 || c != g[i - 1].cluster) && c < s.size() && line.glyphAt_[c] < 0) line.glyphAt_[c] = static_cast<int>(i);
    line.unsafe_[i] = g[i].unsafeToBreak;
    line.pen_[i] = pen;
    pen += g[i].xAdvance;
  }
  line.pen_[n] = pen;
  line.glyphAt_[s.size()] = static_cast<int>(n);
  return line;
}

std::optional<double> ShapedLine::advance(size_t begin, size_t end) const {
  if (begin > end || end >= glyphAt_.size()) return std::nullopt;
  int gb = glyphAt_[begin], ge = glyphAt_[end];
  if (gb < 0 || ge < 0 || gb > ge) return std::nullopt;  // an end inside a cluster
  // HarfBuzz's promise: where a glyph is not marked unsafe to break, shaping the text on
  // either side of its cluster separately gives the very glyphs and advances seen here.
  // A piece that starts at the very end has no glyph of its own to ask (gb is the count).
  if (begin > 0 && begin < text_.size() && unsafe_[gb]) return std::nullopt;
  // A mark with no base before it is placed by what the whole line holds (whether any letter
  // follows, anywhere), and HarfBuzz flags nothing for it: measure such a start alone.
  if (begin == 0 && end > 0 && leadingMark_) return std::nullopt;
  if (end < text_.size() && unsafe_[ge]) return std::nullopt;
  std::string_view piece(text_.data() + begin, end - begin);
  if (guessScript(piece) != static_cast<hb_script_t>(script_)) return std::nullopt;
  return static_cast<double>(pen_[ge] - pen_[gb]) * scale_;
}

void Face::Impl::place(std::string_view s, double x, double baseline) {
  const auto& run = shape(s).glyphs;
  glyphs.resize(run.size());
  int64_t penX = 0, penY = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    glyphs[i].index = run[i].index;
    glyphs[i].x = x + static_cast<double>(penX + run[i].xOffset) * scale;
    glyphs[i].y = baseline - static_cast<double>(penY + run[i].yOffset) * scale;
    penX += run[i].xAdvance;
    penY += run[i].yAdvance;
  }
}

}  // namespace tamsel::ui
