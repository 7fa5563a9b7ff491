// Frames presented in parts reach a real window whole: the work screen moving in a window
// (the sweep, the elapsed line, the step, output in the details box), each frame presented as
// the rectangles it repainted, then a still moment and a picture of the window, which must be
// the last frame drawn whole, pixel for pixel. On X11 (CTest's private Xvfb, at k = 1 and 2)
// and on a Wayland desktop (weston on an Xvfb of the test's own, at scale 1 and 2), where the
// window's few shared-memory buffers each missed some of the frames shown.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "support/sanitizers.h"
#if TAMSEL_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "support/app_fixture.h"
#include "support/shot.h"
#include "support/support.h"
#include "support/weston.h"
#include "support/xvfb.h"
#include "ui/window.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

namespace tamsel {
namespace {

using namespace std::chrono_literals;

// Under AddressSanitizer, what is allocated while one lives is never reported as a leak.
#if TAMSEL_TEST_ASAN
using LeakCheckPaused = __lsan::ScopedDisabler;
#else
struct LeakCheckPaused {};
#endif

// The work screen, changing from tick to tick, then still; at the end, check says whether the
// window shows the frame drawn last.
struct Moving : ui::Frames {
  static constexpr int kMoving = 30, kStill = 10;

  App& app;
  AppFrames frames{app};
  std::function<std::string()> check;  // what differs; empty when nothing does
  std::string found = "never checked";
  int ticks = 0, elapsed = 75, line = 0;

  explicit Moving(App& a) : app(a) {}
  std::pair<int, int> Layout(int w, int h) override { return frames.Layout(w, h); }
  void Draw(Canvas& c) override { app.Draw(c); }
  bool Update() override {
    ++ticks;
    if (ticks > kMoving + kStill) {
      found = check();
      return true;
    }
    const bool moving = ticks <= kMoving;
    if (moving) change();
    // The elapsed line reads the clock as it draws: the build started that many seconds and a
    // half ago, so that the frame and the whole drawing it is checked against show one second.
    std::lock_guard lock(app.mu);
    app.start = Clock::now() - std::chrono::seconds(elapsed) - 500ms;
    return false;
  }
  // Every tick the sweep moves (the record's update counts the frame); now and then more.
  void change() {
    frames.Update();
    std::lock_guard lock(app.mu);
    if (ticks == 1) app.scr = scWork, app.step = 2, app.steps = 40, app.stepText = "Compiling part 2";
    if (ticks % 9 == 0) ++elapsed;
    if (ticks % 11 == 0) ++app.step, app.stepText = "Compiling part " + std::to_string(app.step);
    if (ticks == 8) app.details = true;
    if (ticks % 3 == 0)
      for (int i = 0; i < 4; ++i) app.lines.push_back("[" + std::to_string(++line) + "] cc -c part.c -o part.o");
    if (ticks == 25) app.lines.back() += " -Wall";  // the line still being written
  }
  // The frame drawn whole now, as the window's last frame was drawn: the elapsed line shows
  // the same second however long the picture took (a sanitizer build is slow).
  std::unique_ptr<Canvas> whole(int w, int h) {
    {
      std::lock_guard lock(app.mu);
      app.start = Clock::now() - std::chrono::seconds(elapsed) - 500ms;
    }
    auto c = std::make_unique<Canvas>(w, h);
    app.Draw(*c);
    return c;
  }
};

// Where a picture of the window differs from a canvas: nothing, or how much and where.
std::string difference(const testing::Shot& shot, const Canvas& want) {
  if (shot.w != want.width() || shot.h != want.height())
    return "a picture of " + std::to_string(shot.w) + "x" + std::to_string(shot.h) + " for a frame of " +
           std::to_string(want.width()) + "x" + std::to_string(want.height());
  long n = 0;
  int x0 = shot.w, y0 = shot.h, x1 = -1, y1 = -1;
  for (int y = 0; y < shot.h; ++y)
    for (int x = 0; x < shot.w; ++x) {
      const Color c = want.pixel(x, y);
      const uint32_t rgb = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
      if (shot.px[static_cast<size_t>(y) * shot.w + x] == rgb) continue;
      ++n, x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (n == 0) return "";
  return std::to_string(n) + " pixels differ, within " + std::to_string(x0) + "," + std::to_string(y0) + " to " +
         std::to_string(x1) + "," + std::to_string(y1);
}

SDL_Window* theWindow() {
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 64 && !window; ++id) window = SDL_GetWindowFromID(id);
  return window;
}

// Runs the moving work screen in a window opened with the environment as it is now.
std::string runMoving(testing::AppFixture& f, const std::function<std::string(Moving&)>& check) {
  App& app = f.app();
  auto made = ui::openWindow();
  if (!made.ok()) return "no window: " + made.error().message();
  std::unique_ptr<ui::Engine> engine = std::move(*made);
  app.engine = engine.get();
  engine->setSize(LW, LH);
  engine->setTicksPerSecond(30);
  Moving moving(app);
  moving.check = [&] { return check(moving); };
  Status ran = engine->run(moving);
  app.engine = &f.engine();
  if (!ran.ok()) return "the loop failed: " + ran.error().message();
  return moving.found;
}

TEST(PartialPresent, TheX11WindowShowsTheWholeFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CTest runs this under a private Xvfb)";
  for (int k : {1, 2}) {
    testing::AppFixture f(false, k);
    testing::EnvGuard env({{"GDK_SCALE", std::to_string(k)}, {"WAYLAND_DISPLAY", std::nullopt},
                           {"SDL_VIDEODRIVER", "x11"}});
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // The pointer away from the window, so that no button lights up under it.
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 0, 0);
    XSync(x, False);
    std::string found = runMoving(f, [&](Moving& m) -> std::string {
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (!SDL_GetWindowWMInfo(theWindow(), &info) || info.subsystem != SDL_SYSWM_X11) return "not an X11 window";
      testing::Shot shot = testing::grab(x, info.info.x11.window);
      return difference(shot, *m.whole(shot.w, shot.h));
    });
    XCloseDisplay(x);
    EXPECT_EQ(found, "") << "k = " << k;
  }
}

