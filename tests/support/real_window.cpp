// The real-window fixture: its X server, stand-ins, Tamsel process, clicks and screenshots.
#include "support/real_window.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "support/zip_maker.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

std::string nameOf(const std::string& repo) { return repo.substr(repo.rfind('/') + 1); }

}  // namespace

// A failure to make the zip comes back as an empty string, which SetUp turns into a failed
// assertion. With repo "o/demo" and commit "abc", the setup script lands at "demo-abc/setup.sh".
std::string projectArchive(const WindowProject& p, const std::string& scratch, const std::string& setup,
                           const std::string& blob) {
  std::string top = nameOf(p.repo) + "-" + p.commit + "/";
  std::vector<ZipEntry> entries{ZipEntry::folder(top), ZipEntry::file(top + "setup.sh", setup),
                                ZipEntry::file(top + "README.md", "The window test's project.\n")};
  for (const auto& f : p.files) entries.push_back(ZipEntry::file(top + f.path, f.content, f.executable ? 0100755 : 0100644));
  if (!blob.empty()) entries.push_back(ZipEntry::file(top + "blob.bin", blob));
  try {
    return zipBytes(scratch, entries);
  } catch (const std::exception&) {
    return "";
  }
}

// Members are initialised in the order the class declares them: project, then dir and the paths
// built on it, then repo. So repo can use builds, and it must read project.repo, because p has
// been moved from by then.
WindowTest::WindowTest(WindowProject p) : project(std::move(p)), repo(builds + "/" + nameOf(project.repo)) {}

void WindowTest::SetUp() {
  auto xvfb = onPath("Xvfb");
  auto tool = onPath("xdotool");
  // Skipping here leaves artifacts empty, and TearDown then returns before it touches that folder.
  if (!xvfb || !tool)
    GTEST_SKIP() << (xvfb ? "xdotool" : "Xvfb") << " is not on PATH: the real-window test needs Xvfb and "
                 << "xdotool (scripts/install-deps.sh installs the packages xvfb and xdotool)";
  xdotool = *tool;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  artifacts = project.artifacts + "/" + info->test_suite_name() + "." + info->name();
  // The folder's name is the same on each run of a test, so pictures left by an earlier failure
  // are cleared before new ones are numbered from 01.
  fs::remove_all(artifacts);
  fs::create_directories(artifacts);

  for (const auto& d : {home + "/Desktop", config, control, game, notGame, dir / "tmp"}) fs::create_directories(d);
  dir.write("Demo Quest/demo.dat", "demo");
  dir.write("elsewhere/other.dat", "other");
  writeStandIns();

  server = std::make_unique<HttpServer>();
  std::string zip = projectArchive(project, dir / "source.zip", slurp(project.setup));
  ASSERT_FALSE(zip.empty()) << "could not make the source archive";
  server->serve("/" + project.repo + "/archive/" + project.commit + ".zip", zip, "application/zip");

  x = std::make_unique<Xvfb>(*xvfb, artifacts + "/xvfb.log", screenSize);
  ASSERT_TRUE(x->x()) << "Xvfb did not start; its output is in " << artifacts << "/xvfb.log";
}

// Tamsel is killed and waited for before sweep, so that it cannot start further processes while
// sweep looks for leftovers. The copies come last, when the programs writing those files have been
// dealt with.
void WindowTest::TearDown() {
  if (app) {
    app->signal(SIGKILL);
    app->wait(kWait);
  }
  sweep();
  if (artifacts.empty()) return;
  // TAMSEL_E2E_KEEP keeps the pictures of a passing run too, to look at them.
  if (!HasFailure() && !std::getenv("TAMSEL_E2E_KEEP")) {
    fs::remove_all(artifacts);
    return;
  }
  // Copy errors land in ec and are ignored: a test that failed early may not have created all of
  // these folders.
  std::error_code ec;
  fs::copy(config + "/tamsel", artifacts + "/config", fs::copy_options::recursive, ec);
  fs::copy(builds + "/logs", artifacts + "/build-logs", fs::copy_options::recursive, ec);
  fs::copy(control, artifacts + "/control", fs::copy_options::recursive, ec);
  std::cout << "Screenshots and logs of this run are in " << artifacts << "\n";
}

