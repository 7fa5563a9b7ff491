// The fixture of whole-program tests in a real window: one private X server, one loopback
// stand-in for the code-hosting service and one Tamsel per test, driven by xdotool as a user
// would, and read from screenshots, files, stand-in programs and /proc. Screenshots and logs
// of a failed test stay in <artifacts>/<suite>.<test> (of every test when TAMSEL_E2E_KEEP is
// set). Tamsel's window is an X11 window here; the desktop's part (where the window is, how
// it is seen, clicked and closed) is virtual, for other desktops on the same X server
// (support/wayland_window.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/http_server.h"
#include "support/shot.h"
#include "support/support.h"
#include "support/window_probes.h"
#include "support/xvfb.h"

namespace tamsel::testing {

// A file of a test project's archive besides its setup.
struct ProjectFile {
  std::string path;  // below the archive's top folder
  std::string content;
  bool executable = false;
};

// The project a test's Tamsel serves, and where that test keeps what it saw.
struct WindowProject {
  std::string exe;        // the Tamsel to start
  std::string title;      // the start of its window's title
  std::string repo;       // owner/name, as in its embedded manifest
  std::string commit;     // the revision its build downloads
  std::string setup;      // the setup script, shipped in the project's archive as setup.sh
  std::string artifacts;  // the folder for a failed test's screenshots and logs
  std::vector<ProjectFile> files = {};  // the rest of the project, beside setup.sh
};

// The project's archive as the service serves it: setup.sh, a README and the project's other
// files below the top folder "<name>-<commit>/"; a blob makes it as large as a download that
// takes its time.
std::string projectArchive(const WindowProject& p, const std::string& scratch, const std::string& setup,
                           const std::string& blob = "");

class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(WindowProject project);

  void SetUp() override;
  void TearDown() override;

  // A state file as an earlier build would have left it: both folders chosen.
  void chosenBefore() const;
  // Starts Tamsel (the project's, or exe) and waits for its window; extra adds to or overrides
  // its environment.
  void launch(const EnvChanges& extra = {}, const std::string& exe = "");
  // Starts a Tamsel (the project's, or exe) with these arguments, its output in the artefacts'
  // file out, without waiting for anything.
  std::unique_ptr<Child> start(const EnvChanges& extra = {}, const std::vector<std::string>& args = {},
                               const std::string& out = "tamsel.out", const std::string& exe = "") const;
  // Waits for the X11 window of the Tamsel c started.
  ::testing::AssertionResult windowOf(Child& c, XWindow& w);
  // Runs a short helper program to its end and returns its output.
  std::string run(const std::vector<std::string>& argv);
  // A left click at a position in logical units; the pointer then rests where nothing reacts
  // to it, so no button shows its hover colour in the next screenshots.
  void click(double lx, double ly);
  void click(const double (&at)[2]) { click(at[0], at[1]); }
  // Moves the pointer over a position of the window, in logical units.
  void pointAt(double lx, double ly);
  // Keys typed into the window (xdotool's names: Tab, shift+Tab, Return, space, Escape, ...).
  virtual void keys(const std::vector<std::string>& names);
  // What the desktop does when the user closes the window: here, what a window manager sends.
  virtual void closeWindow();

  // The desktop's part. The environment that puts Tamsel on it.
  virtual EnvChanges desktopEnv() const;
  // Whether Tamsel's window shows (and win, or whatever the desktop keeps, is set).
  virtual bool windowShown();
  // Whether the Tamsel c started has an X11 window that shows, now (w is set).
  bool windowOfNow(Child& c, XWindow& w);
  // The window's pixels, 900 logical units wide; empty while it is not shown.
  virtual Shot picture();
  // The X11 window that input goes to, and where a logical position of Tamsel's window is on it.
  virtual XWindow inputWindow() const { return win; }
  virtual std::pair<long, long> onInputWindow(double lx, double ly) const;
  // Where the pointer rests between clicks.
  virtual std::pair<long, long> restingPlace() const { return onInputWindow(450, 40); }

  // A whole build with the keyboard only, from a start screen with the game chosen before.
  void buildWithKeysOnly();

  // Waits for a screenshot that passes check; saves it (or, on time-out, the last one taken)
  // for the artefacts.
  ::testing::AssertionResult screen(const std::string& what, const std::function<bool(const Shot&)>& check);
  // The screen passes check on every screenshot for a while (for what must not change).
  ::testing::AssertionResult stays(const std::string& what, const std::function<bool(const Shot&)>& check,
                                   std::chrono::milliseconds span);
  ::testing::AssertionResult until(const std::string& what, const std::function<bool()>& ready,
                                   const std::function<std::string()>& detail = {});

  // The stand-ins' records: each call as its tab-separated arguments.
  std::vector<std::vector<std::string>> calls(const std::string& program) const;
  void answerDialog(const std::string& folder) const { dir.write("control/zenity.answer", folder + "\n"); }
  void setMode(const std::string& mode) const { dir.write("control/mode", mode + "\n"); }
  void touch(const std::string& name) const { dir.write("control/" + name, ""); }
  bool exists(const std::string& name) const;
  std::string launcherLog() const { return slurp(config + "/tamsel/launcher.log"); }

  // Processes of the setup still alive: the setup itself and whatever it started, found by
  // its recorded pid and by the marks its processes carry in their command line or environment.
  std::vector<pid_t> setupLeft() const;
  std::string describe(const std::vector<pid_t>& pids) const;

  const WindowProject project;
  TempDir dir;
  const std::string home = dir / "home", config = dir / "config", control = dir / "control";
  const std::string bin = dir / "bin", game = dir / "Demo Quest", notGame = dir / "elsewhere";
  const std::string builds = dir / "builds", repo;
  std::string artifacts;
  std::string xdotool;
  std::unique_ptr<HttpServer> server;
  std::string screenSize = "2048x1280x24";  // of the X server, set before SetUp
  std::unique_ptr<Xvfb> x;
  std::unique_ptr<Child> app;
  XWindow win = 0;
  Shot last;
  int shotNo = 0;

 private:
  void writeStandIns() const;
  ::testing::AssertionResult keep(std::string what, bool ok);
  // Whatever a failed test leaves running of this test's programs goes with it.
  void sweep() const;
};

}  // namespace tamsel::testing
