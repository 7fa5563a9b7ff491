// Inside the font classes: what the canvas needs to draw a face's glyphs.
#pragma once

#include <cairo.h>
#include <hb.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/canvas.h"
#include "ui/recent_cache.h"

namespace tamsel::ui {

struct FontSource::Impl {
  ~Impl();
  hb_face_t* hb = nullptr;                 // shaping tables
  cairo_font_face_t* cairo = nullptr;      // glyph outlines, through FreeType
  unsigned upem = 1000;                    // design units per em
};

// What shaping one line gives: its glyphs in order, and the script it was shaped as.
struct ShapedGlyph {
  uint32_t index = 0, cluster = 0;
  int32_t xAdvance = 0, yAdvance = 0, xOffset = 0, yOffset = 0;
  bool unsafeToBreak = false;
};
struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;
  int script = 0;
};

struct Face::Impl {
  ~Impl();
  const FontSource::Impl* src = nullptr;
  double size = 0;                         // pixels per em
  double scale = 0;                        // pixels per design unit
  hb_font_t* font = nullptr;               // at the design-unit scale: exact, unhinted advances
  hb_buffer_t* buf = nullptr;              // reused for every line shaped with this face
  cairo_scaled_font_t* scaled = nullptr;   // the face at its pixel size, for drawing
  std::vector<cairo_glyph_t> glyphs;       // reused placement buffer

  // The runs of the lines shaped lately: a frame measures and draws the same lines again
  // and again, and shaping is the costliest part of laying one out. Lines longer than
  // kLongestKept are shaped each time: they are rare and would crowd out the rest.
  static constexpr size_t kLongestKept = 1024;
  mutable RecentCache<ShapedRun> runs{128 * 1024};
  mutable ShapedRun scratch;               // the run of a line too long to keep
  double ascent = 0;                       // device pixels, asked once

  // The run of one line, shaped or remembered.
  const ShapedRun& shape(std::string_view s) const;
  // Shapes s and places its glyphs from the pen position (x, baseline) into glyphs.
  void place(std::string_view s, double x, double baseline);
};

}  // namespace tamsel::ui
