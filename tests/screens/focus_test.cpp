// Keyboard and controller focus, driven headless: the order of Tab and Shift+Tab, arrows to
// the nearest region, pressing, going back, and the ring that shows only after a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;
using ui::Nav;

// A 3 x 2 grid of regions named a b c / d e f, registered as a Draw would, left to right.
std::vector<std::string> ran;
void grid(App& app) {
  auto list = std::make_shared<std::vector<hit>>();
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) {
    const int64_t x = 100 + 200 * (i % 3), y = 100 + 100 * (i / 3);
    list->push_back(hit{{{x, y}, {x + 150, y + 50}}, [name = std::string(names[i])] { ran.push_back(name); }});
  }
  app.nextHits = list;
}

TEST(Focus, KeysMoveInOrderAndTowardTheNearestRegion) {
  struct Case {
    std::vector<Nav> keys;
    std::string pressed;  // the region Enter presses after the keys; empty: none
  } cases[] = {
      {{}, ""},                                       // nothing focused yet
      {{Nav::next}, "a"},                             // the first key focuses the first region
      {{Nav::right}, "a"},                            // an arrow too, without moving yet
      {{Nav::next, Nav::next, Nav::next}, "c"},
      {{Nav::previous}, "f"},                         // backwards from nothing: the last
      {{Nav::next, Nav::previous}, "f"},             // and round
      {{Nav::next, Nav::right, Nav::right, Nav::right}, "c"},  // stays at the edge
      {{Nav::next, Nav::down}, "d"},
      {{Nav::next, Nav::down, Nav::right, Nav::up}, "b"},
      {{Nav::next, Nav::right, Nav::down, Nav::left}, "d"},
  };
  for (const Case& c : cases) {
    AppFixture f;
    App& app = f.app();
    grid(app);
    f.engine().tick();
    for (Nav n : c.keys) f.engine().key(n);
    f.engine().tick();
    ran.clear();
    f.engine().key(Nav::press);
    f.engine().tick();
    EXPECT_EQ(ran, c.pressed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.pressed})
        << "after " << c.keys.size() << " keys, expecting " << c.pressed;
  }
}

// A fixture whose game folder holds the test manifest's one required file.
struct WithGame : AppFixture {
  WithGame() {
    dir.write("game/demo.dat", "");
    app().st.Game = dir / "game";
    app().found = "The folder you chose before";
  }
};

TEST(Focus, ThroughTheTargetScreenWithKeysTheRingOnlyAfterAKey) {
  WithGame f;
  App& app = f.app();
  auto& engine = f.engine();
  const Color accent = app.accent;
  // "Choose folder…" at (674, 162, 170, 40): the ring runs 4 units outside its left edge.
  auto ringAtChooseFolder = [&] { return engine.frame().pixel(670, 182) == accent; };
  f.step();
  const std::string untouched = engine.frame().rgba();
  EXPECT_FALSE(ringAtChooseFolder());

  engine.key(Nav::next);
  f.step();
  f.step();  // drawn from the regions of a frame that shows the focus
  EXPECT_TRUE(ringAtChooseFolder());
  engine.moveTo(10, 300);  // the pointer moves: the ring goes, the frame is a mouse user's again
  f.step();
  EXPECT_FALSE(ringAtChooseFolder());
  EXPECT_EQ(engine.frame().rgba(), untouched);

  // The focus was kept while hidden: two Tabs on is the primary button ("Choose what to
  // build", the third region); Enter.
  for (int i = 0; i < 2; ++i) engine.key(Nav::next);
  f.step();
  engine.key(Nav::press);
  f.step();
  ASSERT_EQ(app.scr, scChoose);
  // The focus stays where the primary button was, which is no region here: Tab starts over
  // at the first tile. Space ticks it; Escape goes back.
  engine.key(Nav::next);
  f.step();
  engine.key(Nav::press);
  f.step();
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(engine.frame().pixel(32, 200), accent);  // the ring left of the first tile
  engine.key(Nav::back);
  f.step();
  EXPECT_EQ(app.scr, scStart);
  engine.key(Nav::back);  // the start screen has no Back: nothing happens
  f.step();
  EXPECT_EQ(app.scr, scStart);
}

TEST(Focus, PagesScrollTheTranscriptWithinItsLines) {
  AppFixture f;
  App& app = f.app();
  {
    std::lock_guard lock(app.mu);
    app.scr = scWork;
    app.details = true;
    app.lines.clear();
    for (int i = 1; i <= 40; ++i) app.lines.push_back("line " + std::to_string(i));
  }
  auto shown = [&] {
    f.step();
    return app.view.recent.front() + " .. " + app.view.recent.back();
  };
  struct Case {
    Nav key;
    const char* want;
  } cases[] = {
      {Nav::pageDown, "line 27 .. line 40"},  // already at the newest
      {Nav::pageUp, "line 14 .. line 27"},
      {Nav::pageUp, "line 1 .. line 14"},
      {Nav::pageUp, "line 1 .. line 14"},     // not past the first
      {Nav::pageDown, "line 14 .. line 27"},
      {Nav::pageDown, "line 27 .. line 40"},
  };
  EXPECT_EQ(shown(), "line 27 .. line 40");
  for (const Case& c : cases) {
    f.engine().key(c.key);
    EXPECT_EQ(shown(), c.want);
  }
  f.engine().key(Nav::pageUp);
  shown();
  app.show(scDone);  // another screen forgets the scroll
  f.step();
  app.show(scWork);
  EXPECT_EQ(shown(), "line 27 .. line 40");

  // The failure screen's tail of non-blank lines pages the same way, 11 lines at a time.
  {
    std::lock_guard lock(app.mu);
    app.lines.insert(app.lines.begin() + 20, {"", "  "});  // blank lines count for nothing
  }
  app.show(scFail);
  auto tail = [&] {
    f.step();
    return app.view.tail.front() + " .. " + app.view.tail.back();
  };
  EXPECT_EQ(tail(), "line 29 .. line 40");
  for (const char* want : {"line 18 .. line 29", "line 7 .. line 18", "line 1 .. line 12", "line 1 .. line 12"}) {
    f.engine().key(Nav::pageUp);
    EXPECT_EQ(tail(), want);
  }
  f.engine().key(Nav::pageDown);
  EXPECT_EQ(tail(), "line 12 .. line 23");  // from the top, 11 lines on: paging up past it cost nothing
}

}  // namespace
}  // namespace tamsel