TEST(PartialPresent, TheWaylandWindowShowsTheWholeFrame) {
  // The window opens in this process: libdecor's plugin (and the fontconfig and pango it brings)
  // keep what they allocate for the process's life and are unloaded before the leak check, so
  // their blocks have no library left to name in a suppression.
  [[maybe_unused]] LeakCheckPaused paused;
  auto xvfb = testing::onPath("Xvfb");
  auto weston = testing::onPath("weston");
  if (!xvfb || !weston) GTEST_SKIP() << "Xvfb and weston are needed (scripts/install-deps.sh installs them)";
  for (int k : {1, 2}) {
    testing::AppFixture f(false, k);
    testing::WestonOptions options;
    options.scale = k;
    testing::Xvfb server(*xvfb, f.dir / "xvfb.log", testing::screenFor(options));
    ASSERT_NE(server.x(), nullptr) << "Xvfb did not start";
    testing::Weston desktop(*weston, &server, f.dir / "runtime", f.dir / "weston.log", options);
    ASSERT_TRUE(desktop.ok()) << "weston did not start; its log: " << testing::slurp(f.dir / "weston.log");
    testing::EnvGuard env(desktop.clientEnv());
    std::string found = runMoving(f, [&](Moving& m) -> std::string {
      // weston draws its pointer into the picture: it rests on the desktop beside the window.
      auto placed = testing::findWindow(desktop.picture());
      if (!placed) return "the window is not on weston's output";
      const int left = placed->first, right = left + 900 * k, outputWidth = options.width * k;
      const int restX = left > outputWidth - right ? left / 2 : (right + outputWidth) / 2;
      XWarpPointer(server.x(), 0, desktop.output(), 0, 0, 0, 0, restX, placed->second + 290 * k);
      XSync(server.x(), False);
      // weston shows the last commit and the pointer's move at a repaint of its own: looked at
      // until they are there (a frame the window never got right stays wrong, as nothing is
      // committed while the screen is still).
      std::string differs;
      for (int i = 0; i < 60; ++i) {
        if (i > 0) SDL_Delay(50);
        testing::Shot now = desktop.picture();
        auto at = testing::findWindow(now);
        if (!at) {
          differs = "the window is not on weston's output";
          continue;
        }
        testing::Shot window = testing::cropWindow(now, at->first, at->second);
        differs = difference(window, *m.whole(window.w, window.h));
        if (differs.empty()) break;
      }
      return differs;
    });
    EXPECT_EQ(found, "") << "scale " << k;
  }
}

}  // namespace
}  // namespace tamsel
