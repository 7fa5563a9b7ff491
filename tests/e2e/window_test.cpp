// The real window under Xvfb, driven by xdotool clicks: choosing both folders, a build from a
// loopback archive with its progress, Play, shortcuts, a cancelled and a failing build. What
// the window shows is read from screenshots; what it does, from files, stand-in programs and
// /proc (the fixture: support/real_window.h).
#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/os.h"
#include "support/bus.h"
#include "support/real_window.h"
#include "trial_project.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Status
#undef Bool
#undef None

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the fixture's helpers, probes and button positions

// A window of the test project (trial_project.h).
class RealWindow : public WindowTest {
 protected:
  RealWindow() : WindowTest(trialProject()) {}
};

// The build log named in the launcher log's record of the n-th finished build (from 1).
std::string buildLogOf(const std::string& launcherLog, const std::string& record, size_t n = 1) {
  std::regex re(record + R"([^\n]*\(its output: ([^\n]*)\)\n)");
  size_t i = 0;
  for (std::sregex_iterator it(launcherLog.begin(), launcherLog.end(), re), end; it != end; ++it)
    if (++i == n) return (*it)[1];
  return "";
}

// The first run of a user, in steps that the first test takes one after the other.
class RealWindowFirstRun : public RealWindow {
 protected:
  // Both folders through the dialog: the build root, a folder without the game, the game.
  void chooseFolders() {
    ASSERT_TRUE(screen("start, game not found", [](const Shot& s) {
      return onStart(s) && gameMissing(s) && buildDisabled(s) && !statusShown(s);
    }));

    // The build root; the dialog's trailing slash is dropped from the answer.
    answerDialog(builds + "/");
    click(kChangeRoot[0], kChangeRoot[1]);
    ASSERT_TRUE(until("the build-root dialog", [&] { return calls("zenity").size() == 1; }));
    EXPECT_THAT(calls("zenity")[0], ::testing::ElementsAre("--file-selection", "--directory", "--title=Where to build it"));

    // A folder without the game's files is refused, with a word in the status line.
    answerDialog(notGame);
    click(kChooseGame[0], kChooseGame[1]);
    ASSERT_TRUE(screen("a folder without the game refused", [](const Shot& s) {
      return onStart(s) && gameMissing(s) && buildDisabled(s) && statusShown(s);
    }));
    EXPECT_THAT(calls("zenity")[1],
                ::testing::ElementsAre("--file-selection", "--directory", "--title=The folder Demo Quest is installed in"));

    answerDialog(game);
    click(kChooseGame[0], kChooseGame[1]);
    ASSERT_TRUE(screen("game chosen", [](const Shot& s) {
      return onStart(s) && gameFound(s) && buildEnabled(s) && !statusShown(s);
    }));
  }

  // The build, one step at a time: the setup waits for the test after each progress line.
  void buildStepByStep() {
    setMode("ok");
    click(kPrimary[0], kPrimary[1]);
    ASSERT_TRUE(screen("work screen", onWork));
    ASSERT_TRUE(until("the setup's first step", [&] { return exists("at1"); }));
    click(kDetails[0], kDetails[1]);
    ASSERT_TRUE(screen("work screen with details", [](const Shot& s) { return onWork(s) && detailsShown(s); }));
    touch("go2");
    ASSERT_TRUE(until("the setup's second step", [&] { return exists("at2"); }));
    ASSERT_TRUE(screen("step 2 of 4", [](const Shot& s) { return barAtStep(s, 2, 4); }));
    touch("go3");
    ASSERT_TRUE(until("the setup's third step", [&] { return exists("at3"); }));
    ASSERT_TRUE(screen("step 3 of 4", [](const Shot& s) { return barAtStep(s, 3, 4); }));
    touch("go4");
    ASSERT_TRUE(screen("done screen", onDone));
  }

