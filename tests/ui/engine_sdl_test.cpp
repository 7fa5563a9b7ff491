// The window engine: failing without a display, the order of its callbacks, the tick rate's
// upper bound, the close request and clicks taken from SDL's events. The tests that need a
// window skip without a display; CTest gives them a private Xvfb (tests/support/with-display.sh).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/support.h"
#include "ui/window.h"

// Last: Xlib's macros (None, Bool, Status, CursorShape...) would clash with the names above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None
#undef CursorShape

namespace tamsel::ui {
namespace {

bool haveDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

TEST(SdlEngine, FailsWithAnErrorWithoutADisplay) {
  testing::EnvGuard env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}});
  auto engine = openWindow();
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().message().rfind("opening the window: ", 0), 0u) << engine.error().message();
  EXPECT_GT(engine.error().message().size(), std::string("opening the window: ").size());
}

// A game that records what the engine asks of it and runs a script on each update.
struct Recorder : Frames {
  Engine* engine = nullptr;
  std::vector<char> calls;  // 'L'ayout, 'U'pdate, 'D'raw
  std::pair<int, int> laidOut{0, 0};
  std::vector<std::pair<int, int>> drawnSizes;
  std::function<bool(int)> onUpdate;  // gets the update's number (1, 2, ...); true ends
  int updates = 0;

  std::pair<int, int> Layout(int ow, int oh) override {
    calls.push_back('L');
    double k = engine->deviceScale();
    laidOut = {static_cast<int>(ow * k), static_cast<int>(oh * k)};
    return laidOut;
  }
  bool Update() override {
    calls.push_back('U');
    return onUpdate(++updates);
  }
  void Draw(Canvas& screen) override {
    calls.push_back('D');
    drawnSizes.emplace_back(screen.width(), screen.height());
    screen.fill(Color{16, 19, 26, 255});
  }
};

class SdlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    auto made = openWindow();
    ASSERT_TRUE(made.ok()) << made.error().message();
    engine = std::move(*made);
    engine->setTitle("Tamsel test — ünïcödé");
    engine->setSize(900, 580);
    engine->setTicksPerSecond(30);
    game.engine = engine.get();
  }
  static void push(const SDL_Event& ev) {
    SDL_Event copy = ev;
    SDL_PushEvent(&copy);
  }
  static SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = which;
    ev.button.x = x, ev.button.y = y;
    return ev;
  }

  std::unique_ptr<Engine> engine;
  Recorder game;
};

TEST_F(SdlWindow, LaysOutFirstDrawsAtDeviceSizeAndTicksNoFasterThan30) {
  game.onUpdate = [](int n) { return n == 16; };
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine->run(game).ok());
  auto elapsed = std::chrono::steady_clock::now() - t0;

  ASSERT_FALSE(game.calls.empty());
  EXPECT_EQ(game.calls.front(), 'L');  // the scale is known before the first update
  EXPECT_EQ(game.updates, 16);
  // Every draw follows a layout made since the previous draw.
  bool laid = false;
  for (char c : game.calls) {
    if (c == 'L') laid = true;
    if (c == 'D') {
      EXPECT_TRUE(laid);
      laid = false;
    }
  }
  ASSERT_FALSE(game.drawnSizes.empty());
  for (auto size : game.drawnSizes) EXPECT_EQ(size, game.laidOut);
  // 16 updates are 15 periods apart at least: the loop never runs ahead of 30 a second.
  EXPECT_GE(elapsed, std::chrono::milliseconds(15 * 1000 / 30 - 5));
}

TEST_F(SdlWindow, CloseIsOnlyARequest) {
  int closedAt = 0;
  game.onUpdate = [&](int n) {
    if (n == 2) push(SDL_Event{SDL_QUIT});
    if (engine->closeRequested() && !closedAt) closedAt = n;
    return closedAt && n == closedAt + 2;  // the loop goes on until the game ends it
  };
  ASSERT_TRUE(engine->run(game).ok());
  EXPECT_EQ(closedAt, 3);
  EXPECT_EQ(game.updates, 5);
}

TEST_F(SdlWindow, ClicksComeFromEventsAndCountOnce) {
  std::vector<std::optional<PixelPoint>> seen;
  PixelPoint cursorAt4{};
  game.onUpdate = [&](int n) {
    seen.push_back(engine->leftPress());
    if (n == 2) {
      // A quick tap: down and up before the next tick, then a second tap and a right click.
      push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40, 30));
      push(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 41, 31));
      push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 70, 60));
      push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 90, 80));
    }
    if (n == 4) {
      SDL_Event motion{};
      motion.type = SDL_MOUSEMOTION;
      motion.motion.x = 123, motion.motion.y = 45;
      push(motion);
      push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 123, 45));  // right button: no click
    }
    if (n == 5) cursorAt4 = engine->cursor();
    engine->setCursor(n % 2 ? CursorShape::hand : CursorShape::arrow);
    return n == 6;
  };
  ASSERT_TRUE(engine->run(game).ok());
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_FALSE(seen[0] || seen[1]);
  ASSERT_TRUE(seen[2].has_value());  // the tick after the tap, at the down position
  EXPECT_EQ(seen[2]->x, 40);
  EXPECT_EQ(seen[2]->y, 30);
  EXPECT_FALSE(seen[3]);  // nothing repeats, the second tap of the same interval is dropped
  EXPECT_FALSE(seen[4]);
  EXPECT_FALSE(seen[5]);
  EXPECT_EQ(cursorAt4.x, 123);
  EXPECT_EQ(cursorAt4.y, 45);
}

// What the window's own X connection read while it waited for a reply (a round trip during a
// tick) is taken at the next tick: it sits in the connection's queue, not on the socket that
// the wait between ticks watches.
TEST_F(SdlWindow, InputReadDuringARoundTripIsTakenAtTheNextTick) {
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X11 window";
  Display* own = info.info.x11.display;
  ::Window xw = info.info.x11.window;
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);

  int sentAt = 0, seenAt = 0;
  game.onUpdate = [&](int n) {
    if (engine->closeRequested() && !seenAt) seenAt = n;
    if (n == 3) {
      // Another client asks the window to close, as a window manager does ...
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = xw;
      ev.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
      XSendEvent(other, xw, False, NoEventMask, &ev);
      XSync(other, False);
      // ... and the window's connection reads that request while it awaits a reply.
      XSync(own, False);
      sentAt = n;
    }
    return seenAt || n == 40;
  };
  ASSERT_TRUE(engine->run(game).ok());
  XCloseDisplay(other);
  EXPECT_EQ(seenAt, sentAt + 1);
}

}  // namespace
}  // namespace tamsel::ui
