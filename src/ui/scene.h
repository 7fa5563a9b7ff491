// A frame recorded as its drawing calls (Canvas::beginScene), the pixels each call may change,
// and where two recorded frames differ.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/damage.h"

namespace tamsel::ui {

// One recorded drawing call, with everything that decides its pixels.
struct Op {
  enum Kind : uint8_t { fill, rect, circle, rounded, fillAdded, line, text } kind = fill;
  std::array<float, 5> v{};
  Color c{};
  const Face* face = nullptr;  // with its size and font, so a face made anew at the same
  double faceSize = 0;         // address is never taken for another
  const void* font = nullptr;
  std::string s;
  bool moving = false;  // drawn between Canvas::beginMoving and endMoving, with its whole path
  bool operator==(const Op&) const = default;
};

// Calls that add to the path the next fill or stroke paints.
inline bool isPiece(Op::Kind k) { return k == Op::rect || k == Op::circle || k == Op::rounded; }

struct Scene {
  std::vector<Op> ops;
  // Per op, the pixels it may change: for a path piece (rect, circle, rounded), those that the fill or
  // stroke ending its path may change because of it; for that fill or stroke, all of its path's.
  std::vector<PixelRect> boxes;
};

// The pixels a text call may change (it needs the face's glyphs, which the canvas has).
using TextBox = std::function<PixelRect(const Op&)>;

// Every box of s, on a frame of w x h pixels.
void boxAll(Scene& s, int w, int h, const TextBox& textBox);

// The boxes of the calls that differ between two scenes: of still calls, and of moving ones.
struct Changes {
  std::vector<PixelRect> still, moving;
  void clear() { still.clear(), moving.clear(); }
};

// The pixels where painting next over a frame that shows last gives other pixels than last
// has: the boxes of the calls that differ, appended to changed. Calls alike are paired in order
// (those alike at the start and at the end of both, and between them those that come back
// within a few calls after a difference) and are the same calls; the rest changed. Fills next's
// boxes, taking those of unchanged text from last.
void compareScenes(const Scene& last, Scene& next, int w, int h, const TextBox& textBox, Changes& changed);

// The calls a repainted rectangle must not cut: all of them, or only the still or the moving
// ones (when the others are painted apart, or not at all).
enum class Among { all, still, moving };

// What to repaint of s (boxes known) for the changed pixels: rectangles around them, grown
// until none cuts through a text, a stroke or the fill of a path with a curve (among the calls
// asked for), each of which is then wholly inside a rectangle or wholly outside them all.
// Cairo paints such a call cut off by an edge a little differently from the whole call
// (scene.cpp, keptWhole); the background fill and the fill of one rectangle may be cut.
void settle(const Scene& s, const std::vector<PixelRect>& changed, Damage& out, Among among = Among::all);

}  // namespace tamsel::ui
