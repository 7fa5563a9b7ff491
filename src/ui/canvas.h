// The drawing surface: antialiased fills and strokes (Cairo) and shaped text (FreeType and
// HarfBuzz) on an RGB image in device pixels, with pixel read-back and PNG output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ui/damage.h"

namespace tamsel::ui {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// A parsed TrueType font, shared by every face made from it.
class FontSource {
 public:
  // The bytes must outlive the source (embedded fonts live for the whole run).
  static Result<FontSource> parse(std::string_view ttf);
  FontSource();
  ~FontSource();
  FontSource(FontSource&&) noexcept;
  FontSource& operator=(FontSource&&) noexcept;

  // The characters of a text this font has no glyph for, each once, in order of appearance;
  // spaces and control characters are never missing.
  std::u32string missingLetters(std::string_view utf8) const;

  struct Impl;
  const Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// A line shaped once, so that pieces of it can be measured without shaping each again (a
// paragraph being wrapped). A piece's advance is exactly what shaping the piece alone gives;
// where that cannot be promised (a kerning pair or a ligature across one of its ends, a
// piece that would be shaped as another script), it is unknown and the piece must be
// shaped by itself.
class ShapedLine {
 public:
  // Device pixels of the bytes [begin, end) of the line.
  std::optional<double> advance(size_t begin, size_t end) const;

 private:
  friend class Face;
  std::string text_;
  int script_ = 0;                // what shaping guessed for the whole line
  double scale_ = 0;              // pixels per design unit
  std::vector<int> glyphAt_;      // per byte: the first glyph of the cluster starting there, or -1
  std::vector<int64_t> pen_;      // per glyph: the advance before it, in design units
  std::vector<bool> unsafe_;      // per glyph: breaking before its cluster changes the shaping
  bool leadingMark_ = false;      // the line starts with a combining mark that has no base
};

// A font source at one pixel size: left to right, no language, default features.
class Face {
 public:
  Face(const FontSource& src, double pixelSize);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  double ascent() const;                     // device pixels above the baseline
  double advance(std::string_view s) const;  // device pixels of one shaped line
  ShapedLine shapeLine(std::string_view s) const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

class Canvas {
 public:
  Canvas(int width, int height);  // its own image, kept for the canvas's life
  // Draws straight into memory owned by someone else (an SDL window surface): 32-bit
  // pixels, native-endian xRGB, stride in bytes.
  Canvas(void* pixels, int width, int height, int stride);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const;
  int height() const;

  // All coordinates are device pixels.
  void fill(Color c);
  void fillRect(float x, float y, float w, float h, Color c);
  void fillCircle(float cx, float cy, float r, Color c);
  // Shapes gathered and then filled together as one: where they overlap no seam shows, as
  // it can where two antialiased edges are blended over each other by separate fills.
  void addRect(float x, float y, float w, float h);
  void addCircle(float cx, float cy, float r);
  // A rectangle with corners of radius r (at most half its width and height) as one outline:
  // fewer edges for the rasteriser than rectangles and circles making the same shape.
  void addRounded(float x, float y, float w, float h, float r);
  void fillAdded(Color c);
  void strokeLine(float x1, float y1, float x2, float y2, float width, Color c);
  // One line of text with its baseline at y.
  void text(const Face& face, float x, float baseline, std::string_view s, Color c);

  // A frame drawn as a scene: between beginScene and endScene the drawing calls above are
  // recorded, not painted, and endScene paints only where they differ from the scene painted
  // last: the pixels of the calls that changed, before and after. What is compared is the
  // drawing itself, so nothing a frame shows can change without being painted, a still window
  // costs its layout but no pixels, a bar that grows costs the bar's pixels, and a sweep
  // marked moving (beginMoving) gliding over it only its own. Reading pixels
  // during a scene paints what was recorded so far (and then the whole scene).
  void beginScene();
  // True when the scene painted anything: it differs from the last one, or the pixels were
  // read during it, or no scene was painted on this canvas before.
  bool endScene();
  // What the last endScene painted, in a few rectangles (none when it painted nothing; the
  // whole canvas after a scene painted whole). Inside them the pixels are those of the whole
  // scene painted afresh; outside them nothing changed.
  const std::vector<PixelRect>& repainted() const;
  // Marks the calls drawn until endMoving as moving over the rest of the scene: drawn anew in
  // another place frame after frame over what stays (a sweep gliding along a bar). The canvas
  // keeps the pixels beneath them, so that a frame in which only they changed repaints where
  // they were and are, from those pixels, instead of everything they cross. A path belongs to
  // the part its fill or stroke is drawn in. The pixels are the same either way.
  void beginMoving();
  void endMoving();

  Color pixel(int x, int y) const;
  // The image's memory, with everything drawn so far painted: rows of native-endian xRGB
  // pixels, *stride bytes apart. For copying what a frame repainted somewhere else.
  const unsigned char* pixelData(int* stride) const;
  std::string rgba() const;       // 8 bits a channel, row after row
  std::string encodePng() const;  // 8-bit RGBA PNG of the whole image

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamsel::ui
