// Which window system a Linux desktop's window opens on: the rule as a table, what is asked
// of the system only when the rule needs it, and libdecor's plugin folder as libdecor reads it.
#include <gtest/gtest.h>

#include "support/support.h"
#include "ui/video_driver_linux.h"

namespace tamsel::ui {
namespace {

TEST(DriverChoice, FollowsTheUserThenTheTitleBar) {
  const Compositor full{true, true, true}, bare{true, true, false}, seatless{true, false, true}, gone{};
  struct Case {
    const char* what;
    Session session;
    Compositor compositor;
    bool plugin;
    std::string driver;
    std::string noticeHas;  // empty: no notice
    bool error;
  } cases[] = {
      {"X11 only", {"", false, true}, full, true, "", "", false},
      {"the user's SDL_VIDEODRIVER=x11", {"x11", true, true}, bare, false, "", "", false},
      {"the user's SDL_VIDEODRIVER=wayland", {"wayland", true, true}, bare, false, "", "", false},
      {"the user's SDL_VIDEODRIVER=wayland, no seat", {"wayland", true, true}, seatless, true, "", "", true},
      {"the compositor draws title bars", {"", true, true}, full, false, "wayland", "", false},
      {"libdecor draws them", {"", true, true}, bare, true, "wayland", "", false},
      {"Wayland only, libdecor draws them", {"", true, false}, bare, true, "wayland", "", false},
      {"no title bar, XWayland there", {"", true, true}, bare, false, "x11", "opened through XWayland", false},
      {"no title bar, no XWayland", {"", true, false}, bare, false, "wayland", "no title bar", false},
      {"no seat, XWayland there", {"", true, true}, seatless, true, "x11", "no seat", false},
      {"no seat, no XWayland", {"", true, false}, seatless, true, "", "", true},
      {"no compositor answers", {"", true, true}, gone, true, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0, looked = 0;
    DriverChoice d = chooseDriver(
        c.session, [&] { return ++asked, c.compositor; }, [&] { return ++looked, c.plugin; });
    EXPECT_EQ(d.driver, c.driver);
    if (c.noticeHas.empty())
      EXPECT_EQ(d.notice, "");
    else
      EXPECT_NE(d.notice.find(c.noticeHas), std::string::npos) << d.notice;
    EXPECT_TRUE(d.notice.empty() || d.notice.rfind("window: ", 0) == 0) << d.notice;
    EXPECT_EQ(!d.error.empty(), c.error) << d.error;
    // The compositor only on a Wayland session the user left to Tamsel or sent to Wayland; the
    // plugins only when the user did not choose and the compositor draws no title bars.
    const bool left = c.session.userDriver.empty();
    EXPECT_EQ(asked, (left && c.session.wayland) || c.session.userDriver == "wayland" ? 1 : 0);
    EXPECT_LE(looked, left && asked && !c.compositor.serverDecorations ? 1 : 0);
  }
}

TEST(LibdecorPlugins, AreSharedLibrariesInTheFolderLibdecorReads) {
  testing::TempDir dir;
  testing::EnvGuard env({{"LIBDECOR_PLUGIN_DIR", dir.path()}});
  EXPECT_FALSE(libdecorPluginFound());  // empty
  dir.write("README", "not a plugin");
  dir.write("libdecor-cairo.so.old", "");
  dir.mkdir("folder.so");
  EXPECT_FALSE(libdecorPluginFound());
  dir.write("libdecor-cairo.so", "");
  EXPECT_TRUE(libdecorPluginFound());
  env.set("LIBDECOR_PLUGIN_DIR", dir / "missing");
  EXPECT_FALSE(libdecorPluginFound());
}

TEST(Compositor, NoneAnswersWhereNoneListens) {
  testing::TempDir dir;
  testing::EnvGuard env({{"XDG_RUNTIME_DIR", dir.path()}, {"WAYLAND_DISPLAY", "nobody-here"}});
  EXPECT_FALSE(askCompositor().answered);
}

}  // namespace
}  // namespace tamsel::ui
