// The window system going away under a running Tamsel: the X server ended (a session that
// ends) and the Wayland compositor killed (a crash). Idle or mid-build, Tamsel ends within
// seconds with status 1 and the launcher log says why; a build running then stops as the
// window's close stops it: its setup's processes end, no failure is recorded, and the build
// folder's lock is free again.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/wayland_window.h"
#include "trial_project.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the fixture's helpers, probes and button positions

// The same two stories on either desktop; killDisplay is the desktop's end.
template <class Desktop>
class DisplayGone : public Desktop {
 protected:
  template <class... Args>
  explicit DisplayGone(Args&&... args) : Desktop(std::forward<Args>(args)...) {}

  virtual void killDisplay() = 0;
  // What the launcher log says of the connection that broke.
  virtual std::string expectedWhy() const = 0;

  // Ended with status 1 soon after the display went, and the record says why.
  void expectEndedForIt() {
    auto status = this->app->wait(std::chrono::seconds(5));
    ASSERT_EQ(status, std::optional<int>(1)) << "Tamsel went on without its display (or ended otherwise)\n"
                                             << this->launcherLog();
    const std::string log = this->launcherLog();
    EXPECT_NE(log.find("display connection lost: " + expectedWhy()), std::string::npos) << log;
    EXPECT_EQ(log.find("stopped:"), std::string::npos) << "a loss of the display is no fault of Tamsel's\n" << log;
    EXPECT_NE(slurp(this->artifacts + "/tamsel.out").find("display connection lost: "), std::string::npos);
  }

  void whileIdle() {
    this->chosenBefore();
    ASSERT_NO_FATAL_FAILURE(this->launch());
    ASSERT_TRUE(this->screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
    killDisplay();
    expectEndedForIt();
  }

  void midBuild() {
    this->chosenBefore();
    this->setMode("hang");
    ASSERT_NO_FATAL_FAILURE(this->launch());
    ASSERT_TRUE(this->screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
    this->click(kPrimary[0], kPrimary[1]);
    ASSERT_TRUE(this->until("the setup and its children",
                            [&] { return this->exists("hanging") && this->setupLeft().size() >= 3; }));
    killDisplay();
    expectEndedForIt();
    EXPECT_TRUE(this->until("every process of the setup to end", [&] { return this->setupLeft().empty(); },
                            [&] { return this->describe(this->setupLeft()); }));
    // Stopped as a closed window stops it: no outcome recorded, nowhere.
    EXPECT_EQ(this->launcherLog().find("setup exit"), std::string::npos) << this->launcherLog();
    for (const auto& e : fs::directory_iterator(this->builds + "/logs")) {
      if (e.path().extension() != ".log") continue;
      const std::string log = slurp(e.path());
      EXPECT_EQ(log.find("== exit code"), std::string::npos) << e.path() << ":\n" << log;
    }
    // The build folder is free for the next window.
    const std::string lock = this->builds + "/logs/e2edemo.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << lock;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
    ::close(fd);
  }
};

// The X server ends, as it does when the session does: every client's connection closes.
class X11Gone : public DisplayGone<WindowTest> {
 protected:
  X11Gone() : DisplayGone(trialProject()) {}
  void killDisplay() override { x.reset(); }
  std::string expectedWhy() const override { return "X connection to "; }
};

TEST_F(X11Gone, TamselEndsWhenIdle) { whileIdle(); }
TEST_F(X11Gone, TamselEndsAndStopsItsBuild) { midBuild(); }

// The compositor killed, as a crash ends it.
class WaylandGone : public DisplayGone<WaylandWindowTest> {
 protected:
  WaylandGone() : DisplayGone(trialProject(), WestonOptions{.scale = 1}) {}
  void killDisplay() override { weston->kill(); }
  std::string expectedWhy() const override { return "Wayland connection to "; }
};

TEST_F(WaylandGone, TamselEndsWhenIdle) { whileIdle(); }
TEST_F(WaylandGone, TamselEndsAndStopsItsBuild) { midBuild(); }

}  // namespace
}  // namespace tamsel
