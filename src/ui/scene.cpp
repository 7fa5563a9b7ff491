// Recorded frames: the pixels each drawing call may change, and where two frames differ.
#include "ui/scene.h"

#include <algorithm>
#include <cmath>

namespace tamsel::ui {
namespace {

// Far enough outside any frame, yet far from the ends of an int.
constexpr double kFar = 1 << 29;
constexpr PixelRect kEverywhere{-(1 << 29), -(1 << 29), 1 << 30, 1 << 30};

// How far ahead two frames' calls are searched for a pair after a difference.
constexpr size_t kLookAhead = 24;

// The whole pixels that [x0, x1] x [y0, y1] touches, and a margin of whole pixels around them
// for rounding; a coordinate that is not a number reaches everywhere.
PixelRect pixelsAround(double x0, double y0, double x1, double y1, int margin) {
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return kEverywhere;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  auto lo = [&](double v) { return static_cast<int>(std::clamp(std::floor(v) - margin, -kFar, kFar)); };
  auto hi = [&](double v) { return static_cast<int>(std::clamp(std::ceil(v) + margin, -kFar, kFar)); };
  return {lo(x0), lo(y0), hi(x1) - lo(x0), hi(y1) - lo(y0)};
}

PixelRect grown(const PixelRect& r, int by) {
  return r.empty() ? r : PixelRect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

// Every box but those of text, which stay empty. Antialiasing colours a pixel only where a
// shape covers part of it, so the shape's own whole pixels are enough; one more around them
// takes in the rounding of coordinates on their way to the rasteriser.
void boxGeometry(Scene& s, int w, int h) {
  s.boxes.assign(s.ops.size(), PixelRect{});
  std::vector<size_t> pending;  // the pieces of the path being gathered
  PixelRect path;
  for (size_t i = 0; i < s.ops.size(); ++i) {
    const Op& op = s.ops[i];
    const auto& v = op.v;
    PixelRect& box = s.boxes[i];
    switch (op.kind) {
      case Op::fill: box = {0, 0, w, h}; break;
      case Op::rect:
        box = pixelsAround(v[0], v[1], static_cast<double>(v[0]) + v[2], static_cast<double>(v[1]) + v[3], 1);
        break;
      case Op::circle:
        if (v[2] > 0) box = pixelsAround(v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2], 1);
        break;
      case Op::rounded:
        if (v[2] > 0 && v[3] > 0)
          box = pixelsAround(v[0], v[1], static_cast<double>(v[0]) + v[2], static_cast<double>(v[1]) + v[3], 1);
        break;
      case Op::fillAdded: box = path; break;
      case Op::line: {
        // A stroke also strokes whatever pieces were gathered before it, half its width out.
        const double half = std::abs(static_cast<double>(v[4])) / 2;
        const int out = std::isnan(half) ? (1 << 28) : static_cast<int>(std::min(std::ceil(half), kFar));
        for (size_t p : pending) s.boxes[p] = grown(s.boxes[p], out);
        box = joined(pixelsAround(std::min(v[0], v[2]) - half, std::min(v[1], v[3]) - half,
                                  std::max(v[0], v[2]) + half, std::max(v[1], v[3]) + half, 1),
                     grown(path, out));
        break;
      }
      case Op::text: break;
    }
    if (isPiece(op.kind)) {
      pending.push_back(i);
      path = joined(path, box);
    } else if (op.kind == Op::fillAdded || op.kind == Op::line) {
      pending.clear();
      path = {};
    }
  }
}

}  // namespace

void boxAll(Scene& s, int w, int h, const TextBox& textBox) {
  boxGeometry(s, w, h);
  for (size_t i = 0; i < s.ops.size(); ++i)
    if (s.ops[i].kind == Op::text) s.boxes[i] = textBox(s.ops[i]);
}

void compareScenes(const Scene& last, Scene& next, int w, int h, const TextBox& textBox, Changes& changed) {
  boxGeometry(next, w, h);
  const auto& a = last.ops;
  const auto& b = next.ops;
  // The same call in both: text keeps the box it had. (Other boxes depend on the calls around
  // them, a fill's on its path, so they were worked out afresh.)
  auto same = [&](size_t i, size_t j) {
    if (b[j].kind == Op::text) next.boxes[j] = last.boxes[i];
  };
  auto note = [&changed](const Op& op, const PixelRect& box) {
    if (!box.empty()) (op.moving ? changed.moving : changed.still).push_back(box);
  };
  auto gone = [&](size_t i) { note(a[i], last.boxes[i]); };
  auto added = [&](size_t j) {
    if (b[j].kind == Op::text) next.boxes[j] = textBox(b[j]);
    note(b[j], next.boxes[j]);
  };
  const size_t n = std::min(a.size(), b.size());
  size_t p = 0, s = 0;
  for (; p < n && a[p] == b[p]; ++p) same(p, p);
  for (; s < n - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]; ++s) same(a.size() - 1 - s, b.size() - 1 - s);
  // Between them, calls alike are paired in order where they come back within a few calls of
  // each other: a line added to a list, a button shown, leave the calls after them alone.
  const size_t aEnd = a.size() - s, bEnd = b.size() - s;
  size_t i = p, j = p;
  while (i < aEnd && j < bEnd) {
    if (a[i] == b[j]) {
      same(i++, j++);
      continue;
    }
    size_t skipA = 1, skipB = 1;  // no pair found nearby: one call replaced by another
    for (size_t k = 1; k <= kLookAhead && skipA + skipB == 2; ++k)
      for (size_t x = 0; x <= k; ++x)
        if (i + x < aEnd && j + k - x < bEnd && a[i + x] == b[j + k - x]) {
          skipA = x, skipB = k - x;
          break;
        }
    for (size_t end = i + skipA; i < end; ++i) gone(i);
    for (size_t end = j + skipB; j < end; ++j) added(j);
  }
  for (; i < aEnd; ++i) gone(i);
  for (; j < bEnd; ++j) added(j);
}