  // What the build left: the state with both choices and the built revision, the launcher
  // log's record, and the build log from header to trailer.
  void expectBuildRecorded() {
    std::string stText = slurp(config + "/tamsel/e2edemo.json");
    auto st = nlohmann::json::parse(stText, nullptr, false);
    ASSERT_TRUE(st.is_object()) << stText;
    EXPECT_EQ(st.value("root", ""), builds) << stText;
    EXPECT_EQ(st.value("game", ""), game) << stText;
    EXPECT_EQ(st.value("built", ""), kCommit) << stText;
    EXPECT_TRUE(st["picked"].is_null() || st["picked"] == nlohmann::json::array()) << stText;
    EXPECT_EQ(server->hits("/" + kRepo + "/archive/" + kCommit + ".zip"), 1);
    std::string logPath = buildLogOf(launcherLog(), "setup exit 0: ");
    ASSERT_EQ(logPath.rfind(builds + "/logs/e2edemo-", 0), 0u) << launcherLog();
    std::string log = slurp(logPath);
    EXPECT_EQ(log.rfind("Tamsel installer: " + kRepo + " at " + kCommit + ", " + os::name() + "/" + os::arch() +
                            "\ngame: " + game + "\nbuilding in: " + repo + "\n",
                        0),
              0u)
        << log;
    size_t at = 0;
    for (const std::string& part : {"Downloading " + kRepo + " (" + kCommit + ")\n", "\n> sh setup.sh " + game + "\n",
                                    std::string("[1/4] Preparing the tools\n"), std::string("[2/4] Compiling the recomp\n"),
                                    std::string("[3/4] Linking\n"), std::string("[4/4] Finishing\n")}) {
      at = log.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no " << part << " in order in the build log:\n" << log;
    }
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n== exit code 0 after (\d+h)?(\d+m)?\d+s\n$)"))) << log;
  }
};

