// Peak memory: the screenshot tour run by the real program (headless, and in a window when
// there is a display), and a whole build whose setup prints a gigabyte while the record ticks
// its headless engine 30 times a second. Each runs in a child process of its own, so the
// peak that wait4 reports is that run's alone.
//
//   memory_bench [path/to/tamsel] [megabytes of setup output]   (defaults: ../tamsel, 1000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "building/run.h"
#include "start/frames.h"
#include "start/start.h"
#include "base/os.h"
#include "support/zip_maker.h"
#include "ui/headless.h"
#include "bench_support.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

using tamsel::bench::FileServer;
using tamsel::bench::median;

constexpr double kTourTicks = 58;        // the tour's length in ticks
constexpr double kTickSeconds = 1.0 / 30;

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// A fresh folder below the temporary folder, removed at the end.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string tmpl = (fs::path(tamsel::os::tempDir()) / "tamsel-memory-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The record keeps its state and logs below HOME and the configuration folder, and nothing
// may reach the real code-hosting service.
void isolate(const fs::path& dir, const std::string& web) {
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "config");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  for (const char* key : {"TAMSEL_WEB_BASE", "TAMSEL_API_BASE", "TAMSEL_RAW_BASE"}) ::setenv(key, web.c_str(), 1);
}

struct ChildRun {
  double wall = 0;
  double peakMB = 0;  // the child's largest resident set
  int status = 0;
};

// Runs fn in a child process and reports its wall time and peak resident memory.
template <class F>
ChildRun inChild(F fn) {
  std::fflush(nullptr);
  auto t0 = Steady::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int code = 1;
    try {
      code = fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "memory_bench: %s\n", e.what());
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  ChildRun r;
  rusage ru{};
  if (::wait4(pid, &r.status, 0, &ru) != pid) throw std::runtime_error("wait4");
  r.wall = seconds(Steady::now() - t0);
  r.peakMB = static_cast<double>(ru.ru_maxrss) * 1024 / 1e6;  // Linux reports KiB
  return r;
}

size_t pictures(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
    n += it->path().extension() == ".png";
  return n;
}

// The tour of the real program, n times; with window false there is no display, so the
// headless engine draws, as fast as it can, instead of a window at 30 ticks a second.
void benchTour(const std::string& exe, bool window, int n) {
  std::vector<double> walls;
  double peak = 0;
  size_t shots = 0;
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    Scratch dir;
    ChildRun r = inChild([&] {
      isolate(dir.path, "http://127.0.0.1:9");
      if (!window) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
      }
      std::string shotsDir = (dir.path / "shots").string();
      ::execl(exe.c_str(), exe.c_str(), "-shots", shotsDir.c_str(), static_cast<char*>(nullptr));
      std::perror(exe.c_str());
      return 127;
    });
    shots = pictures(dir.path / "shots");
    ok = ok && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 && shots > 0;
    walls.push_back(r.wall);
    peak = std::max(peak, r.peakMB);
  }
  const char* how = window ? "window" : "headless";
  double wall = median(walls);
  fmt::print("tour ({}), {} runs: wall median {:.2f} s, peak RSS (largest) {:.1f} MB, {} pictures{}\n", how, n, wall,
             peak, shots, ok ? "" : "; a run FAILED");
  // For scripts/bench.sh: name, figure, unit, baseline, its figure, ratio, goal. The baseline
  // of the wall time is the tour's own length: 58 ticks at 30 a second.
  double ticks = kTourTicks * kTickSeconds;
  fmt::print("BENCH tour_{}_wall {:.2f} s 58_ticks_at_30/s {:.2f} {:.2f} {}\n", how, wall, ticks, wall / ticks,
             ok ? "value<=2.3" : "fail:tour-failed");
  fmt::print("BENCH tour_{}_peak_rss {:.1f} MB - - - {}\n", how, peak, ok ? "value<=80" : "fail:tour-failed");
}

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The setup: 100 blocks, each a "[i/100]" step line and then lines of 100 bytes, megabytes
// in all; then the launch file, so the build ends on the done screen.
std::string floodSetup(long megabytes) {
  long perBlock = megabytes * 1000 * 1000 / 100 / 100;
  return fmt::format(
      "i=0\nwhile [ $i -lt 100 ]; do\n  i=$((i+1))\n  echo \"[$i/100] Streaming\"\n"
      "  yes '{}' | head -n {}\ndone\n: > \"Demo (recomp).sh\"\n",
      std::string(99, 'x'), perBlock);
}

struct FloodFigures {
  double seconds = 0, baseMB = 0, peakMB = 0;
  size_t mostLines = 0, endLines = 0;
  int64_t endStep = 0;
  bool done = false;
  std::vector<double> tickMs;  // update + draw, while streaming
  double tickRate = 0;         // ticks a second while streaming
};

