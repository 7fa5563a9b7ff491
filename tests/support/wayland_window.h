// The real-window fixture on a Wayland desktop: weston (support/weston.h) on the fixture's own
// Xvfb, and Tamsel as its Wayland client, with no X11 display unless XWayland is asked for.
// Tamsel's window is seen on weston's output and reached through it; its title bar is
// libdecor's, and closing it is a click on the title bar's close button. Where XWayland runs
// too, a window Tamsel opens there counts as shown, and onXWayland says which it was. x11Picture takes the
// same Tamsel's picture as a plain X11 window on the same X server, to compare with.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "support/real_window.h"
#include "support/weston.h"

namespace tamsel::testing {

class WaylandWindowTest : public WindowTest {
 protected:
  WaylandWindowTest(WindowProject project, WestonOptions options);

  void SetUp() override;
  void TearDown() override;

  EnvChanges desktopEnv() const override;
  bool windowShown() override;
  Shot picture() override;
  XWindow inputWindow() const override;
  std::pair<long, long> onInputWindow(double lx, double ly) const override;
  std::pair<long, long> restingPlace() const override;
  void keys(const std::vector<std::string>& names) override;
  void closeWindow() override;

  // Whether Tamsel's window is an X11 window on XWayland (when weston runs it).
  bool onXWayland();

  // Tamsel (the project's, or exe) started on the plain X server at this scale (GDK_SCALE), its
  // window's picture once it passes ready, then closed; the pointer rests on its header meanwhile.
  Shot x11Picture(int k, const std::function<bool(const Shot&)>& ready, const std::string& exe = "");

  WestonOptions options;
  std::unique_ptr<Weston> weston;
  int left = 0, top = 0;  // where the window's content is on the output, in pixels
  bool onX11 = false;     // while x11Picture runs: the plain X11 desktop of the base fixture
};

}  // namespace tamsel::testing
