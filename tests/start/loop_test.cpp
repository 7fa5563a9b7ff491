// The frame loop: ticks, clicks against the last frame's regions, deferred actions, closing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;

// Registers regions directly, as a Draw would.
void regions(App& app, std::vector<hit> list) {
  app.nextHits = std::make_shared<std::vector<hit>>(std::move(list));
}

TEST(Loop, ClickEdgesAndFirstRegionWins) {
  AppFixture f;
  App& app = f.app();
  std::vector<std::string> ran;
  auto region = [&](int x0, int y0, int x1, int y1, std::string name) {
    return hit{{{x0, y0}, {x1, y1}}, [&ran, name] { ran.push_back(name); }};
  };
  f.engine().tick();  // lay out first
  struct Case {
    int x, y;
    std::vector<std::string> want;
  } cases[] = {
      {10, 10, {"a"}}, {19, 19, {"a"}}, {20, 10, {"b"}}, {10, 20, {}}, {29, 19, {"b"}}, {30, 10, {}},
      {15, 15, {"a"}},
  };
  for (const auto& c : cases) {
    ran.clear();
    // "a" and "b" overlap on [15,20) x [10,20): the one registered first wins.
    regions(app, {region(10, 10, 20, 20, "a"), region(15, 10, 30, 20, "b")});
    f.engine().press(c.x, c.y);
    f.engine().tick();
    EXPECT_EQ(ran, c.want) << c.x << "," << c.y;
  }
}

TEST(Loop, FractionalScaleTruncatesTowardZero) {
  AppFixture f(false, 1.5);
  App& app = f.app();
  int clicks = 0;
  f.engine().tick();
  regions(app, {hit{{{100, 0}, {101, 10}}, [&] { ++clicks; }}});
  f.engine().press(151, 5);  // 151 / 1.5 = 100.67 → 100
  f.engine().tick();
  EXPECT_EQ(clicks, 1);
}

TEST(Loop, ClicksUseTheMostRecentFrameOnlyOnce) {
  AppFixture f;
  App& app = f.app();
  int clicks = 0;
  f.engine().tick();
  regions(app, {hit{{{0, 0}, {50, 50}}, [&] { ++clicks; }}});
  f.engine().tick();      // no press: nothing runs
  EXPECT_EQ(clicks, 0);
  f.engine().press(5, 5);
  f.engine().tick();
  f.engine().tick();      // holding down does not repeat
  EXPECT_EQ(clicks, 1);
}

TEST(Loop, DeferredActionsRunInOrderBeforeTheClick) {
  AppFixture f;
  App& app = f.app();
  std::vector<int> order;
  f.engine().tick();
  regions(app, {hit{{{0, 0}, {50, 50}}, [&] { order.push_back(3); }}});
  app.post([&] { order.push_back(1); });
  app.post([&] {
    order.push_back(2);
    app.post([&] { order.push_back(4); });  // posted while running: next tick
  });
  f.engine().press(1, 1);
  f.engine().tick();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  f.engine().tick();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Loop, FrameCountsTicksAndCloseEndsTheLoop) {
  AppFixture f;
  App& app = f.app();
  int64_t before = app.frame;
  EXPECT_FALSE(f.engine().tick());
  EXPECT_EQ(app.frame, before + 1);
  bool ran = false;
  app.post([&] { ran = true; });
  f.engine().requestClose();
  EXPECT_TRUE(f.engine().tick());
  EXPECT_FALSE(ran);  // the closing tick runs nothing else
}

TEST(Loop, CursorFollowsTheHoverOfTheLastDraw) {
  AppFixture f;
  App& app = f.app();
  app.hover = true;
  f.engine().tick();
  EXPECT_EQ(f.engine().cursorShape(), ui::CursorShape::hand);
  app.hover = false;
  f.engine().tick();
  EXPECT_EQ(f.engine().cursorShape(), ui::CursorShape::arrow);
}

// A still window is laid out on every tick but painted only when what it shows changed; each
// kind of change below paints, and the pixels always equal a frame drawn from scratch.
TEST(Loop, AStillFrameIsNotPaintedAgainButEveryChangeIs) {
  AppFixture f;
  App& app = f.app();
  auto& engine = f.engine();
  app.st.Game = f.dir / "game";  // the game is not there yet
  f.dir.mkdir("game");
  struct Case {
    const char* what;
    std::function<void()> change;
    bool painted;
  } cases[] = {
      {"the first frame", [] {}, true},
      {"nothing", [] {}, false},
      {"the game folder filled on disk", [&] { f.dir.write("game/demo.dat", "x"); }, true},
      {"nothing again", [] {}, false},
      {"the pointer onto a button", [&] { engine.moveTo(700, 300); }, true},
      {"the pointer within that button", [&] { engine.moveTo(710, 305); }, false},
      {"the pointer off it", [&] { engine.moveTo(10, 300); }, true},
      {"a status line from a finished task", [&] { app.post([&] { app.msg = "Could not open the folder"; }); }, true},
      {"another screen", [&] { app.show(scChoose); }, true},
      {"a target ticked", [&] { app.toggle("beta"); }, true},
      {"another scale", [&] { engine.setScale(2); }, true},
      {"nothing at the new scale", [] {}, false},
  };
  for (const Case& c : cases) {
    c.change();
    engine.tick();
    EXPECT_EQ(engine.drawScene(), c.painted) << c.what;
    Canvas& shown = engine.frame();
    Canvas fresh(shown.width(), shown.height());
    app.Draw(fresh);
    EXPECT_EQ(shown.rgba(), fresh.rgba()) << c.what;
  }
}

}  // namespace
}  // namespace tamsel
