// Inside the font classes: what the canvas needs to draw a face's glyphs.
#pragma once

#include <cairo.h>
#include <hb.h>

#include <vector>

#include "ui/canvas.h"

namespace tamsel::ui {

struct FontSource::Impl {
  ~Impl();
  hb_face_t* hb = nullptr;                 // shaping tables
  cairo_font_face_t* cairo = nullptr;      // glyph outlines, through FreeType
  unsigned upem = 1000;                    // design units per em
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

  // Shapes one line into buf; returns the number of glyphs.
  unsigned shape(std::string_view s) const;
  // Shapes s and places its glyphs from the pen position (x, baseline) into glyphs.
  void place(std::string_view s, double x, double baseline);
};

}  // namespace tamsel::ui
