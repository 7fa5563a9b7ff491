// The frame loop: ticks, clicks against the last frame's regions, deferred actions, closing.
#include <gtest/gtest.h>

#include <chrono>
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

// The work screen during a build repaints what moves (the sweep on the bar, the elapsed line,
// the step, new transcript lines) and nothing else, and every frame's pixels equal a frame
// drawn whole, at k = 1 and 2: through the sweep's ticks and its wrap, progress, output with
// the details shown and hidden, the pointer, a status line, a newer release and other screens.
TEST(Loop, TheWorkScreenRepaintsWhatMovesAndEqualsWholeFrames) {
  for (double k : {1.0, 2.0}) {
    AppFixture f(false, k);
    App& app = f.app();
    auto& engine = f.engine();
    int elapsed = 754;
    // The elapsed line reads the clock as it draws: the build started that many seconds and a
    // half ago, so that the frame and its whole drawing just after show the same second.
    auto at = [&](int seconds) {
      std::lock_guard lock(app.mu);
      app.start = Clock::now() - std::chrono::seconds(seconds) - std::chrono::milliseconds(500);
    };
    auto under = [&](const std::function<void()>& change) {
      std::lock_guard lock(app.mu);
      change();
    };
    int line = 0;
    auto output = [&](int n) {
      under([&] {
        for (int i = 0; i < n; ++i) app.lines.push_back("[" + std::to_string(++line) + "] cc -O2 -c part.c -o part.o");
      });
    };
    under([&] {
      app.scr = scWork;
      app.step = 3, app.steps = 80, app.stepText = "Compiling part 3";
    });
    // Where the repainted pixels may lie, in logical rows: the bar's, the elapsed line's, the
    // step line's, the transcript box's, the buttons', the status line's (with the buttons it
    // touches), the header's buttons'; everything for a change of screen.
    struct Rows {
      double top, bottom;
    };
    const Rows bar{194, 212}, elapsedLine{218, 248}, stepLine{158, 190}, box{254, 508}, buttons{516, 560},
        status{516, 572}, header{48, 82}, all{0, 580};
    struct Case {
      const char* what;
      std::function<void()> change;
      std::vector<Rows> within;
      bool sweepOnly = false;  // only the sweep moved: the bar beneath is not repainted
    } cases[] = {
        {"the first frame", [] {}, {all}},
        {"a tick: the sweep moves", [] {}, {bar}, true},
        {"another tick", [] {}, {bar}, true},
        {"a second passes", [&] { ++elapsed; }, {bar, elapsedLine}},
        {"a progress line", [&] { under([&] { app.step = 4, app.stepText = "Compiling part 4"; }); }, {bar, stepLine}},
        {"output while the details are hidden", [&] { output(3); }, {bar}},
        {"the details shown", [&] { under([&] { app.details = true; }); }, {bar, box, buttons}},
        {"a tick with the details shown", [] {}, {bar}, true},
        {"a line of output", [&] { output(1); }, {bar, box}},
        {"the box filling up", [&] { output(12); }, {bar, box}},
        {"its lines scrolling", [&] { output(2); }, {bar, box}},
        {"a line being written", [&] { under([&] { app.lines.back() += " -Wall"; }); }, {bar, box}},
        {"the pointer onto Cancel", [&] { engine.moveTo(static_cast<int>(780 * k), static_cast<int>(538 * k)); },
         {bar, buttons}},
        {"the pointer off it", [&] { engine.moveTo(0, 0); }, {bar, buttons}},
        {"the sweep wrapping round", [&] { app.frame = 89 + 90; }, {bar}},
        {"the last step", [&] { under([&] { app.step = 80, app.stepText = "Linking"; }); }, {bar, stepLine}},
        {"a status line", [&] { app.msg = "Could not open the folder"; }, {bar, status}},
        {"a newer release", [&] { under([&] { app.newTag = "v9.9.9", app.newURL = "http://127.0.0.1:9/"; }); },
         {bar, header}},
        {"the details hidden", [&] { under([&] { app.details = false; }); }, {bar, box, status}},
        {"the failure screen", [&] { under([&] { app.scr = scFail, app.reason = "The setup failed."; }); }, {all}},
        {"the work screen again", [&] { under([&] { app.scr = scWork; }); }, {all}},
        {"the done screen", [&] { under([&] { app.scr = scDone; }); }, {all}},
        {"the start screen", [&] { under([&] { app.scr = scStart; }); }, {all}},
    };
    for (const Case& c : cases) {
      c.change();
      at(elapsed);
      engine.tick();
      engine.drawScene();
      Canvas& shown = engine.frame();
      for (const ui::PixelRect& r : shown.repainted()) {
        bool inside = false;
        for (const Rows& w : c.within) inside = inside || (r.y >= w.top * k && r.y + r.h <= w.bottom * k);
        EXPECT_TRUE(inside) << "k " << k << ", " << c.what << ": repainted rows " << r.y << " to " << r.y + r.h;
      }
      EXPECT_FALSE(shown.repainted().empty()) << "k " << k << ", " << c.what;
      if (c.sweepOnly) {
        // The sweep is 60 wide and moves less than 10 a tick at this step.
        int width = 0;
        for (const ui::PixelRect& r : shown.repainted()) width += r.w;
        EXPECT_LE(width, 76 * k) << "k " << k << ", " << c.what;
      }
      Canvas whole(shown.width(), shown.height());
      app.Draw(whole);
      EXPECT_EQ(shown.rgba(), whole.rgba()) << "k " << k << ", " << c.what;
    }
  }
}

}  // namespace
}  // namespace tamsel
