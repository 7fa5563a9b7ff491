// Tamsel on a Wayland desktop with no X11 (weston with its X11 back end, at scale 1 and 2): its
// start screen is the X11 picture at the same scale, pixel for pixel; clicks and keys reach it,
// a whole build runs with the keyboard only, and it ends with status 0 when its title bar's
// close button is pressed. Where XWayland is offered too, which of the two it takes; and
// without a seat, a message instead of a crash (the fixture: support/wayland_window.h).
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/wayland_window.h"
#include "trial_project.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the fixture's helpers, probes and button positions

// Where two pictures of the window differ: nothing, or how many pixels and the box around them.
std::string difference(const Shot& a, const Shot& b) {
  if (a.w != b.w || a.h != b.h) return "sizes differ";
  long n = 0;
  int x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      size_t i = static_cast<size_t>(y) * a.w + x;
      if (a.px[i] == b.px[i]) continue;
      ++n;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (n == 0) return "";
  return std::to_string(n) + " pixels differ, within (" + std::to_string(x0) + ", " + std::to_string(y0) + ") to (" +
         std::to_string(x1) + ", " + std::to_string(y1) + ")";
}

bool startReady(const Shot& s) { return onStart(s) && gameFound(s) && buildEnabled(s); }

class WaylandWindow : public WaylandWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  WaylandWindow() : WaylandWindowTest(trialProject(), {.scale = GetParam(), .debug = true}) {}
};

std::string scaleName(const ::testing::TestParamInfo<int>& p) { return "k" + std::to_string(p.param); }
INSTANTIATE_TEST_SUITE_P(Scale, WaylandWindow, ::testing::Values(1, 2), scaleName);

// The picture at every whole scale weston offers: 1 and 2, and 3 (2700 x 1740), as the
// output's scale is what decides, not a number of Tamsel's.
class WaylandStart : public WaylandWindow {};
INSTANTIATE_TEST_SUITE_P(Scale, WaylandStart, ::testing::Values(1, 2, 3), scaleName);