TEST_F(RealWindowFirstRun, ChooseFoldersBuildWithProgressPlayAndMakeShortcuts) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(chooseFolders());
  ASSERT_NO_FATAL_FAILURE(buildStepByStep());
  ASSERT_NO_FATAL_FAILURE(expectBuildRecorded());
  // The empty compose table the window starts with is not passed on.
  EXPECT_EQ(slurp(control + "/xcomposefile"), "unset");

  // Play starts the launcher through the shell, in its own folder.
  std::string launcher = repo + "/Demo (recomp).sh";
  click(kPlay[0], kPlay[1]);
  ASSERT_TRUE(until("the launcher to run", [&] { return !slurp(control + "/played").empty(); }));
  EXPECT_EQ(slurp(control + "/played"), "played " + launcher + " in " + repo + "\n");

  // Shortcuts: a desktop entry in the applications menu and on the desktop xdg-user-dir names.
  std::string entryName = "e2edemo-demo-recomp.desktop";
  std::string menuEntry = home + "/.local/share/applications/" + entryName, deskEntry = home + "/Desktop/" + entryName;
  click(kShortcuts[0], kShortcuts[1]);
  ASSERT_TRUE(screen("shortcuts made", [](const Shot& s) { return onDone(s) && statusShown(s); }));
  EXPECT_THAT(calls("xdg-user-dir"), ::testing::ElementsAre(::testing::ElementsAre("DESKTOP")));
  std::string entry = "[Desktop Entry]\nType=Application\nName=Demo (recomp)\nExec=\"" + launcher + "\"\nPath=" + repo +
                      "\nTerminal=false\n";
  EXPECT_EQ(slurp(menuEntry), entry);
  EXPECT_EQ(slurp(deskEntry), entry);

  click(kOpenFolder[0], kOpenFolder[1]);
  ASSERT_TRUE(until("the build folder to be opened", [&] { return calls("xdg-open").size() == 1; }));
  EXPECT_THAT(calls("xdg-open")[0], ::testing::ElementsAre(repo));

  // Closing the window ends Tamsel normally.
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// The check for a newer release waits for the window's first frame, then still asks, once.
TEST_F(RealWindow, TheReleaseCheckAsksOnceTheWindowIsUp) {
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", onStart));
  const std::string list = "/repos/" + kRepo + "/releases";
  EXPECT_TRUE(until("the release check's request", [&] { return server->hits(list) > 0; }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server->hits(list), 1);
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

TEST_F(RealWindow, CancelAndClosingTheWindowLeaveNoProcessOfTheSetup) {
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && gameFound(s) && buildEnabled(s); }));

  // The setup starts two lingering processes, one of them in a session of its own.
  setMode("hang");
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("work screen", onWork));
  ASSERT_TRUE(until("the setup and its two children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));

  click(kCancel[0], kCancel[1]);
  ASSERT_TRUE(screen("start screen with the stop message", [](const Shot& s) { return onStart(s) && statusShown(s); }));
  EXPECT_TRUE(until("every process of the setup to end", [&] { return setupLeft().empty(); },
                    [&] { return describe(setupLeft()); }));
  ASSERT_TRUE(until("the cancelled build's record", [&] { return launcherLog().find("setup exit -2: ") != std::string::npos; }));
  EXPECT_FALSE(buildLogOf(launcherLog(), "setup exit -2: ").empty()) << launcherLog();
  EXPECT_TRUE(stays("start screen after the cancel", [](const Shot& s) { return onStart(s) && statusShown(s); }, 1s));

  // A second build, ended by closing the window: Tamsel stops the setup before it ends.
  fs::remove(control + "/hanging");
  fs::remove(control + "/setup.pid");
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("work screen again", onWork));
  ASSERT_TRUE(until("the second setup and its children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
  EXPECT_TRUE(until("every process of the second setup to end", [&] { return setupLeft().empty(); },
                    [&] { return describe(setupLeft()); }));
}

// Closing the window while the setup runs ends it without a record of a failure: the
// setup was stopped for the close, it did not fail. Three times, as the race it guards
// against is one of timing.
TEST_F(RealWindow, ClosingDuringTheSetupRecordsNoFailure) {
  chosenBefore();
  setMode("hang");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove(control + "/hanging");
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
    click(kPrimary[0], kPrimary[1]);
    ASSERT_TRUE(until("the setup and its children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));
    closeWindow();
    EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
    EXPECT_TRUE(until("every process of the setup to end", [&] { return setupLeft().empty(); },
                      [&] { return describe(setupLeft()); }));
  }
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
  for (const auto& e : fs::directory_iterator(builds + "/logs")) {
    std::string log = slurp(e.path());
    EXPECT_EQ(log.find("== exit code"), std::string::npos) << e.path() << ":\n" << log;
  }
}

// Closing the window during a download ends the transfer and leaves no partial archive in
// the temporary folder, and the program still ends at once.
TEST_F(RealWindow, ClosingDuringADownloadLeavesNoPartialArchive) {
  chosenBefore();
  setMode("ok");
  std::string noise(4 << 20, '\0');
  std::mt19937 gen(3);
  for (char& c : noise) c = static_cast<char>(gen());
  testing::HttpResponse stall;  // a quarter of the archive, then nothing while the server lives
  stall.body = projectArchive(project, dir / "big.zip", slurp(project.setup), noise);
  stall.stallAt = stall.body.size() / 4;
  stall.contentType = "application/zip";
  server->serve("/" + kRepo + "/archive/" + kCommit + ".zip", stall);
  auto partials = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "tmp")) n += e.path().filename().string().rfind("recomp-", 0) == 0;
    return n;
  };
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(until("the partial archive", [&] { return partials() == 1; }));
  closeWindow();
  EXPECT_EQ(app->wait(10s), std::optional<int>(0));
  EXPECT_EQ(partials(), 0u);
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

// A setup that prints one line of 200,000 characters and fails: the failure screen shows,
// the window keeps answering and closes on request; the build log has the whole line.
TEST_F(RealWindow, AVeryLongLineLeavesTheWindowAnswering) {
  chosenBefore();
  setMode("longline");
  dir.write("control/length", "200000");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("failure screen", onFail));
  std::string logPath = buildLogOf(launcherLog(), "setup exit 1: The compiler failed ");
  ASSERT_FALSE(logPath.empty()) << launcherLog();
  std::string log = slurp(logPath);
  EXPECT_NE(log.find("x86_64-linux-gnu -I/usr/include/"), std::string::npos);
  size_t at = log.find("[1/2] Compiling\n");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
  size_t end = log.find('\n', at + 16);
  EXPECT_EQ(end - (at + 16), 200000u);
  // "Try again" still answers: the same end once more, on the failure screen.
  click(kTryAgain[0], kTryAgain[1]);
  ASSERT_TRUE(until("the second build's record",
                    [&] { return !buildLogOf(launcherLog(), "setup exit 1: The compiler failed ", 2).empty(); }));
  ASSERT_TRUE(screen("failure screen again", onFail));
  closeWindow();
  EXPECT_EQ(app->wait(10s), std::optional<int>(0));
}

