// The window's own costs, measured on the real program from outside: the processor time of
// a still window (the start screen, nothing moving) over 10 s at k = 1 and k = 2, and the time
// from exec to the first frame on screen, beside a bare SDL program measured the same way in
// the same run; also exec to the tour's first picture without a display. The same on a Wayland
// desktop with no X11 (weston with its X11 back end on the same X server, when installed), and,
// for comparison, on XWayland beside it at scale 1. With the bench project's Tamsel, the work
// screen's processor time over 15 s of a build whose setup prints a progress line every 0.5 s,
// at k = 1 and 2, on X11 and on Wayland.
//
//   window_bench <tamsel> <first_frame_baseline> [<tamsel of tests/testdata/launcher.json>]
//                                                     (under xvfb-run, a screen of 2048x1448)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/zip_maker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using Env = std::map<std::string, std::optional<std::string>>;

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A folder of its own for the program's state and logs, removed at the end.
struct Scratch {
  fs::path path;
  Scratch() {
    char tmpl[] = "/tmp/tamsel-window-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
    fs::create_directories(path / "home");
    fs::create_directories(path / "config");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // What the program sees: its state under the scratch folder, no real service reachable.
  Env env(const Env& more = {}) const {
    Env e{{"HOME", (path / "home").string()}, {"XDG_CONFIG_HOME", (path / "config").string()},
          {"XDG_DATA_HOME", std::nullopt}, {"TAMSEL_WEB_BASE", "http://127.0.0.1:9"},
          {"TAMSEL_API_BASE", "http://127.0.0.1:9"}, {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}};
    for (const auto& [k, v] : more) e[k] = v;
    return e;
  }
};

// The program started with this process's environment changed by env.
pid_t launch(const std::vector<std::string>& argv, const Env& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v)
      vars[k] = *v;
    else
      vars.erase(k);
  }
  std::vector<std::string> flat;
  for (const auto& [k, v] : vars) flat.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : flat) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = argv;
  for (auto& s : a) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    sleepMs(10);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// User and system time of the whole process so far (every thread, ended ones too).
double cpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));  // the name may hold spaces
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The share of one core, in percent, a running process takes over measureMs once it had
// settleMs to start.
double shareOver(pid_t pid, int settleMs, int measureMs) {
  sleepMs(settleMs);
  double a = cpuSecondsOf(pid);
  auto t0 = Steady::now();
  sleepMs(measureMs);
  double b = cpuSecondsOf(pid);
  return (b - a) / seconds(Steady::now() - t0) * 100;
}

// The share of one core a still window takes: 3 s to settle, then 10 s measured.
double idleShare(const std::string& exe, const Env& env) {
  Scratch dir;
  pid_t pid = launch({exe}, dir.env(env));
  const double share = shareOver(pid, 3000, 10000);
  stop(pid);
  return share;
}

// Seconds from exec until the first top-level window the program maps shows `expect` at
// logical (10, 10): the frame is on the screen.
double untilFirstFrame(Display* d, const std::vector<std::string>& argv, const Env& env, int k, unsigned long expect) {
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, True);  // what came before this run is dropped
  auto t0 = Steady::now();
  pid_t pid = launch(argv, env);
  Window w = 0;
  double took = -1;
  while (seconds(Steady::now() - t0) < 20) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && ev.xmap.event == root && !w) w = ev.xmap.window;
    }
    if (w) {
      XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      XImage* img = XGetImage(d, w, 10 * k, 10 * k, 1, 1, AllPlanes, ZPixmap);
      XSync(d, False);
      XSetErrorHandler(old);
      bool there = img && (XGetPixel(img, 0, 0) & 0xffffff) == expect;
      if (img) XDestroyImage(img);
      if (there) {
        took = seconds(Steady::now() - t0);
        break;
      }
    }
    sleepMs(1);
  }
  stop(pid);
  XSelectInput(d, root, NoEventMask);
  return took;
}