// zenity answers what answerDialog left; xdg-open and xdg-user-dir only record. Each call
// is recorded as one line of tab-separated arguments, written in one go.
void WindowTest::writeStandIns() const {
  // The fragment ends inside an open quote; each script below adds its path and the closing quote.
  // The character after $a is a literal tab, so each argument, the last one included, is followed
  // by a tab.
  const std::string record = R"(line=""; for a in "$@"; do line="$line$a	"; done; printf '%s\n' "$line" >> ")";
  // The answer is read before the call is recorded. Once a test sees the call in zenity.calls, it
  // can leave a new answer without changing the one this call prints.
  dir.write("bin/zenity",
            "#!/bin/sh\nanswer=$(cat \"$E2E_CONTROL/zenity.answer\")\n" + record + control + "/zenity.calls\"\n" +
                "printf '%s\\n' \"$answer\"\n",
            0755);
  dir.write("bin/xdg-open", "#!/bin/sh\n" + record + control + "/xdg-open.calls\"\n", 0755);
  dir.write("bin/xdg-user-dir", "#!/bin/sh\n" + record + control + "/xdg-user-dir.calls\"\necho \"$HOME/Desktop\"\n",
            0755);
}

std::vector<std::vector<std::string>> WindowTest::calls(const std::string& program) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : lines(slurp(control + "/" + program + ".calls"))) out.push_back(fields(line));
  return out;
}

bool WindowTest::exists(const std::string& name) const { return fs::exists(control + "/" + name); }

// start passes config as XDG_CONFIG_HOME, so this has to run before Tamsel starts. For repo
// "o/demo" the file is config/tamsel/demo.json.
void WindowTest::chosenBefore() const {
  nlohmann::json st{{"root", builds}, {"game", game}, {"built", ""}, {"picked", nlohmann::json::array()}};
  dir.write("config/tamsel/" + nameOf(project.repo) + ".json", st.dump());
}

// Asking SDL for x11 and dropping WAYLAND_DISPLAY keeps the window on the private X server even
// when the tests run inside a Wayland session.
EnvChanges WindowTest::desktopEnv() const {
  return {{"DISPLAY", x->name()}, {"WAYLAND_DISPLAY", std::nullopt}, {"GDK_SCALE", std::nullopt},
          {"SDL_VIDEODRIVER", "x11"}};
}

// A window counts as shown when its pixels can be grabbed, not merely when xdotool lists it. w is
// overwritten for each candidate tried, so its value means something only when the result is true.
bool WindowTest::windowOfNow(Child& c, XWindow& w) {
  auto found = lines(run({xdotool, "search", "--all", "--pid", std::to_string(c.pid()), "--name", "^" + project.title}));
  for (const auto& id : found) {
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;  // a warning
    w = std::stoul(id);
    if (!grab(x->x(), w).empty()) return true;
  }
  return false;
}

bool WindowTest::windowShown() { return windowOfNow(*app, win); }

Shot WindowTest::picture() { return grab(x->x(), win); }

// k comes from the latest screenshot and is 1 before there is one. With k = 1.5 the position (450,
// 40) becomes (675, 60), so a scaled window needs a screenshot before the first click.
std::pair<long, long> WindowTest::onInputWindow(double lx, double ly) const {
  double k = last.empty() ? 1 : last.k;
  return {std::lround(lx * k), std::lround(ly * k)};
}