// Output without a line feed, megabytes of it, with the transcript shown: the work screen
// keeps drawing the newest of it, the window closes on request, and the build log has it all.
TEST_F(RealWindow, OutputWithoutLineFeedsLeavesTheWindowAnswering) {
  chosenBefore();
  setMode("noline");
  const size_t length = 20u << 20;
  dir.write("control/length", std::to_string(length));
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("work screen", onWork));
  click(kDetails[0], kDetails[1]);
  ASSERT_TRUE(screen("work screen with details", [](const Shot& s) { return onWork(s) && detailsShown(s); }));
  ASSERT_TRUE(until("all of it printed", [&] { return exists("printed"); }));
  // What the screen shows of the line comes from its newest end: the details box has ink.
  ASSERT_TRUE(screen("the line's end in the details box", [](const Shot& s) {
    return onWork(s) && s.anyNear(52, 268, 848, 284, 0x9aa3b5);
  }));
  std::string logPath;
  for (const auto& e : fs::directory_iterator(builds + "/logs"))
    if (e.path().extension() == ".log") logPath = e.path();  // not the build folder's lock
  EXPECT_TRUE(until("the whole output in the build log", [&] { return fs::file_size(logPath) > length; }));
  closeWindow();
  EXPECT_EQ(app->wait(10s), std::optional<int>(0));
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

// Two windows of one project started 0.3 s apart with -build: the first builds, the second
// does not start a build and says why in its status line. One download, one setup, one build
// log; sleep is held off once, from the build's start to its end.
TEST_F(RealWindow, TwoWindowsOfOneProjectBuildItOnce) {
  chosenBefore();
  setMode("ok");
  DesktopBuses buses(dir / "buses");
  ASSERT_TRUE(buses.up());
  const EnvChanges onBuses{{"DBUS_SYSTEM_BUS_ADDRESS", buses.system.address()},
                           {"DBUS_SESSION_BUS_ADDRESS", buses.session.address()}};
  app = start(onBuses, {"-build"});
  std::this_thread::sleep_for(300ms);
  std::unique_ptr<Child> second = start(onBuses, {"-build"}, "second.out");
  XWindow secondWin = 0;
  ASSERT_TRUE(windowOf(*app, win));
  ASSERT_TRUE(windowOf(*second, secondWin));
  // Side by side: a screenshot shows only what no other window covers.
  run({xdotool, "windowmove", std::to_string(win), "0", "0"});
  run({xdotool, "windowmove", std::to_string(secondWin), "1100", "650"});
  ASSERT_TRUE(until("the setup's first step", [&] { return exists("at1"); }));
  ASSERT_TRUE(screen("the first window builds", onWork));
  std::swap(win, secondWin);
  ASSERT_TRUE(screen("the second window on the start screen, with a word on why",
                     [](const Shot& s) { return onStart(s) && statusShown(s); }));
  std::swap(win, secondWin);
  ASSERT_TRUE(buses.system.waitFor("inhibit", 1));

  for (const char* step : {"go2", "go3", "go4"}) touch(step);
  ASSERT_TRUE(screen("done screen", onDone));
  ASSERT_TRUE(buses.system.waitFor("released", 1));
  EXPECT_EQ(buses.system.records("inhibit"),
            (std::vector<std::vector<std::string>>{{"inhibit", "sleep:idle", "Tamsel", "Building Window Trial", "block"}}));
  EXPECT_EQ(server->hits("/" + kRepo + "/archive/" + kCommit + ".zip"), 1);
  std::vector<std::string> logs;
  for (const auto& e : fs::directory_iterator(builds + "/logs")) logs.push_back(e.path().filename());
  std::sort(logs.begin(), logs.end());
  ASSERT_EQ(logs.size(), 2u) << ::testing::PrintToString(logs);
  EXPECT_EQ(logs[1], "e2edemo.lock");
  EXPECT_EQ(buildLogOf(launcherLog(), "setup exit 0: "), builds + "/logs/" + logs[0]) << launcherLog();
  std::string launcher = launcherLog();
  EXPECT_EQ(std::count(launcher.begin(), launcher.end(), '\n'), 3) << launcher;  // two starts, one build

  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
  std::swap(win, secondWin);
  closeWindow();
  EXPECT_EQ(second->wait(kWait), std::optional<int>(0));
}