// Seconds from exec until the tour without a display has written its first picture.
double untilFirstPicture(const std::string& exe) {
  Scratch dir;
  const fs::path first = dir.path / "shots" / "screen-0.png";
  auto t0 = Steady::now();
  pid_t pid = launch({exe, "-shots", (dir.path / "shots").string()},
                     dir.env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}));
  double took = -1;
  while (seconds(Steady::now() - t0) < 20) {
    std::error_code ec;
    if (fs::exists(first, ec)) {
      took = seconds(Steady::now() - t0);
      break;
    }
    sleepMs(1);
  }
  stop(pid);
  return took;
}

void row(const std::string& name, double ms, double baseMs, double goal) {
  std::printf("BENCH %s %.1f ms first_frame_baseline %.1f %.2f ratio<=%.1f\n", name.c_str(), ms, baseMs, ms / baseMs,
              goal);
}

// ---- The work screen during a build ----

std::optional<std::string> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return std::nullopt;
}

// The bench project's setup (tests/testdata/launcher.json runs "sh setup.sh {game} {choices}"):
// a progress line every 0.5 s, 80 of them, or fewer once its game folder is gone (the bench is
// over).
constexpr const char* kProgressSetup =
    "i=0\n"
    "while [ $i -lt 80 ] && [ -d \"$1\" ]; do\n"
    "  i=$((i + 1))\n"
    "  echo \"[$i/80] Compiling part $i\"\n"
    "  sleep 0.5\n"
    "done\n";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The run time of every thread of a process so far, to the nanosecond (/proc's schedstat): the
// clock ticks of /proc/<pid>/stat are 0.07 % of a core over 15 s, and a minimized window
// spends a few of them at most.
double cpuSecondsOfThreads(pid_t pid) {
  double sum = 0;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) sum += static_cast<double>(ns) / 1e9;
  }
  return sum;
}

// The same of the main thread alone: the window's, which runs the frame loop.
double cpuSecondsOfWindow(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  return in >> ns ? static_cast<double>(ns) / 1e9 : 0;
}

// A share of one core in percent: the whole process's, and its window's alone.
struct Share {
  double process = -1, window = -1;
};

// What happens to the window once the build runs, before the measurement: nothing (the work
// screen), or the window minimized (true when that worked).
using Before = std::function<bool(pid_t)>;

// The share of one core the work screen takes: the project's Tamsel started with -build on a
// project chosen before, its archive served from a loopback server; 3 s for the download and
// the window, then the threads' run times over 15 s. With `before`, it runs after those 3 s,
// and the measurement starts 2 s later. Negative when the build was not running all that
// time, or `before` failed.
Share buildShares(const std::string& exe, const Env& more, const Before& before = {}) {
  Scratch dir;
  const fs::path zip = dir.path / "project.zip";
  tamsel::testing::makeZip(zip.string(), {tamsel::testing::ZipEntry::folder("demo-main/"),
                                          tamsel::testing::ZipEntry::file("demo-main/setup.sh", kProgressSetup)});
  tamsel::bench::FileServer srv(zip.string());
  fs::create_directories(dir.path / "game");
  std::ofstream(dir.path / "game" / "demo.dat") << "data";
  fs::create_directories(dir.path / "config" / "tamsel");
  std::ofstream(dir.path / "config" / "tamsel" / "demo.json")
      << "{\"root\": \"" << (dir.path / "recomp").string() << "\", \"game\": \"" << (dir.path / "game").string()
      << "\", \"built\": \"\", \"picked\": []}";
  Env env = more;
  for (const char* key : {"TAMSEL_WEB_BASE", "TAMSEL_API_BASE", "TAMSEL_RAW_BASE"}) env[key] = srv.url();
  pid_t pid = launch({exe, "-build"}, dir.env(env));
  Share share;
  sleepMs(3000);
  if (!before || before(pid)) {
    if (before) sleepMs(2000);
    const double a = cpuSecondsOfThreads(pid), w = cpuSecondsOfWindow(pid);
    auto t0 = Steady::now();
    sleepMs(15000);
    const double span = seconds(Steady::now() - t0);
    share.process = (cpuSecondsOfThreads(pid) - a) / span * 100;
    share.window = (cpuSecondsOfWindow(pid) - w) / span * 100;
  }
  // Still building, and it had been for a while: no end recorded, and its log holds the
  // progress lines of the time measured.
  const bool ended = slurp(dir.path / "config" / "tamsel" / "launcher.log").find("setup exit") != std::string::npos;
  size_t progress = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir.path / "recomp" / "logs", ec))
    if (e.path().extension() == ".log") {
      const std::string log = slurp(e.path());
      for (size_t at = log.find("] Compiling part"); at != std::string::npos; at = log.find("] Compiling part", at + 1))
        ++progress;
    }
  stop(pid);
  return !ended && progress >= 30 ? share : Share{};
}