TEST_P(WaylandStart, TheStartScreenIsTheX11PictureAndAClickReachesIt) {
  const int k = GetParam();
  chosenBefore();
  Shot x11 = x11Picture(k, startReady);
  ASSERT_FALSE(x11.empty());
  ASSERT_EQ(x11.w, 900 * k);

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start on Wayland", [&](const Shot& s) { return s.w == x11.w && startReady(s); }));
  Shot wayland = last;
  EXPECT_EQ(difference(wayland, x11), "") << "the Wayland window against the X11 one at k = " << k;
  if (HasFailure()) x11.save(artifacts + "/x11.png");
  // Nothing of X11 in this session: no display to fall back on, no word in the launcher log.
  EXPECT_EQ(launcherLog().find("window:"), std::string::npos) << launcherLog();

  // weston's own screenshot: the whole output in pixels, the window in it as seen above.
  Shot whole = weston->screenshot(dir / "screenshooter");
  ASSERT_FALSE(whole.empty()) << slurp(dir / "screenshooter/shooter.out");
  EXPECT_EQ(whole.w, 1000 * k);
  EXPECT_EQ(whole.h, 700 * k);
  EXPECT_EQ(difference(cropWindow(whole, left, top), wayland), "");

  // A click on a button: the folder dialog asks, and its answer is refused in the status line.
  answerDialog(notGame);
  click(kChooseGame);
  ASSERT_TRUE(until("the game-folder dialog", [&] { return calls("zenity").size() == 1; }));
  ASSERT_TRUE(screen("a folder without the game refused", [](const Shot& s) { return onStart(s) && statusShown(s); }));

  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

TEST_P(WaylandWindow, AWholeBuildWithTheKeyboardOnlyThenItsFolderOpens) {
  chosenBefore();
  setMode("ok");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(buildWithKeysOnly());
  click(kOpenFolder);
  ASSERT_TRUE(until("the build folder to be opened", [&] { return calls("xdg-open").size() == 1; }));
  EXPECT_THAT(calls("xdg-open")[0], ::testing::ElementsAre(repo));
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// A desktop that offers XWayland beside Wayland: Wayland where the window gets a title bar
// there, XWayland where it would not, and the user's SDL_VIDEODRIVER above both.
class WaylandAndXWayland : public WaylandWindowTest {
 protected:
  WaylandAndXWayland() : WaylandWindowTest(trialProject(), {.scale = 2, .xwayland = true}) {}
};

TEST_F(WaylandAndXWayland, TheWindowSystemFollowsTheTitleBar) {
  const std::string noPlugins = dir / "no-plugins";
  fs::create_directories(noPlugins);
  struct Case {
    const char* what;
    EnvChanges env;
    bool onXWayland;
    const char* logged;  // the launcher log's line about it, if any
  } cases[] = {
      {"a libdecor plugin", {}, false, nullptr},
      {"no libdecor plugin", {{"LIBDECOR_PLUGIN_DIR", noPlugins}}, true, "opened through XWayland instead"},
      {"the user's SDL_VIDEODRIVER=x11", {{"SDL_VIDEODRIVER", "x11"}}, true, nullptr},
      {"the user's SDL_VIDEODRIVER=wayland", {{"SDL_VIDEODRIVER", "wayland"}, {"LIBDECOR_PLUGIN_DIR", noPlugins}},
       false, nullptr},
  };
  chosenBefore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(config + "/tamsel/launcher.log");
    ASSERT_NO_FATAL_FAILURE(launch(c.env));
    EXPECT_EQ(onXWayland(), c.onXWayland);
    // On Wayland drawn at the output's scale; on XWayland at 1, and weston enlarges it.
    if (!c.onXWayland) {
      EXPECT_TRUE(screen(std::string("start with ") + c.what, startReady));
    }
    std::string log = launcherLog();
    if (c.logged)
      EXPECT_THAT(log, ::testing::HasSubstr(c.logged));
    else
      EXPECT_EQ(log.find("window:"), std::string::npos) << log;
    app->signal(SIGTERM);  // what the session does when it ends
    EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
    app.reset();
  }
}

// The portable bundle's program (make test-portable names it in TAMSEL_PORTABLE_EXE) on the same
// Wayland desktop: its own SDL, loading this system's Wayland and libdecor libraries, shows the
// start screen the normal build shows on X11 at the same scale, and ends with status 0 when
// closed by its title bar.
std::string portableExe() {
  const char* exe = std::getenv("TAMSEL_PORTABLE_EXE");
  return exe ? exe : "";
}

class WaylandPortable : public WaylandWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  WaylandPortable()
      : WaylandWindowTest({portableExe(), "Tidewater Skies", "Mossgrove/tidewater", kCommit,
                           std::string(E2E_TESTDATA) + "/setup.sh", E2E_ARTIFACTS},
                          {.scale = GetParam()}) {}
  void SetUp() override {
    if (portableExe().empty())
      GTEST_SKIP() << "TAMSEL_PORTABLE_EXE names no portable bundle's program (make test-portable sets it)";
    WaylandWindowTest::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Scale, WaylandPortable, ::testing::Values(1, 2), scaleName);

TEST_P(WaylandPortable, ShowsTheStartScreenTheNormalBuildShowsOnX11) {
  auto ready = [](const Shot& s) { return onStart(s) && gameMissing(s); };
  Shot x11 = x11Picture(GetParam(), ready, TAMSEL_EXE);
  ASSERT_FALSE(x11.empty());
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("the bundle's start on Wayland", [&](const Shot& s) { return s.w == x11.w && ready(s); }));
  EXPECT_EQ(difference(last, x11), "") << "the bundle on Wayland against build/tamsel on X11";
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// weston's headless back end offers no seat, and SDL 2.26 crashes without one: Tamsel says why
// it cannot open its window and ends with status 1 instead.
TEST(WaylandWithoutASeat, EndsWithAMessageInsteadOfACrash) {
  auto program = onPath("weston");
  if (!program) GTEST_SKIP() << "weston is not on PATH (scripts/install-deps.sh installs the package weston)";
  TempDir dir;
  Weston weston(*program, nullptr, dir / "runtime", dir / "weston.log", {.headless = true});
  ASSERT_TRUE(weston.ok()) << slurp(dir / "weston.log");
  EnvChanges env = weston.clientEnv();
  for (const auto& [key, value] : EnvChanges{{"XDG_CONFIG_HOME", dir / "config"}, {"HOME", dir.path()},
                                             {"SDL_VIDEODRIVER", std::nullopt}, {"TAMSEL_WEB_BASE", "http://127.0.0.1:9"},
                                             {"TAMSEL_API_BASE", "http://127.0.0.1:9"},
                                             {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}})
    env[key] = value;
  for (const char* driver : {"", "wayland"}) {  // Tamsel's choice, and the user's
    SCOPED_TRACE(driver);
    env["SDL_VIDEODRIVER"] = *driver ? std::optional<std::string>(driver) : std::nullopt;
    Finished f = runProgram({TAMSEL_WINDOW_EXE}, env, 30);
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_THAT(f.err, ::testing::HasSubstr("opening the window: the Wayland compositor offers no seat"));
  }
}

}  // namespace
}  // namespace tamsel