// A build that fails while the focus is elsewhere: the window asks for attention (the urgency
// hint on X11) and the desktop shows a notification with the reason. With the focus on the
// window, the next failure is told by the window alone.
TEST_F(RealWindow, AFailureNobodyWatchedIsTold) {
  chosenBefore();
  setMode("fail");
  DesktopBuses buses(dir / "buses");
  ASSERT_TRUE(buses.up());
  ASSERT_NO_FATAL_FAILURE(launch({{"DBUS_SYSTEM_BUS_ADDRESS", buses.system.address()},
                                  {"DBUS_SESSION_BUS_ADDRESS", buses.session.address()}}));
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  auto urgent = [&] {
    XWMHints* h = XGetWMHints(x->x(), win);
    bool on = h && (h->flags & XUrgencyHint);
    if (h) XFree(h);
    return on;
  };
  XSetInputFocus(x->x(), 0 /* None */, RevertToParent, CurrentTime);  // another window has it
  XSync(x->x(), False);
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("failure screen", onFail));
  ASSERT_TRUE(buses.session.waitFor("notify", 1));
  EXPECT_EQ(buses.session.records("notify"),
            (std::vector<std::vector<std::string>>{
                {"notify", "Tamsel", "Window Trial could not be built", "The game files are damaged", "tamsel"}}));
  EXPECT_TRUE(until("the urgency hint", urgent));

  XSetInputFocus(x->x(), win, RevertToParent, CurrentTime);
  XSync(x->x(), False);
  std::this_thread::sleep_for(300ms);  // a few ticks: the window has seen its focus
  click(kTryAgain[0], kTryAgain[1]);
  ASSERT_TRUE(until("the second build's record",
                    [&] { return !buildLogOf(launcherLog(), "setup exit 3: The game files are damaged ", 2).empty(); }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(buses.session.records("notify").size(), 1u);
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// On a desktop that asks for twice the size: the window, its drawing and its clicks all scale.
TEST_F(RealWindow, FailingSetupShowsTheFailureAndOpensItsLog) {
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch({{"GDK_SCALE", "2"}, {"XCOMPOSEFILE", dir / "Compose"}}));
  ASSERT_TRUE(screen("start, game chosen before, at twice the size", [](const Shot& s) {
    return s.w == 1800 && s.h == 1160 && onStart(s) && gameFound(s) && buildEnabled(s);
  }));

  setMode("fail");
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("failure screen", onFail));
  std::string logPath = buildLogOf(launcherLog(), "setup exit 3: The game files are damaged ");
  ASSERT_EQ(logPath.rfind(builds + "/logs/e2edemo-", 0), 0u) << launcherLog();
  std::string log = slurp(logPath);
  EXPECT_NE(log.find("\nError: Setup stopped: the game files are damaged\n"), std::string::npos) << log;
  EXPECT_EQ(slurp(control + "/xcomposefile"), std::string(dir / "Compose"));  // the user's own, kept
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n== exit code 3 after (\d+h)?(\d+m)?\d+s\n$)"))) << log;

  click(kOpenLog[0], kOpenLog[1]);
  ASSERT_TRUE(until("the log to be opened", [&] { return calls("xdg-open").size() == 1; }));
  EXPECT_THAT(calls("xdg-open")[0], ::testing::ElementsAre(logPath));

  // "Try again" runs the setup once more, to the same end.
  click(kTryAgain[0], kTryAgain[1]);
  ASSERT_TRUE(until("the second build's record",
                    [&] { return !buildLogOf(launcherLog(), "setup exit 3: The game files are damaged ", 2).empty(); }));
  EXPECT_TRUE(screen("failure screen again", onFail));
}

