// The real-window fixture on weston (wayland_window.h).
#include "support/wayland_window.h"

#include <cmath>
#include <filesystem>

#include "support/process.h"

namespace tamsel::testing {

WaylandWindowTest::WaylandWindowTest(WindowProject project, WestonOptions o) : WindowTest(std::move(project)), options(o) {
  screenSize = screenFor(options);
}

void WaylandWindowTest::SetUp() {
  auto program = onPath("weston");
  if (!program)
    GTEST_SKIP() << "weston is not on PATH: the Wayland tests need weston 10 with its X11 back end "
                 << "(scripts/install-deps.sh installs the package weston)";
  WindowTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  weston = std::make_unique<Weston>(*program, x.get(), dir / "runtime", artifacts + "/weston.log", options);
  ASSERT_TRUE(weston->ok()) << "weston did not start; its output is in " << artifacts << "/weston.log";
}

void WaylandWindowTest::TearDown() {
  WindowTest::TearDown();
  weston.reset();
}

EnvChanges WaylandWindowTest::desktopEnv() const {
  if (onX11) return WindowTest::desktopEnv();
  EnvChanges env = weston->clientEnv();
  env["GDK_SCALE"] = std::nullopt;
  env["SDL_VIDEODRIVER"] = std::nullopt;  // Tamsel's own choice
  return env;
}

// Shown, with the pointer beside it: weston draws its pointer into the picture, a frame after
// the pointer moved, so two pictures a moment apart are alike once it is gone.
bool WaylandWindowTest::windowShown() {
  if (onX11) return WindowTest::windowShown();
  if (onXWayland()) return true;
  if (picture().empty()) return false;
  auto [x, y] = restingPlace();
  run({xdotool, "mousemove", "--window", std::to_string(weston->output()), std::to_string(x), std::to_string(y)});
  Shot before = picture();
  return eventually([&] {
    Shot now = picture();
    bool still = !now.empty() && now.px == before.px;
    before = std::move(now);
    return still;
  });
}

// Found afresh on every picture: weston places a window where it likes.
Shot WaylandWindowTest::picture() {
  if (onX11) return WindowTest::picture();
  Shot output = weston->picture();
  auto at = findWindow(output);
  if (!at) return Shot{};
  left = at->first, top = at->second;
  return cropWindow(output, left, top);
}

bool WaylandWindowTest::onXWayland() {
  if (!weston->xwayland()) return false;
  Finished found = runProgram({xdotool, "search", "--name", "^" + project.title}, {{"DISPLAY", *weston->xwayland()}});
  return found.status == 0 && !found.out.empty();
}

XWindow WaylandWindowTest::inputWindow() const { return onX11 ? win : weston->output(); }

std::pair<long, long> WaylandWindowTest::onInputWindow(double lx, double ly) const {
  if (onX11) return WindowTest::onInputWindow(lx, ly);
  const int k = options.scale;
  return {left + std::lround(lx * k), top + std::lround(ly * k)};
}

// Beside the window, on the side with more room, where weston draws its pointer on the desktop
// and not on the window.
std::pair<long, long> WaylandWindowTest::restingPlace() const {
  if (onX11) return WindowTest::restingPlace();
  const int k = options.scale, width = 900 * k, outputWidth = options.width * k;
  const long x = left > outputWidth - (left + width) ? left / 2 : left + width + (outputWidth - left - width) / 2;
  return {x, top + 290L * k};
}

// Typed into the output window, which has the X server's focus since weston started: moving
// the focus there again makes weston let go of its clients' keyboard now and then.
void WaylandWindowTest::keys(const std::vector<std::string>& names) {
  if (onX11) return WindowTest::keys(names);
  std::vector<std::string> argv{xdotool, "key", "--delay", "60"};
  argv.insert(argv.end(), names.begin(), names.end());
  run(argv);
}

// libdecor's close button: the last one of the title bar, above the window's top right corner.
void WaylandWindowTest::closeWindow() {
  if (onX11) return WindowTest::closeWindow();
  click(884, -12);
}

Shot WaylandWindowTest::x11Picture(int k, const std::function<bool(const Shot&)>& ready, const std::string& exe) {
  onX11 = true;
  Shot seen;
  launch({{"GDK_SCALE", std::to_string(k)}}, exe);
  if (!HasFatalFailure()) {
    pointAt(450, 40);
    if (screen("the same on X11", [&](const Shot& s) { return s.k == k && ready(s); })) seen = last;
    closeWindow();
    EXPECT_EQ(app->wait(kWait), std::optional<int>(0)) << "Tamsel on X11 did not end when asked to";
  }
  app.reset();
  last = Shot{};
  onX11 = false;
  return seen;
}

}  // namespace tamsel::testing