std::unique_ptr<Child> WindowTest::start(const EnvChanges& extra, const std::vector<std::string>& args,
                                         const std::string& out, const std::string& exe) const {
  EnvChanges env{{"PATH", bin + ":" + std::getenv("PATH")},
                 {"HOME", home},
                 {"XDG_CONFIG_HOME", config},
                 {"TMPDIR", dir / "tmp"},
                 {"XCOMPOSEFILE", std::nullopt},
                 {"TAMSEL", std::nullopt},
                 {"E2E_CONTROL", control},
                 {"TAMSEL_WEB_BASE", server->url()},
                 {"TAMSEL_API_BASE", server->url()},
                 {"TAMSEL_RAW_BASE", server->url()}};
  // Later assignments win: the desktop's entries replace the defaults above, and the caller's
  // extra replaces both.
  for (const auto& [key, value] : desktopEnv()) env[key] = value;
  for (const auto& [key, value] : extra) env[key] = value;
  std::vector<std::string> argv{exe.empty() ? project.exe : exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Child>(argv, env, artifacts + "/" + out);
}

::testing::AssertionResult WindowTest::windowOf(Child& c, XWindow& w) {
  if (!c.started()) return ::testing::AssertionFailure() << "Tamsel did not start";
  // The wait also stops when the process ends, so a crash at start-up is reported at once and not
  // after 60 seconds. That is why the exit is checked again before shown is trusted.
  bool shown = eventually([&] { return c.wait(0ms) || windowOfNow(c, w); }, 60s);
  if (c.wait(0ms)) return ::testing::AssertionFailure() << "Tamsel ended at start-up";
  if (!shown) return ::testing::AssertionFailure() << "Tamsel's window did not appear";
  return ::testing::AssertionSuccess();
}

// A failed assertion leaves launch but not the test that called it, which goes on unless it checks
// for a fatal failure.
void WindowTest::launch(const EnvChanges& extra, const std::string& exe) {
  app = start(extra, {}, "tamsel.out", exe);
  ASSERT_TRUE(app->started());
  bool shown = eventually([&] { return app->wait(0ms) || windowShown(); }, 60s);
  ASSERT_FALSE(app->wait(0ms)) << "Tamsel ended at start-up: " << slurp(artifacts + "/tamsel.out");
  ASSERT_TRUE(shown) << "Tamsel's window did not appear";
}

std::string WindowTest::run(const std::vector<std::string>& argv) {
  std::string out = dir / "helper.out";
  // Calls share this one file, so helpers must not overlap. Removing it first keeps an earlier
  // helper's output from being taken for this one's.
  fs::remove(out);
  Child c(argv, {{"DISPLAY", x->name()}}, out);
  if (!c.wait(kWait)) ADD_FAILURE() << argv[0] << " did not end";
  return slurp(out);
}

void WindowTest::click(double lx, double ly) {
  std::string id = std::to_string(inputWindow());
  auto [px, py] = onInputWindow(lx, ly);
  auto [rx, ry] = restingPlace();
  // One xdotool call moves, clicks and moves away, so no screenshot of this thread falls between
  // the click and the pointer's return to its resting place.
  run({xdotool, "mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1", "mousemove",
       "--window", id, std::to_string(rx), std::to_string(ry)});
}

void WindowTest::pointAt(double lx, double ly) {
  auto [px, py] = onInputWindow(lx, ly);
  run({xdotool, "mousemove", "--window", std::to_string(inputWindow()), std::to_string(px), std::to_string(py)});

}

void WindowTest::keys(const std::vector<std::string>& names) {
  // Without a window argument, xdotool's key command types into whatever has the focus, so the
  // focus is set first in the same call.
  std::vector<std::string> argv{xdotool, "windowfocus", std::to_string(inputWindow()), "key", "--delay", "60"};
  argv.insert(argv.end(), names.begin(), names.end());
  run(argv);
}

void WindowTest::closeWindow() {
  Display* d = x->x();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window. That client is asked to close and can still run its own shutdown, which destroying the
  // window from here would bypass.
  XSendEvent(d, win, False, NoEventMask, &ev);
  // Xlib buffers requests; unflushed, the message could sit here while the test waits for the
  // window to go.
  XFlush(d);
}

::testing::AssertionResult WindowTest::screen(const std::string& what, const std::function<bool(const Shot&)>& check) {
  bool ok = eventually([&] {
    last = picture();
    return !last.empty() && check(last);
  });
  return keep(what, ok);
}

::testing::AssertionResult WindowTest::stays(const std::string& what, const std::function<bool(const Shot&)>& check,
                                             std::chrono::milliseconds span) {
  // This waits for the opposite: the first picture that is empty or fails check ends the wait and
  // fails the test. Success therefore takes the whole span.
  bool changed = eventually([&] {
    last = picture();
    return last.empty() || !check(last);
  }, span);
  return keep(what, !changed);
}

::testing::AssertionResult WindowTest::keep(std::string what, bool ok) {
  // The description becomes part of a file name: "work screen" as the third shot is saved as
  // "03-work-screen.png", or "03-work-screen-FAILED.png" on a time-out. The numbers keep the files
  // in the order they were taken.
  for (char& c : what)
    if (c == ' ' || c == ',') c = '-';
  ++shotNo;
  std::string number = (shotNo < 10 ? "0" : "") + std::to_string(shotNo) + "-";
  std::string file = artifacts + "/" + number + what + (ok ? "" : "-FAILED") + ".png";
  if (!last.empty()) last.save(file);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the window did not show " << what << "; the last screenshot is " << file;
}

::testing::AssertionResult WindowTest::until(const std::string& what, const std::function<bool()>& ready,
                                             const std::function<std::string()>& detail) {
  if (eventually(ready)) return ::testing::AssertionSuccess();
  // detail runs after the time-out, so it describes the state at the moment of failure.
  return ::testing::AssertionFailure() << "timed out waiting for " << what << (detail ? ": " + detail() : "");
}

// No ring until the first key, Tab to the build button, Enter, Tab and Enter for the details,
// then Tab and Enter on Play.
void WindowTest::buildWithKeysOnly() {
  ASSERT_TRUE(screen("start, no focus ring before a key", [](const Shot& s) {
    return onStart(s) && buildEnabled(s) && !ringLeftOf(s, 634, 505);
  }));
  keys({"Escape", "Tab", "Tab", "Tab"});  // Escape: the start screen has no Back
  ASSERT_TRUE(screen("focus on the build button", [](const Shot& s) { return onStart(s) && ringLeftOf(s, 634, 505); }));
  keys({"Return"});
  ASSERT_TRUE(screen("work screen", onWork));
  ASSERT_TRUE(until("the setup's first step", [&] { return exists("at1"); }));
  keys({"Tab", "space"});  // the first region of the work screen: Show details
  ASSERT_TRUE(screen("details by keyboard", [](const Shot& s) {
    return onWork(s) && detailsShown(s) && ringLeftOf(s, 36, 538);
  }));
  // The steps are released together, and not before the details were seen, so the work screen is
  // not left too early.
  for (const char* step : {"go2", "go3", "go4"}) touch(step);
  ASSERT_TRUE(screen("done screen", onDone));
  keys({"Tab", "Return"});  // Play, the done screen's first region
  // Waits for content and not just for the file, which may exist before anything is written to it.
  ASSERT_TRUE(until("the launcher to run", [&] { return !slurp(control + "/played").empty(); }));
  ASSERT_TRUE(screen("focus on Play", [](const Shot& s) { return onDone(s) && ringLeftOf(s, 36, 225); }));
  // The pointer moves: the ring goes.
  pointAt(450, 40);
  ASSERT_TRUE(screen("no ring after the pointer moved", [](const Shot& s) { return onDone(s) && !ringLeftOf(s, 36, 225); }));
}

std::vector<pid_t> WindowTest::setupLeft() const {
  std::vector<pid_t> left;
  std::string pidText = slurp(control + "/setup.pid");
  // With no recorded pid, -1 matches no folder in /proc.
  pid_t setup = pidText.empty() ? -1 : std::stoi(pidText);
  std::string lingerMark = "linger:" + control, envMark = "E2E_SETUP_MARK=" + control;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    std::string cmd = slurp(e.path() / "cmdline"), env = slurp(e.path() / "environ");
    // The recorded pid counts only together with setup.sh in its command line, because the system
    // may have given the number to another process. Entries in environ end with a NUL byte;
    // including it keeps a longer path that merely starts with this control folder from matching.
    bool mine = (pid == setup && cmd.find("setup.sh") != std::string::npos) ||
                cmd.find(lingerMark) != std::string::npos || env.find(envMark + '\0') != std::string::npos;
    if (mine) left.push_back(pid);
  }
  return left;
}

std::string WindowTest::describe(const std::vector<pid_t>& pids) const {
  std::string out = "still running:";
  for (pid_t p : pids) {
    std::string cmd = slurp("/proc/" + std::to_string(p) + "/cmdline");
    // The kernel separates the arguments in cmdline with NUL bytes, which would make the message
    // hard to read.
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    out += "\n  " + std::to_string(p) + " " + cmd;
  }
  return out;
}

void WindowTest::sweep() const {
  if (control.empty()) return;
  // start puts E2E_CONTROL into Tamsel's environment and child processes inherit it, so the mark
  // also finds descendants whose parent is gone.
  std::string mark = "E2E_CONTROL=" + control + '\0';
  // A process can fork between being listed and being killed; the further rounds catch children
  // that an earlier pass missed.
  for (int round = 0; round < 3; ++round) {
    for (pid_t p : setupLeft()) ::kill(p, SIGKILL);
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (slurp(e.path() / "environ").find(mark) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
    }
  }
}

}  // namespace tamsel::testing
