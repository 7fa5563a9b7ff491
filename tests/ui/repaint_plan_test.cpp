// The repaint plan over hand-made scenes: what a frame repaints, what it mends from beneath a
// moving sweep and what it keeps there, before a pixel is painted.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/repaint_plan.h"

namespace tamsel::ui {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not search an unnamed
// namespace, so it stands before the one below. With it a failed comparison shows rectangles, also
// those inside vectors, as {x,y,w,h} instead of raw bytes.
void PrintTo(const PixelRect& r, std::ostream* os) { *os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}"; }

namespace {

// The frame has 20000 pixels, against which the table's "more than half" and "most of the frame"
// cases are laid out: a piece over the top 80 rows alone covers 16000.
constexpr int kW = 200, kH = 100;
constexpr Color kBg{16, 19, 26, 255};
constexpr Color kPanel{40, 44, 56, 255};
constexpr Color kInk{232, 234, 240, 255};
constexpr Color kRed{208, 52, 44, 255};

// One shape of a scene: a path piece filled by itself (rect, circle, rounded), a text, or the
// background fill.
struct Shape {
  Op::Kind kind;
  // Read by kind: x, y, width, height for a rect, with the corner radius fifth for a rounded one;
  // centre and radius for a circle; x and baseline for a text; unused by the background fill.
  std::array<float, 5> v;
  Color c;
  bool moving = false;
  std::string s = {};
};

Shape background(Color c = kBg) { return {Op::fill, {}, c}; }
Shape box(float x, float y, float w, float h, Color c) { return {Op::rect, {x, y, w, h}, c}; }
// Boxed with a pixel to spare on each side, as the other pieces are: dot(100, 80, 6) takes {93,
// 73, 14, 14}.
Shape dot(float cx, float cy, float r, Color c) { return {Op::circle, {cx, cy, r}, c}; }
Shape bar(Color c = kPanel) { return {Op::rounded, {20, 40, 160, 20, 10}, c}; }  // boxed {19, 39, 162, 22}
Shape sweep(float x) { return {Op::rounded, {x, 40, 20, 20, 10}, kInk, true}; }   // boxed {x - 1, 39, 22, 22}
Shape label(float x, float baseline, std::string s) { return {Op::text, {x, baseline}, kInk, false, std::move(s)}; }

// Text measured as if every glyph were 6 pixels wide and 12 high, 10 of them above the baseline.
PixelRect measure(const Op& op) {
  // label(10, 20, "abc") measures {10, 10, 18, 12}. The expected repaint of a changed text is made
  // of these boxes as they are, with no pixel added around them.
  return {static_cast<int>(op.v[0]), static_cast<int>(op.v[1]) - 10, 6 * static_cast<int>(op.s.size()), 12};
}

// The calls a canvas records for the shapes.
Scene scene(const std::vector<Shape>& shapes) {
  Scene s;
  for (const Shape& sh : shapes) {
    Op op;
    op.kind = sh.kind, op.v = sh.v, op.c = sh.c, op.moving = sh.moving, op.s = sh.s;
    // A text or the background fill is one op with its own colour. A path piece becomes two: the
    // shape, then the fill that paints it.
    if (!isPiece(sh.kind)) {
      s.ops.push_back(op);
      continue;
    }
    // The colour belongs to the fill that follows, so a recoloured box differs from its last frame
    // in the fill op alone, while its shape op stays equal.
    op.c = {};
    s.ops.push_back(op);
    Op fill;
    // The fill carries the moving mark too; otherwise half of the sweep would count as still.
    fill.kind = Op::fillAdded, fill.c = sh.c, fill.moving = sh.moving;
    s.ops.push_back(fill);
  }
  return s;
}

// The last scene as the canvas keeps it: with its boxes.
Scene painted(const std::vector<Shape>& shapes) {
  Scene s = scene(shapes);
  // scene() leaves the boxes out. The last scene must have them before it is planned against,
  // since planRepaint takes it as const.
  boxAll(s, kW, kH, measure);
  return s;
}

// The flags in order: the pixels show a known scene, pixels were read during the scene, the
// context failed. This is the state in which a partial repaint is possible; an empty rectangle
// means nothing is kept beneath the sweep yet.
Held showing(PixelRect beneath = {}) { return Held{beneath, true, false, false}; }

TEST(RepaintPlan, RepaintsWhatChangedAndMendsWhereOnlyTheSweepMoved) {
  const std::vector<Shape> still = {background(), bar(), sweep(30)};
  struct Case {
    const char* name;
    std::vector<Shape> last, next;
    Held held;
    bool same, whole;
    // Where the sweep goes from x = 30 to 35 its boxes are {29, 39, 22, 22} and {34, 39, 22, 22},
    // which together give the mend {29, 39, 27, 22}.
    std::vector<PixelRect> repaint, mend;
    // The area kept after this frame, empty when none is. An area that grows joins the old one and
    // the mend: {9, 39, 30, 22} with {29, 39, 27, 22} spans x from 9 to 56, so {9, 39, 47, 22}.
    PixelRect beneath;
    // True when the kept area is new or has grown, false when the one held already covers the
    // sweep or none is kept.
    bool beneathAnew;
  } cases[] = {
      {"nothing changed", still, still, showing({19, 39, 162, 22}), true, false, {}, {}, {19, 39, 162, 22}, false},
      {"a still box recoloured: its box with a pixel of rounding",
       {background(), box(150, 5, 20, 10, kRed)}, {background(), box(150, 5, 20, 10, kInk)}, showing(),
       false, false, {{149, 4, 22, 12}}, {}, {}, false},
      {"a still box recoloured beside a dot: the repaint takes in the dot whole",
       {background(), dot(100, 80, 6, kInk), box(104, 70, 20, 6, kRed)},
       {background(), dot(100, 80, 6, kInk), box(104, 70, 20, 6, kInk)}, showing(),
       false, false, {{93, 69, 32, 18}}, {}, {}, false},
      {"a text changed: the box of each, taking in the other whole",
       {background(), label(10, 20, "ab")}, {background(), label(10, 20, "abc")}, showing(),
       false, false, {{10, 10, 18, 12}}, {}, {}, false},
      {"only the sweep moved: mended where it was and is, the bar beneath kept whole",
       still, {background(), bar(), sweep(35)}, showing(),
       false, false, {}, {{29, 39, 27, 22}}, {19, 39, 162, 22}, true},
      {"only the sweep moved over a plain box: only where it was and is kept",
       {background(), box(20, 40, 160, 20, kPanel), sweep(30)}, {background(), box(20, 40, 160, 20, kPanel), sweep(35)},
       showing(), false, false, {}, {{29, 39, 27, 22}}, {29, 39, 27, 22}, true},
      {"the sweep moved inside the area kept: nothing painted anew beneath it",
       still, {background(), bar(), sweep(35)}, showing({19, 39, 162, 22}),
       false, false, {}, {{29, 39, 27, 22}}, {19, 39, 162, 22}, false},
      {"the sweep moved out of the area kept: the area grows",
       {background(), box(20, 40, 160, 20, kPanel), sweep(30)}, {background(), box(20, 40, 160, 20, kPanel), sweep(35)},
       showing({9, 39, 30, 22}), false, false, {}, {{29, 39, 27, 22}}, {9, 39, 47, 22}, true},
      {"a mark drawn over the sweep: repainted the common way, nothing kept",
       {background(), bar(), sweep(30), box(40, 45, 4, 8, kBg)}, {background(), bar(), sweep(35), box(40, 45, 4, 8, kBg)},
       showing(), false, false, {{19, 39, 162, 22}}, {}, {}, false},
      {"no fill of everything first: nothing known beneath the sweep, repainted the common way",
       {bar(), sweep(30)}, {bar(), sweep(35)}, showing(), false, false, {{19, 39, 162, 22}}, {}, {}, false},
      {"the sweep moved where the bar is repainted anyway: not mended",
       still, {background(), bar(kRed), sweep(35)}, showing(), false, false, {{19, 39, 162, 22}}, {}, {}, false},
      {"a still change meeting the area kept: the area dropped",
       still, {background(), bar(kRed), sweep(30)}, showing({19, 39, 162, 22}),
       false, false, {{19, 39, 162, 22}}, {}, {}, false},
      {"a still change away from the area kept: the area stays",
       {background(), bar(), sweep(30), box(150, 5, 20, 10, kRed)},
       {background(), bar(), sweep(30), box(150, 5, 20, 10, kInk)}, showing({19, 39, 162, 22}),
       false, false, {{149, 4, 22, 12}}, {}, {19, 39, 162, 22}, false},
      {"more than half the frame changed: whole",
       still, {background(kRed), bar(), sweep(35)}, showing({19, 39, 162, 22}),
       false, true, {{0, 0, kW, kH}}, {}, {}, false},
      {"what lies beneath the sweep is most of the frame: not kept, and then repainted whole",
       {background(), {Op::rounded, {0, 0, 200, 80, 10}, kPanel}, sweep(30)},
       {background(), {Op::rounded, {0, 0, 200, 80, 10}, kPanel}, sweep(35)}, showing(),
       false, true, {{0, 0, kW, kH}}, {}, {}, false},
      {"pixels read during the scene: whole", still, still, Held{{19, 39, 162, 22}, true, true, false},
       false, true, {{0, 0, kW, kH}}, {}, {}, false},
      {"the pixels show no known scene: whole", still, still, Held{{19, 39, 162, 22}, false, false, false},
       false, true, {{0, 0, kW, kH}}, {}, {}, false},
      {"the context failed: whole", still, still, Held{{19, 39, 162, 22}, true, false, true},
       false, true, {{0, 0, kW, kH}}, {}, {}, false},
  };
  for (const Case& t : cases) {
    const Scene last = painted(t.last);
    // Left without boxes on purpose: planRepaint fills them in, which the last check of the loop
    // compares.
    Scene next = scene(t.next);
    const RepaintPlan plan = planRepaint(last, next, kW, kH, measure, t.held);
    EXPECT_EQ(plan.same, t.same) << t.name;
    EXPECT_EQ(plan.whole, t.whole) << t.name;
    EXPECT_EQ(plan.repaint.rects(), t.repaint) << t.name;
    EXPECT_EQ(plan.mend, t.mend) << t.name;
    EXPECT_EQ(plan.beneath, t.beneath) << t.name;
    EXPECT_EQ(plan.beneathAnew, t.beneathAnew) << t.name;
    // A scene painted is the next one's last: its boxes must be those of a scene boxed afresh.
    if (!plan.same) {
      EXPECT_EQ(next.boxes, painted(t.next).boxes) << t.name;
    }
  }
}

// Tick after tick of a sweep gliding along a bar, the plan's area carried from one to the
// next as the canvas carries it: painted anew beneath the sweep once, then only mended.
TEST(RepaintPlan, ASweepGlidingAlongABarKeepsItsAreaOnce) {
  Scene last = painted({background(), bar(), sweep(20)});
  PixelRect kept;
  int anew = 0;
  // The sweep ends at x = 160, where its right edge meets the bar's at 180, so its box stays
  // within the bar's {19, 39, 162, 22} all the way.
  for (float x = 22; x <= 160; x += 2) {
    Scene next = scene({background(), bar(), sweep(x)});
    const RepaintPlan plan = planRepaint(last, next, kW, kH, measure, showing(kept));
    ASSERT_FALSE(plan.whole) << x;
    EXPECT_TRUE(plan.repaint.empty()) << x;
    // The last box starts at x - 3 and the new one ends at x + 21, hence a width of 24.
    EXPECT_EQ(plan.mend, (std::vector<PixelRect>{{static_cast<int>(x) - 3, 39, 24, 22}})) << x;
    EXPECT_EQ(plan.beneath, (PixelRect{19, 39, 162, 22})) << x;
    anew += plan.beneathAnew;
    kept = plan.beneath;
    // Carried over with the boxes planRepaint gave it, without which the next tick could not be
    // planned.
    last = std::move(next);
  }
  // The first tick starts with nothing kept and paints the whole bar's area; each later tick finds
  // the sweep inside it.
  EXPECT_EQ(anew, 1);
}

}  // namespace
}  // namespace tamsel::ui