// The whole process's share during a build, or below 0 when the build did not run through it.
double buildShare(const std::string& exe, const Env& more) { return buildShares(exe, more).process; }

// openbox on the bench's X server for as long as this lives: minimizing needs a window manager.
struct WindowManager {
  pid_t pid = -1;
  Display* d;
  explicit WindowManager(Display* display) : d(display) {
    auto program = onPath("openbox");
    if (!program) return;
    pid = launch({*program, "--sm-disable"}, {});
    for (int i = 0; i < 500 && !up(); ++i) sleepMs(10);
  }
  ~WindowManager() {
    if (pid > 0) stop(pid);
  }
  bool up() const {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool there = check && XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                             &n, &after, &data) == Success && n == 1;
    if (data) XFree(data);
    return there;
  }
  // Minimizes the one window it manages, as its own button would.
  bool minimizeTheWindow() const {
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", True);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (!list || XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 16, False, XA_WINDOW, &type, &format, &n, &after,
                                    &data) != Success || n != 1) {
      if (data) XFree(data);
      return false;
    }
    const Window w = reinterpret_cast<Window*>(data)[0];
    XFree(data);
    const bool asked = XIconifyWindow(d, w, DefaultScreen(d)) != 0;
    XSync(d, False);
    return asked;
  }
};

void workRow(const std::string& name, const std::string& where, double share) {
  if (share < 0) {
    std::printf("  work screen %s: the build did not run through the measurement\n", where.c_str());
    std::printf("BENCH %s - %% - - - fail:build-not-running\n", name.c_str());
    return;
  }
  std::printf("  work screen during a build %s: %.2f %% of one core over 15 s\n", where.c_str(), share);
  std::printf("BENCH %s %.2f %% - - - <=1\n", name.c_str(), share);
}

// The rows of a minimized window during a build, once `minimize` hid it: the window's own
// thread (which runs the frame loop), and the whole process, whose build thread goes on
// reading and logging the setup's output whatever the window does.
void minimizedRow(const std::string& name, const std::string& where, const std::string& project, const Env& env,
                  const std::function<bool()>& minimize) {
  const Share share = buildShares(project, env, [&](pid_t) { return minimize(); });
  if (share.process < 0) {
    std::printf("  minimized window %s: not minimized, or the build did not run through the measurement\n",
                where.c_str());
    std::printf("BENCH %s - %% - - - fail:not-measured\n", name.c_str());
    return;
  }
  std::printf("  minimized window during a build %s: %.3f %% of one core over 15 s; the process with its build: %.3f %%\n",
              where.c_str(), share.window, share.process);
  std::printf("BENCH %s %.3f %% - - - <=0.1\n", name.c_str(), share.window);
  std::printf("BENCH %s_process %.3f %% - - - -\n", name.c_str(), share.process);
}