// A desktop whose settings ask for twice the size through Xft.dpi: known only once the
// window is open, so the window is resized before it shows, and shows centred.
TEST_F(RealWindow, AScaleFromTheDesktopsSettingsSizesTheWindowBeforeItShows) {
  const std::string db = "Xft.dpi:\t192\n";
  XChangeProperty(x->x(), DefaultRootWindow(x->x()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(db.data()), static_cast<int>(db.size()));
  XSync(x->x(), False);
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start at twice the size",
                     [](const Shot& s) { return s.w == 1800 && s.h == 1160 && onStart(s); }));
  XWindowAttributes at{};
  Window child = 0;
  int left = -1, top = -1;
  ASSERT_TRUE(XGetWindowAttributes(x->x(), win, &at));
  XTranslateCoordinates(x->x(), win, DefaultRootWindow(x->x()), 0, 0, &left, &top, &child);
  EXPECT_EQ(left, (2048 - 1800) / 2);
  EXPECT_EQ(top, (1280 - 1160) / 2);
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// A whole build with the keyboard only: no ring until the first key, Tab to the build
// button, Enter, Tab and Enter for the details, then Tab and Enter on Play.
TEST_F(RealWindow, AWholeBuildWithTheKeyboardOnly) {
  chosenBefore();
  setMode("ok");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(buildWithKeysOnly());
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// Under a window manager (openbox, from Debian's packages), which minimizing needs.
class ManagedWindow : public RealWindow {
 protected:
  void SetUp() override {
    wmProgram = onPath("openbox");
    if (!wmProgram) GTEST_SKIP() << "openbox is not on PATH (scripts/install-deps.sh installs the package openbox)";
    RealWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    wm = std::make_unique<Child>(std::vector<std::string>{*wmProgram, "--sm-disable"}, EnvChanges{{"DISPLAY", x->name()}},
                                 artifacts + "/openbox.log");
    ASSERT_TRUE(until("the window manager", [&] {
      Atom check = XInternAtom(x->x(), "_NET_SUPPORTING_WM_CHECK", True);
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      bool up = check && XGetWindowProperty(x->x(), DefaultRootWindow(x->x()), check, 0, 1, False, XA_WINDOW, &type,
                                            &format, &n, &after, &data) == Success && n == 1;
      if (data) XFree(data);
      return up;
    }));
  }
  void TearDown() override {
    RealWindow::TearDown();
    wm.reset();
  }

  std::optional<std::string> wmProgram;
  std::unique_ptr<Child> wm;
};

// A minimized window draws nothing, but its build goes on: the end is recorded and told while
// nobody sees it, and the window shows that end as soon as it is back.
TEST_F(ManagedWindow, AMinimizedWindowBuildsOnAndShowsTheEndWhenRestored) {
  chosenBefore();
  setMode("ok");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(until("the setup's first step", [&] { return exists("at1"); }));
  run({xdotool, "windowminimize", "--sync", std::to_string(win)});
  ASSERT_TRUE(until("the window hidden", [&] { return picture().empty(); }));

  for (const char* go : {"go2", "go3", "go4"}) touch(go);
  ASSERT_TRUE(until("the build's end recorded while minimized",
                    [&] { return launcherLog().find("setup exit 0: ") != std::string::npos; }));
  ASSERT_TRUE(until("the built revision saved by the window's own tick",
                    [&] { return slurp(config + "/tamsel/e2edemo.json").find(kCommit) != std::string::npos; }));

  run({xdotool, "windowactivate", "--sync", std::to_string(win)});
  ASSERT_TRUE(screen("the done screen, back", onDone));
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// SIGTERM (a session that logs out, `kill`) closes a window nobody sees at once, and its build
// stops as the window's close stops it.
TEST_F(ManagedWindow, ASignalClosesAMinimizedWindowAsItsCloseDoes) {
  chosenBefore();
  setMode("hang");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(until("the setup and its children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));
  run({xdotool, "windowminimize", "--sync", std::to_string(win)});
  ASSERT_TRUE(until("the window hidden", [&] { return picture().empty(); }));
  std::this_thread::sleep_for(1s);  // asleep by now, as a window nobody sees is
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(3s), std::optional<int>(0));
  EXPECT_TRUE(until("every process of the setup to end", [&] { return setupLeft().empty(); },
                    [&] { return describe(setupLeft()); }));
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

}  // namespace
}  // namespace tamsel
