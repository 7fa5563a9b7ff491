// Damage: rectangles joined when close, cut to the frame, never more than a few, and never
// covering less than what was added.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ui/damage.h"

namespace tamsel::ui {
namespace {

// Right and bottom edges are exclusive, so {0, 0, 10, 10} holds x = 9 but not x = 10, and a
// rectangle of zero width or height covers no pixel.
bool covers(const std::vector<PixelRect>& rects, int x, int y) {
  for (const PixelRect& r : rects)
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
  return false;
}

TEST(Damage, JoinsWhatLiesCloseAndCutsToTheFrame) {
  // Rows compare whole vectors, so the order of the rectangles counts as well as their extents.
  // The sweep spans 36 to 98 and 37 to 99, which join as 36 to 99, width 63. In the last row x + w
  // is 4294966000, more than a 32-bit int holds, so the edges can't be worked out in plain int.
  struct Case {
    const char* name;
    std::vector<PixelRect> added;
    std::vector<PixelRect> want;
  } cases[] = {
      {"nothing", {}, {}},
      {"empty rectangles", {{5, 5, 0, 10}, {5, 5, 10, -1}}, {}},
      {"one", {{10, 20, 30, 40}}, {{10, 20, 30, 40}}},
      {"two far apart stay two", {{0, 0, 100, 100}, {500, 300, 100, 100}}, {{0, 0, 100, 100}, {500, 300, 100, 100}}},
      {"overlapping ones become one", {{0, 0, 100, 10}, {50, 0, 100, 10}}, {{0, 0, 150, 10}}},
      {"a sweep moved a pixel", {{36, 196, 62, 16}, {37, 196, 62, 16}}, {{36, 196, 63, 16}}},
      {"close enough to cost little more", {{0, 0, 40, 40}, {60, 0, 40, 40}}, {{0, 0, 100, 40}}},
      {"a third brings two together", {{0, 0, 10, 10}, {300, 200, 10, 10}, {0, 0, 310, 210}}, {{0, 0, 310, 210}}},
      {"cut at the frame's edges", {{-20, -10, 40, 30}, {790, 590, 50, 50}}, {{0, 0, 20, 20}, {790, 590, 10, 10}}},
      {"wholly outside", {{800, 0, 10, 10}, {-30, 0, 30, 10}}, {}},
      {"far outside an int's reach", {{2147483000, 0, 2147483000, 10}, {-2147483000, 5, 2147483000, 10}}, {}},
  };
  for (const Case& c : cases) {
    Damage d;
    d.bound(800, 600);
    for (const PixelRect& r : c.added) d.add(r);
    EXPECT_EQ(d.rects(), c.want) << c.name;
  }
  // The small rectangle added first must vanish into the whole frame, not stay listed beside it.
  Damage d;
  d.bound(800, 600);
  d.add({10, 10, 5, 5});
  d.whole();
  EXPECT_EQ(d.rects(), (std::vector<PixelRect>{{0, 0, 800, 600}}));
  d.clear();
  EXPECT_TRUE(d.empty());
}

// The fixed seed repeats the same rectangles on each run, so a failing round can be replayed.
// Coverage alone would also pass if the whole frame came back; the exact table above is what
// guards against joining too much.
TEST(Damage, ManyScatteredRectanglesBecomeAFewThatCoverThemAll) {
  std::mt19937 rng(28);
  for (int round = 0; round < 20; ++round) {
    Damage d, other;
    d.bound(900, 580);
    other.bound(900, 580);
    std::vector<PixelRect> added;
    for (int i = 0; i < 40; ++i) {
      // Corners start inside the frame, but x can reach 899 with a width of 40, so some rectangles
      // hang over the edge. The coverage loops below therefore stop at 900 and 580.
      PixelRect r{static_cast<int>(rng() % 900), static_cast<int>(rng() % 580), 1 + static_cast<int>(rng() % 40),
                  1 + static_cast<int>(rng() % 20)};
      added.push_back(r);
      (i % 2 ? d : other).add(r);
    }
    d.add(other);  // a union of two
    ASSERT_LE(d.rects().size(), Damage::kMost);
    for (const PixelRect& r : added)
      for (int y = r.y; y < r.y + r.h && y < 580; ++y)
        for (int x = r.x; x < r.x + r.w && x < 900; ++x)
          ASSERT_TRUE(covers(d.rects(), x, y)) << "round " << round << ": pixel " << x << "," << y;
    for (const PixelRect& r : d.rects()) {
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
      EXPECT_LE(r.x + r.w, 900);
      EXPECT_LE(r.y + r.h, 580);
    }
  }
}

}  // namespace
}  // namespace tamsel::ui