void minimizedX11Row(Display* d, const std::string& project) {
  WindowManager wm(d);
  if (!wm.up()) {
    std::printf("  (openbox is not installed: no row for a minimized window on X11)\n");
    return;
  }
  minimizedRow("minimized_window_k1", "on X11 (openbox)", project, {{"GDK_SCALE", "1"}},
               [&] { return wm.minimizeTheWindow(); });
}

// ---- On a Wayland desktop ----

// What no window shows on the output.
constexpr unsigned long kDesktop = 0x203040;

unsigned long pixelOf(Display* d, Window w, int x, int y) {
  XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  XSync(d, False);
  XSetErrorHandler(old);
  unsigned long px = img ? XGetPixel(img, 0, 0) & 0xffffff : 0xffffffff;
  if (img) XDestroyImage(img);
  return px;
}

// weston with its X11 back end on this X server: a 1000 x 700 output at scale k, one colour
// behind the windows, no panel, no animations; XWayland beside it when asked.
struct Weston {
  Scratch dir;  // its runtime folder (0700, as mkdtemp makes it)
  pid_t pid = -1;
  Window output = 0;
  int k;
  std::string xwayland;

  Weston(Display* d, const std::string& program, int scale, bool withX) : k(scale) {
    std::ofstream(dir.path / "weston.ini") << "[core]\nidle-time=0\n" << (withX ? "xwayland=true\n" : "")
                                           << "[shell]\nbackground-color=0xff203040\npanel-position=none\n"
                                              "locking=false\nanimation=none\nstartup-animation=none\n"
                                              "close-animation=none\nfocus-animation=none\n[input-method]\npath=\n";
    // weston follows the X pointer by its moves since it entered the output: it waits outside.
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
    const std::string log = (dir.path / "weston.log").string();
    pid = launch({"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$LOG\" 2>&1", program, "--backend=x11-backend.so",
                  "--use-pixman", "--width=1000", "--height=700", "--scale=" + std::to_string(k), "--socket=bench",
                  "--idle-time=0", "--config=" + (dir.path / "weston.ini").string()},
                 {{"XDG_RUNTIME_DIR", dir.path.string()}, {"WAYLAND_DISPLAY", std::nullopt}, {"LOG", log}});
    for (int i = 0; i < 1000 && !ready(d, withX); ++i) sleepMs(10);
  }
  ~Weston() {
    if (pid > 0) stop(pid);
  }
  bool ready(Display* d, bool withX) {
    if (!fs::exists(dir.path / "bench")) return false;
    if (!output) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
          XWindowAttributes a;
          if (XGetWindowAttributes(d, children[i], &a) && a.width == 1000 * k && a.height == 700 * k) output = children[i];
        }
        if (children) XFree(children);
      }
    }
    if (!output || pixelOf(d, output, 1000 * k - 1, 0) != kDesktop) return false;
    if (!withX) return true;
    std::ifstream in(dir.path / "weston.log");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = all.find("xserver listening on display ");
    if (at == std::string::npos) return false;
    xwayland = all.substr(at + 29, all.find('\n', at) - at - 29);
    return true;
  }
  bool ok() const { return output != 0; }
  // A Wayland client of it: no X11 display (or XWayland's, for an X11 client).
  Env client(bool x11) const {
    Env e{{"XDG_RUNTIME_DIR", dir.path.string()}, {"WAYLAND_DISPLAY", "bench"}, {"GDK_SCALE", std::nullopt}};
    e["DISPLAY"] = x11 ? std::optional(xwayland) : std::nullopt;
    e["SDL_VIDEODRIVER"] = x11 ? std::optional<std::string>("x11") : std::nullopt;
    return e;
  }
};