namespace {

// The part of r on a frame of w x h pixels: the frame's edge cuts every call alike, whether
// the frame is painted whole or in parts.
PixelRect onFrame(const PixelRect& r, int w, int h) {
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min<int64_t>(int64_t{r.x} + r.w, w), y1 = std::min<int64_t>(int64_t{r.y} + r.h, h);
  return x1 > x0 && y1 > y0 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
}

}  // namespace

// Whether a call must be painted whole or not at all: text, strokes, and fills of paths with a
// curve or of several pieces. Cairo rasterises a path row by row, and where an edge of it
// starts or ends within a row, or slants, it takes that row in finer steps, which round a step
// apart from the coarse ones: leaving out part of such a path, even far from a pixel, can
// change that pixel. One rectangle is the same in every row it fills whole, however it is cut;
// text and strokes are kept whole too, so that none is cut where its glyphs or its slant meet
// the edge.
std::vector<bool> keptWhole(const Scene& s) {
  std::vector<bool> whole(s.ops.size(), false);
  bool curved = false;  // the path being gathered has a curve
  size_t pieces = 0;    // or more than one rectangle, whose rows may differ too
  for (size_t i = 0; i < s.ops.size(); ++i) {
    switch (s.ops[i].kind) {
      case Op::circle:
      case Op::rounded: curved = true, ++pieces; break;
      case Op::rect: ++pieces; break;
      case Op::fillAdded: whole[i] = curved || pieces > 1, curved = false, pieces = 0; break;
      case Op::line: whole[i] = true, curved = false, pieces = 0; break;  // it strokes the path so far
      case Op::text: whole[i] = true; break;
      default: break;
    }
  }
  return whole;
}

void settle(const Scene& s, const std::vector<PixelRect>& changed, Damage& out, Among among) {
  if (changed.empty()) return;  // as on most ticks for the still or the moving calls
  std::vector<bool> whole = keptWhole(s);
  if (among != Among::all)
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = whole[i] && s.ops[i].moving == (among == Among::moving);
  const int w = out.frameWidth(), h = out.frameHeight();
  // Grows r until it cuts through nothing; true when it grew.
  auto grow = [&](PixelRect& r) {
    bool grew = false;
    for (bool again = true; again;) {
      again = false;
      for (size_t i = 0; i < s.ops.size(); ++i) {
        if (!whole[i]) continue;
        const PixelRect box = onFrame(s.boxes[i], w, h);
        if (meets(r, box) && !holds(r, box)) r = joined(r, box), again = grew = true;
      }
    }
    return grew;
  };
  // Each changed box grows before any is joined with another: joined first, two small ones far
  // apart would take in everything between them.
  for (PixelRect r : changed) {
    r = onFrame(r, w, h);
    if (r.empty()) continue;
    grow(r);
    out.add(r);
  }
  // Joined rectangles may cut anew.
  for (bool grew = true; grew;) {
    grew = false;
    Damage next;
    next.bound(w, h);
    for (PixelRect r : out.rects()) {
      grew = grow(r) || grew;
      next.add(r);
    }
    out = next;
  }
}

}  // namespace tamsel::ui
