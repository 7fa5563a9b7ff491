// Whole builds and the desktop session's services, with stand-ins of logind, the notification
// service and a dock on private buses: sleep is held off from a build's start to its end,
// whatever the way out; the dock follows the bar; an end nobody watched is told.
#include <gtest/gtest.h>

#include <thread>

#include "support/build_fixture.h"
#include "support/bus.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using testing::count;
using testing::DesktopBuses;
using Records = std::vector<std::vector<std::string>>;

// A setup that waits for the test's "go" (so the test sees the build running), then does
// what "mode" says: ok, fail or hang.
std::string controlledSetup(const std::string& control) {
  return "c='" + control + "'\n" + R"sh(while [ ! -e "$c/go" ]; do sleep 0.02; done
rm -f "$c/go"
echo "[1/2] Working"
case "$(cat "$c/mode")" in
ok) echo "[2/2] Finishing"; : > "Demo (recomp).sh"; exit 0 ;;
fail) echo "Setup stopped: the disk is full"; exit 3 ;;
*) sleep 300 ;;
esac
)sh";
}

class SessionServices : public testing::BuildFixture {
 protected:
  void SetUp() override {
    BuildFixture::SetUp();
    buses = std::make_unique<DesktopBuses>(fx.dir / "buses");
    ASSERT_TRUE(buses->up());
    control = fx.dir / "control";
    fx.dir.mkdir("control");
    serveProject(controlledSetup(control));
  }
  void setMode(const std::string& m) { fx.dir.write("control/mode", m + "\n"); }
  void go() { fx.dir.write("control/go", ""); }
  size_t released() { return buses->system.records("released").size(); }
  bool setupWorking() {
    std::lock_guard lock(app().mu);
    return app().step == 1 && app().pid != 0;
  }

  std::unique_ptr<DesktopBuses> buses;
  std::string control;
};

// The inhibitor is taken as the build starts and held while it runs; it goes after a
// success, a failure, a cancel and the window's close alike.
TEST_F(SessionServices, SleepIsHeldOffFromTheStartToTheEndWhateverTheWayOut) {
  const std::vector<std::string> endings = {"success", "failure", "cancel", "close"};
  for (size_t n = 1; n <= endings.size(); ++n) {
    const std::string& how = endings[n - 1];
    SCOPED_TRACE(how);
    setMode(how == "success" ? "ok" : how == "failure" ? "fail" : "hang");
    app().build();
    ASSERT_TRUE(buses->system.waitFor("inhibit", n));
    EXPECT_EQ(buses->system.records("inhibit").back(),
              (std::vector<std::string>{"inhibit", "sleep:idle", "Tamsel", "Building Demo Quest", "block"}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(released(), n - 1) << "let go before the build ended";
    go();
    if (how == "success" || how == "failure") {
      ASSERT_TRUE(waitBuilds(n));
      EXPECT_EQ(app().scr, how == "success" ? scDone : scFail);
    } else {
      ASSERT_TRUE(fx.stepUntil([&] { return setupWorking(); }, 30000));
      EXPECT_EQ(released(), n - 1);
      if (how == "cancel") {
        app().cancel();
      } else {
        fx.engine().requestClose();
        ASSERT_TRUE(fx.engine().tick());
        ASSERT_TRUE(app().settle(15s));
      }
    }
    EXPECT_TRUE(buses->system.waitFor("released", n)) << "still held after the " << how;
  }
  EXPECT_EQ(buses->system.records("inhibit").size(), endings.size());
  EXPECT_EQ(launcherLog().find("sleep could not be held off"), std::string::npos) << launcherLog();
}

// The dock hears the bar's fraction when it changes, for Tamsel's desktop entry, and the
// progress goes at the end.
TEST_F(SessionServices, TheDockFollowsTheBarAndIsClearedAtTheEnd) {
  setMode("ok");
  app().build();
  go();
  ASSERT_TRUE(waitBuilds(1));
  ASSERT_EQ(app().scr, scDone);
  const std::string entry = "application://tamsel.desktop";
  ASSERT_TRUE(buses->session.waitFor("dock", 3));
  std::this_thread::sleep_for(100ms);
  // 2 % at the start and at step 1 of 2 (one signal), half at step 2 of 2, then cleared.
  EXPECT_EQ(buses->session.records("dock"), (Records{{"dock", entry, "progress=0.020", "progress-visible=1"},
                                                     {"dock", entry, "progress=0.500", "progress-visible=1"},
                                                     {"dock", entry, "progress-visible=0"}}));
}

// A build that ends while the window is not focused asks for attention and leaves a
// notification; one the user watched, or cancelled, does neither.
TEST_F(SessionServices, AnEndNobodyWatchedIsTold) {
  struct Case {
    const char* what;
    std::string mode;
    bool focused;
    bool cancel;
    std::vector<std::string> told;  // the notification, when one is due
  };
  const std::vector<Case> cases = {
      {"done, unfocused", "ok", false, false,
       {"notify", "Tamsel", "Demo Quest is ready to play", "Built in " + app().repoDir(), "tamsel"}},
      {"failed, unfocused", "fail", false, false,
       {"notify", "Tamsel", "Demo Quest could not be built", "The disk is full", "tamsel"}},
      {"failed, focused", "fail", true, false, {}},
      {"cancelled, unfocused", "hang", false, true, {}},
  };
  size_t ended = 0, told = 0;
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx.engine().setFocused(c.focused);
    setMode(c.mode);
    app().build();
    go();
    if (c.cancel) {
      ASSERT_TRUE(fx.stepUntil([&] { return setupWorking(); }, 30000));
      app().cancel();
    }
    ASSERT_TRUE(waitBuilds(++ended));
    if (!c.told.empty()) {
      ASSERT_TRUE(buses->session.waitFor("notify", ++told));
      EXPECT_EQ(buses->session.records("notify").back(), c.told);
      ++asked;
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(buses->session.records("notify").size(), told);
    EXPECT_EQ(fx.engine().attentionAsked(), asked);
  }
}

// With no bus at all the build runs as before, and the launcher log says once that sleep
// could not be held off.
TEST_F(SessionServices, WithoutAnyBusTheBuildStillSucceeds) {
  testing::EnvGuard none({{"DBUS_SYSTEM_BUS_ADDRESS", testing::noBus()}, {"DBUS_SESSION_BUS_ADDRESS", testing::noBus()}});
  fx.engine().setFocused(false);
  for (size_t n = 1; n <= 2; ++n) {
    setMode("ok");
    app().build();
    go();
    ASSERT_TRUE(waitBuilds(n));
    EXPECT_EQ(app().scr, scDone);
  }
  EXPECT_EQ(count(launcherLog(), "sleep could not be held off during builds: logind: "), 1u) << launcherLog();
  EXPECT_TRUE(buses->system.records().empty());
  EXPECT_TRUE(buses->session.records().empty());
  EXPECT_EQ(fx.engine().attentionAsked(), 2);  // the window asks all the same
}

}  // namespace
}  // namespace tamsel