// Ticks the record at 30 a second until the build has left the work screen.
FloodFigures tickThrough(tamsel::App& app, tamsel::ui::HeadlessEngine& engine) {
  FloodFigures f;
  auto begin = Steady::now(), next = begin, streamFrom = begin;
  int streamTicks = 0;
  bool streaming = false;
  while (seconds(Steady::now() - begin) < 900) {
    auto t0 = Steady::now();
    bool end = engine.tick();
    engine.draw();
    double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    int64_t step;
    {
      std::lock_guard lock(app.mu);
      f.mostLines = std::max(f.mostLines, app.lines.size());
      step = app.step;
    }
    // From the fifth block on the transcript is full and every buffer is made: from there the
    // resident set must stay flat.
    if (!streaming && step >= 5) streaming = true, streamFrom = Steady::now(), f.baseMB = residentMB();
    if (streaming && step < 100) {
      f.peakMB = std::max(f.peakMB, residentMB());
      f.tickMs.push_back(ms);
      ++streamTicks;
      f.tickRate = streamTicks / std::max(1e-9, seconds(Steady::now() - streamFrom));
    }
    if (end || app.scr != tamsel::scWork) break;
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
    if (Steady::now() > next + std::chrono::milliseconds(100)) next = Steady::now();  // fell behind: no catch-up burst
  }
  f.seconds = seconds(Steady::now() - begin);
  std::lock_guard lock(app.mu);
  f.done = app.scr == tamsel::scDone;
  f.endLines = app.lines.size();
  f.endStep = app.step;
  return f;
}

// In the child: the whole build, from the download to the done screen.
int floodBuild(long megabytes) {
  Scratch dir;
  const std::string zip = (dir.path / "project.zip").string();
  tamsel::testing::makeZip(zip, {tamsel::testing::ZipEntry::folder("demo-main/"),
                                 tamsel::testing::ZipEntry::file("demo-main/setup.sh", floodSetup(megabytes))});
  FileServer srv(zip);
  isolate(dir.path, srv.url());
  fs::create_directories(dir.path / "game");
  std::ofstream(dir.path / "game" / "demo.dat") << "data";

  auto made = tamsel::newApp(false);
  if (!made) throw std::runtime_error("newApp: " + made.error().message());
  tamsel::App& app = **made;
  tamsel::ui::HeadlessEngine engine(1.0);
  app.engine = &engine;
  engine.setSize(tamsel::LW, tamsel::LH);
  tamsel::AppFrames frames(app);
  engine.attach(frames);
  app.st.Game = (dir.path / "game").string();
  app.st.Root = (dir.path / "recomp").string();
  double idleMB = residentMB();
  app.build();
  {
    std::lock_guard lock(app.mu);
    app.details = true;  // the transcript is drawn on every frame
  }
  FloodFigures f = tickThrough(app, engine);
  std::error_code ec;
  double logMB = static_cast<double>(fs::file_size(app.logPath, ec)) / 1e6;
  if (app.scr == tamsel::scWork) app.cancel();
  app.engine = nullptr;

  fmt::print("build with {} MB of setup output: {} in {:.1f} s ({:.0f} MB/s through pty, Clean and out), build log "
             "{:.0f} MB\n", megabytes, f.done ? "done screen" : "DID NOT FINISH", f.seconds, megabytes / f.seconds,
             logMB);
  fmt::print("  resident: {:.1f} MB idle, {:.1f} MB once the transcript was full, {:.1f} MB at most while streaming\n",
             idleMB, f.baseMB, f.peakMB);
  fmt::print("  transcript: {} lines at most, {} at the end (step {}/100)\n", f.mostLines, f.endLines, f.endStep);
  fmt::print("  UI while streaming: {:.1f} ticks a second; update + draw median {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms\n",
             f.tickRate, median(f.tickMs), percentile(f.tickMs, 0.99), percentile(f.tickMs, 1.0));
  const char* fail = f.done ? nullptr : "fail:build-did-not-finish";
  fmt::print("BENCH flood_rss_growth {:.1f} MB rss_with_full_transcript {:.1f} {:.3f} {}\n", f.peakMB, f.baseMB,
             f.peakMB / std::max(1e-9, f.baseMB), fail ? fail : "ratio<=1.10");
  fmt::print("BENCH flood_transcript_lines {} lines - - - {}\n", f.mostLines,
             fail ? fail : (f.endLines == 5000 ? "value<=5000" : "fail:transcript-not-full"));
  fmt::print("BENCH flood_tick_rate {:.1f} ticks/s target 30 {:.2f} {}\n", f.tickRate, f.tickRate / 30,
             fail ? fail : "ratio>=0.95");
  fmt::print("BENCH flood_throughput {:.0f} MB/s - - - -\n", megabytes / f.seconds);
  std::fflush(nullptr);
  return f.done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = argc > 1 ? argv[1] : (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tamsel").string();
  long megabytes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000;
  if (!fs::exists(exe)) {
    fmt::print(stderr, "memory_bench: no program at {}\n", exe);
    return 1;
  }
  try {
    benchTour(exe, false, 3);
    if (std::getenv("DISPLAY"))
      benchTour(exe, true, 3);
    else
      fmt::print("(no display: run under xvfb-run to measure the tour in a window too)\n");
    ChildRun r = inChild([&] { return floodBuild(megabytes); });
    bool ok = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
    fmt::print("  peak RSS of the whole build process: {:.1f} MB\n", r.peakMB);
    fmt::print("BENCH flood_peak_rss {:.1f} MB - - - {}\n", r.peakMB, ok ? "value<=80" : "fail:build-failed");
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    fmt::print(stderr, "memory_bench: {}\n", e.what());
    return 1;
  }
}