// Minimizes Tamsel's window on weston as its user would: a click on the minimize button of its
// title bar (libdecor's: the third from the right, 32 units each, in a bar 24 units high),
// found from where its header band starts on the output.
bool minimizeOnWeston(Display* d, const Weston& w) {
  auto xdotool = onPath("xdotool");
  XWindowAttributes a;
  if (!xdotool || !XGetWindowAttributes(d, w.output, &a)) return false;
  XImage* img = XGetImage(d, w.output, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  int left = -1, top = -1;
  for (int y = 0; y < a.height && top < 0; ++y)
    for (int x = 0; x + 8 < a.width; ++x)
      if ((XGetPixel(img, x, y) & 0xffffff) == 0x0b0e14 && (XGetPixel(img, x + 8, y) & 0xffffff) == 0x0b0e14) {
        left = x, top = y;
        break;
      }
  XDestroyImage(img);
  if (top < 0) return false;
  const int x = left + (900 - 80) * w.k, y = top - 12 * w.k;
  pid_t pid = launch({*xdotool, "mousemove", "--window", std::to_string(w.output), std::to_string(x), std::to_string(y),
                      "click", "1"},
                     {});
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds from exec until the window shows on the output at a place that every placement
// weston may choose covers (logical 500, 400 of the output); then the output is let go back to
// its background before the next run.
double untilOnOutput(Display* d, const Weston& w, const std::vector<std::string>& argv, const Env& env) {
  const int x = 500 * w.k, y = 400 * w.k;
  auto t0 = Steady::now();
  pid_t pid = launch(argv, env);
  double took = -1;
  while (seconds(Steady::now() - t0) < 20) {
    // An X11 window shows black until its first frame arrives.
    if (const unsigned long px = pixelOf(d, w.output, x, y); px != kDesktop && px != 0) {
      took = seconds(Steady::now() - t0);
      break;
    }
    sleepMs(1);
  }
  stop(pid);
  for (int i = 0; i < 300 && pixelOf(d, w.output, x, y) != kDesktop; ++i) sleepMs(10);
  return took;
}

void waylandRows(Display* d, const std::string& exe, const std::string& baseline, const std::string& project,
                 int rounds) {
  auto program = onPath("weston");
  if (!program) {
    std::printf("  (weston is not installed: no Wayland rows)\n");
    return;
  }
  for (int k : {1, 2}) {
    Weston w(d, *program, k, k == 1);
    if (!w.ok()) {
      std::printf("  (weston did not start at scale %d)\n", k);
      continue;
    }
    std::vector<double> ours, base, xw;
    for (int i = 0; i < rounds; ++i) {
      Scratch dir;
      base.push_back(untilOnOutput(d, w, {baseline}, dir.env(w.client(false))));
      ours.push_back(untilOnOutput(d, w, {exe}, dir.env(w.client(false))));
      if (k == 1) xw.push_back(untilOnOutput(d, w, {exe}, dir.env(w.client(true))));
    }
    const double ms = tamsel::bench::median(ours) * 1000, baseMs = tamsel::bench::median(base) * 1000;
    std::printf("  exec to the first frame on Wayland (weston), scale %d: %.1f ms, a bare SDL program %.1f ms\n", k, ms,
                baseMs);
    row("first_frame_wayland_k" + std::to_string(k), ms, baseMs, 1.3);
    const double share = idleShare(exe, w.client(false));
    std::printf("  still window on Wayland at scale %d: %.2f %% of one core over 10 s\n", k, share);
    std::printf("BENCH idle_wayland_k%d %.2f %% - - - <=0.5\n", k, share);
    if (!project.empty())
      workRow("work_wayland_k" + std::to_string(k), "on Wayland at scale " + std::to_string(k),
              buildShare(project, w.client(false)));
    if (!project.empty() && k == 1)
      minimizedRow("minimized_wayland_k1", "on Wayland (weston)", project, w.client(false),
                   [&] { return minimizeOnWeston(d, w); });
    if (k == 1) {
      const double xms = tamsel::bench::median(xw) * 1000;
      std::printf("  the same Tamsel on XWayland beside it: %.1f ms\n", xms);
      std::printf("BENCH first_frame_xwayland_k1 %.1f ms first_frame_wayland_k1 %.1f %.2f -\n", xms, ms, xms / ms);
      const double xshare = idleShare(exe, w.client(true));
      std::printf("  still window on XWayland: %.2f %% of one core over 10 s\n", xshare);
      std::printf("BENCH idle_xwayland_k1 %.2f %% - - - -\n", xshare);
    }
  }
}

// Only the work screen's rows, on X11 and on weston at scales 1 and 2, as many times as asked:
// for trying a change to the work screen without the rest (a minute and a half a round).
int workOnly(const std::string& project, int rounds) {
  Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!d) return 1;
  const auto program = onPath("weston");
  for (int i = 0; i < rounds; ++i)
    for (int k : {1, 2}) {
      const std::string at = std::to_string(k);
      workRow("work_window_k" + at, "at k = " + at, buildShare(project, {{"GDK_SCALE", at}}));
      if (k == 1) minimizedX11Row(d, project);
      if (!program) continue;
      Weston w(d, *program, k, false);
      if (!w.ok()) continue;
      workRow("work_wayland_k" + at, "on Wayland at scale " + at, buildShare(project, w.client(false)));
      if (k == 1)
        minimizedRow("minimized_wayland_k1", "on Wayland (weston)", project, w.client(false),
                     [&] { return minimizeOnWeston(d, w); });
    }
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--work") return workOnly(argv[2], std::atoi(argv[3]));
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: %s <tamsel> <first_frame_baseline> [<tamsel of the bench project>]\n"
                 "       %s --work <tamsel of the bench project> <rounds>\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string exe = argv[1], baseline = argv[2], project = argc == 4 ? argv[3] : "";
  Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!d) {
    std::printf("  (no display: run under xvfb-run)\n");
    return 1;
  }
  // Runs take turns, so that the load of a shared machine falls on both alike.
  constexpr int kRounds = 7;
  for (int k : {1, 2}) {
    std::vector<double> ours, base;
    for (int i = 0; i < kRounds; ++i) {
      Scratch dir;
      const Env env = dir.env({{"GDK_SCALE", std::to_string(k)}});
      base.push_back(untilFirstFrame(d, {baseline}, env, k, 0x10131a));
      ours.push_back(untilFirstFrame(d, {exe}, env, k, 0x0b0e14));  // the header band
    }
    const double ms = tamsel::bench::median(ours) * 1000, baseMs = tamsel::bench::median(base) * 1000;
    std::printf("  exec to the first frame on screen, k = %d: %.1f ms, a bare SDL program %.1f ms (medians of %d)\n", k,
                ms, baseMs, kRounds);
    row("first_frame_k" + std::to_string(k), ms, baseMs, 1.3);
    if (k == 1) {
      std::vector<double> tour;
      for (int i = 0; i < kRounds; ++i) tour.push_back(untilFirstPicture(exe));
      const double tourMs = tamsel::bench::median(tour) * 1000;
      std::printf("  exec to the tour's first picture without a display: %.1f ms\n", tourMs);
      row("first_tour_picture", tourMs, baseMs, 1.3);
    }
  }
  for (int k : {1, 2}) {
    double share = idleShare(exe, {{"GDK_SCALE", std::to_string(k)}});
    std::printf("  still window (start screen) at k = %d: %.2f %% of one core over 10 s\n", k, share);
    std::printf("BENCH idle_window_k%d %.2f %% - - - <=0.5\n", k, share);
  }
  if (!project.empty()) {
    for (int k : {1, 2})
      workRow("work_window_k" + std::to_string(k), "at k = " + std::to_string(k),
              buildShare(project, {{"GDK_SCALE", std::to_string(k)}}));
    minimizedX11Row(d, project);
  }
  waylandRows(d, exe, baseline, project, kRounds);
  XCloseDisplay(d);
  return 0;
}
