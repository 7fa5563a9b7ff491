// The window's own costs, measured on the real program from outside: the processor time of
// a still window (the start screen, nothing moving) over 10 s at k = 1 and k = 2, and the time
// from exec to the first frame on screen, beside a bare SDL program measured the same way in
// the same run; also exec to the tour's first picture without a display.
//
//   window_bench <tamsel> <first_frame_baseline>      (under xvfb-run)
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
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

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

// The share of one core a still window takes: 3 s to settle, then 10 s measured.
double idleShare(const std::string& exe, int k) {
  Scratch dir;
  pid_t pid = launch({exe}, dir.env({{"GDK_SCALE", std::to_string(k)}}));
  sleepMs(3000);
  double a = cpuSecondsOf(pid);
  auto t0 = Steady::now();
  sleepMs(10000);
  double b = cpuSecondsOf(pid);
  double wall = seconds(Steady::now() - t0);
  stop(pid);
  return (b - a) / wall * 100;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <tamsel> <first_frame_baseline>\n", argv[0]);
    return 2;
  }
  const std::string exe = argv[1], baseline = argv[2];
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
  XCloseDisplay(d);
  for (int k : {1, 2}) {
    double share = idleShare(exe, k);
    std::printf("  still window (start screen) at k = %d: %.2f %% of one core over 10 s\n", k, share);
    std::printf("BENCH idle_window_k%d %.2f %% - - - <=0.5\n", k, share);
  }
  return 0;
}
