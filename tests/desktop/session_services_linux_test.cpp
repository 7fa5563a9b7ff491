// The desktop session's services over D-Bus, against stand-ins of logind, the screen saver,
// the notification service and a dock on private buses: what each call carries, and that
// every hold is let go.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "desktop/dbus_linux.h"
#include "desktop/session_services.h"
#include "support/bus.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopBuses;
using testing::TempDir;
using Records = std::vector<std::vector<std::string>>;

// The descriptors this process has open: an inhibitor kept open by mistake shows here.
std::set<int> openDescriptors() {
  std::set<int> open;
  for (int fd = 0; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) open.insert(fd);
  return open;
}

TEST(KeepAwake, TakesLogindsSleepInhibitorAndClosesItsDescriptorAtTheEnd) {
  TempDir dir;
  DesktopBuses buses(dir.path());
  ASSERT_TRUE(buses.up());
  std::set<int> before = openDescriptors();
  {
    desktop::KeepAwake awake("Building Demo Quest");
    EXPECT_TRUE(awake.held()) << awake.failure();
    ASSERT_TRUE(buses.system.waitFor("inhibit", 1));
    EXPECT_EQ(buses.system.records("inhibit"),
              (Records{{"inhibit", "sleep:idle", "Tamsel", "Building Demo Quest", "block"}}));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(buses.system.records("released").empty()) << "let go while still held";
  }
  EXPECT_TRUE(buses.system.waitFor("released", 1));
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(buses.session.records("ssinhibit").empty());  // logind was enough
}

// A build's setup starts while sleep is held: a descriptor of the hold that it inherited would
// keep sleep off for as long as anything the setup left behind runs.
TEST(KeepAwake, NothingItKeepsOpenPassesToChildren) {
  TempDir dir;
  DesktopBuses buses(dir.path());
  ASSERT_TRUE(buses.up());
  std::set<int> before = openDescriptors();
  desktop::KeepAwake awake("Building Demo Quest");
  ASSERT_TRUE(awake.held()) << awake.failure();
  std::vector<int> kept;
  for (int fd : openDescriptors())
    if (!before.count(fd)) kept.push_back(fd);
  EXPECT_FALSE(kept.empty());  // logind's inhibitor at least
  for (int fd : kept) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
}

// Without logind (another init system, a container), the desktop's screen saver holds the
// idle suspend off; its cookie is handed back at the end.
TEST(KeepAwake, WithoutLogindTheScreenSaverIsAsked) {
  TempDir dir;
  DesktopBuses buses(dir.path(), /*logind=*/false, /*screenSaver=*/true);
  ASSERT_TRUE(buses.up());
  {
    desktop::KeepAwake awake("Building Demo Quest");
    EXPECT_TRUE(awake.held()) << awake.failure();
    EXPECT_EQ(buses.session.records("ssinhibit"), (Records{{"ssinhibit", "Tamsel", "Building Demo Quest", "1"}}));
  }
  EXPECT_TRUE(buses.session.waitFor("ssuninhibit", 1));
  EXPECT_EQ(buses.session.records("ssuninhibit"), (Records{{"ssuninhibit", "1"}}));

  // The session bus going away under a held inhibit (the desktop's session ended) takes
  // nothing with it: the hold ends quietly, and this process goes on.
  {
    desktop::KeepAwake awake("Building Demo Quest");
    EXPECT_TRUE(awake.held());
    buses.session.stop();
  }
  SUCCEED();
}

TEST(KeepAwake, WithNeitherNothingIsHeldAndTheFailureSaysWhy) {
  struct Case {
    const char* what;
    bool buses;  // buses without either service, or no buses at all
  };
  for (const Case& c : {Case{"empty buses", true}, Case{"no buses", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::unique_ptr<DesktopBuses> buses;
    testing::EnvGuard none;
    if (c.buses) {
      buses = std::make_unique<DesktopBuses>(dir.path(), false, false);
      ASSERT_TRUE(buses->up());
    } else {
      none.set({{"DBUS_SYSTEM_BUS_ADDRESS", testing::noBus()}, {"DBUS_SESSION_BUS_ADDRESS", testing::noBus()}});
    }
    auto t0 = std::chrono::steady_clock::now();
    desktop::KeepAwake awake("Building Demo Quest");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);  // a missing service answers at once
    EXPECT_FALSE(awake.held());
    EXPECT_NE(awake.failure().find("logind: "), std::string::npos) << awake.failure();
    EXPECT_NE(awake.failure().find("; screen saver: "), std::string::npos) << awake.failure();
  }
}

TEST(Notify, ReachesTheNotificationServiceWithTamselsEntryAndMendedText) {
  TempDir dir;
  DesktopBuses buses(dir.path());
  ASSERT_TRUE(buses.up());
  EXPECT_TRUE(desktop::notify("Demo Quest is ready to play", "Built in /home/u/recomp/demo"));
  // Text that is not UTF-8 (a setup's output may be anything) would make libdbus end the
  // process: it is mended instead.
  EXPECT_TRUE(desktop::notify("Demo Quest could not be built", std::string("Disk \xff full")));
  ASSERT_TRUE(buses.session.waitFor("notify", 2));
  EXPECT_EQ(buses.session.records("notify"),
            (Records{{"notify", "Tamsel", "Demo Quest is ready to play", "Built in /home/u/recomp/demo", "tamsel"},
                     {"notify", "Tamsel", "Demo Quest could not be built", "Disk \xef\xbf\xbd full", "tamsel"}}));

  buses.session.stop();
  EXPECT_FALSE(desktop::notify("Demo Quest is ready to play", ""));
}

// The dock hears of a change only: the same fraction again sends nothing.
TEST(TaskbarProgress, SignalsChangesForTamselsDesktopEntryAndClearsAtTheEnd) {
  TempDir dir;
  DesktopBuses buses(dir.path());
  ASSERT_TRUE(buses.up());
  {
    desktop::TaskbarProgress bar;
    for (double f : {0.02, 0.02, 0.25, 0.25, 0.25, 0.5, 1.5}) bar.show(f);
  }
  ASSERT_TRUE(buses.session.waitFor("dock", 5));
  const std::string app = "application://tamsel.desktop";
  EXPECT_EQ(buses.session.records("dock"), (Records{{"dock", app, "progress=0.020", "progress-visible=1"},
                                                    {"dock", app, "progress=0.250", "progress-visible=1"},
                                                    {"dock", app, "progress=0.500", "progress-visible=1"},
                                                    {"dock", app, "progress=1.000", "progress-visible=1"},
                                                    {"dock", app, "progress-visible=0"}}));
  // A failure takes the progress away; a bar that showed nothing sends nothing.
  {
    desktop::TaskbarProgress bar;
    bar.show(0.5);
    bar.failed();
  }
  { desktop::TaskbarProgress unused; }
  ASSERT_TRUE(buses.session.waitFor("dock", 7));
  std::this_thread::sleep_for(200ms);
  Records all = buses.session.records("dock");
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[6], (std::vector<std::string>{"dock", app, "progress-visible=0"}));
}

TEST(DBusText, WhatIsNotUtf8IsMendedAndANulEndsIt) {
  EXPECT_EQ(desktop::dbus::validText("plain é"), "plain é");
  EXPECT_EQ(desktop::dbus::validText(std::string("a\xc3(b")), "a\xef\xbf\xbd(b");
  EXPECT_EQ(desktop::dbus::validText(std::string("\xed\xa0\x80x")), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx");  // a surrogate
  EXPECT_EQ(desktop::dbus::validText(std::string("cut\0here", 8)), "cut");
}

}  // namespace
}  // namespace tamsel
