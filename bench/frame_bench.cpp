// Frame cost: a busy frame (the work screen with 14 transcript lines, the update notice and
// a status message) drawn by Draw at k = 1 and k = 2, against filling the frame alone in the
// same run; with a display, also the frame drawn into the window surface and presented.
#include <SDL2/SDL.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "building/run.h"
#include "start/frames.h"
#include "start/start.h"
#include "ui/headless.h"
#include "bench_support.h"

namespace {

using namespace tamsel;
constexpr double kTickMs = 1000.0 / 30;

// Milliseconds of processor time per call of f, median of n calls.
double cpuMs(int n, const std::function<void()>& f) { return bench::cpuSeconds(n, f) * 1000; }

// The work screen in the middle of a long build, as busy as a frame gets.
void stageBusyFrame(App& app) {
  std::lock_guard lock(app.mu);
  app.scr = scWork;
  app.details = true;
  app.step = 7, app.steps = 12;
  app.stepText = "Compiling the recompiled game code (this is the long one)";
  app.start = Clock::now() - std::chrono::seconds(754);
  app.lines.clear();
  for (int i = 0; i < 20; ++i) {
    std::string line = "[" + std::to_string(100 + i) + "/2417] Building CXX object src/game/CMakeFiles/game.dir/recomp/funcs_" +
                       std::to_string(i) + ".cpp.o";
    if (i % 3 == 0) line += "   warning: variable 'ctx' set but not used in function 'recomp_func_80012345' [-Wunused]";
    app.lines.push_back(line);
  }
  app.lines.emplace_back("[120/2417] Building CXX object src/game/CMakeFiles/game.dir/recomp/funcs_2");
  app.newTag = "v0.3.0";
  app.newURL = "https://example.invalid/releases/v0.3.0";
  app.msg = "Could not open the build folder: xdg-open is not installed on this computer";
}

// A setup's lines of n characters each, like a compiler's command lines, as out() takes them
// in (the transcript keeps what a screen can show of each).
std::string longLine(size_t n, int seed) {
  static const char* parts[] = {"-I/usr/include/x86_64-linux-gnu ", "-DNDEBUG ", "-O2 ", "-fPIC ",
                                "src/game/recomp/funcs_", "-Wno-unused-variable ", "--sysroot=/opt/sdk ",
                                "-isystem external/SDL2/include "};
  std::string s = "clang++ ";
  for (size_t i = static_cast<size_t>(seed); s.size() < n; ++i) s += parts[i % 8] + std::to_string(i % 97) + " ";
  s.resize(n);
  return s;
}

void stageLongLines(App& app, screen scr, size_t n) {
  BuildRun run(app);
  {
    std::lock_guard lock(app.mu);
    app.scr = scr;
    app.details = true;
    app.lines = {std::string()};
    app.step = 3, app.steps = 12;
    app.stepText = "Compiling the recompiled game code";
    app.start = Clock::now() - std::chrono::seconds(754);
    app.reason = "The setup ended with exit code 1.";
    app.newTag.clear();
    app.msg.clear();
  }
  for (int i = 0; i < 20; ++i) run.out(longLine(n, i) + "\n", nullptr);
  run.out(longLine(n, 99), nullptr);  // the line still being written
}

struct Figures {
  double fill, frame;
};

Figures measure(App& app, double k, const std::function<void(App&)>& stage) {
  ui::HeadlessEngine engine(k);
  app.engine = &engine;
  engine.setSize(LW, LH);
  AppFrames frames(app);
  engine.attach(frames);
  engine.tick();
  stage(app);
  for (int i = 0; i < 10; ++i) engine.draw();  // faces made, memory touched
  Canvas& frame = engine.frame();
  Figures f;
  f.fill = cpuMs(61, [&] { frame.fill(bg); });
  f.frame = cpuMs(61, [&] { engine.draw(); });
  return f;
}

// Drawing into the window surface and presenting it, as the window engine does.
void measureWindow(App& app) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::printf("  window: %s\n", SDL_GetError());
    return;
  }
  for (double k : {1.0, 2.0}) {
    SDL_Window* w = SDL_CreateWindow("frame_bench", 0, 0, static_cast<int>(LW * k), static_cast<int>(LH * k), 0);
    SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!s) {
      std::printf("  window at k = %.0f: %s\n", k, SDL_GetError());
      if (w) SDL_DestroyWindow(w);
      continue;
    }
    ui::HeadlessEngine engine(k);  // for k and the pointer only
    app.engine = &engine;
    engine.setSize(LW, LH);
    AppFrames frames(app);
    engine.attach(frames);
    engine.tick();
    stageBusyFrame(app);
    Canvas screen(s->pixels, s->w, s->h, s->pitch);
    SDL_Event ev;
    for (int i = 0; i < 10; ++i) {
      while (SDL_PollEvent(&ev)) {
      }
      app.Draw(screen);
      SDL_UpdateWindowSurface(w);
    }
    double present = cpuMs(61, [&] { SDL_UpdateWindowSurface(w); });
    std::vector<double> wall;
    double both = cpuMs(61, [&] {
      auto t0 = std::chrono::steady_clock::now();
      app.Draw(screen);
      SDL_UpdateWindowSurface(w);
      wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    });
    std::printf("  busy frame into the window, k = %.0f: present %.2f ms, draw + present %.2f ms CPU (%.1f ms wall) = %.1f %% of the tick\n",
                k, present, both, bench::median(wall), 100 * both / kTickMs);
    // For scripts/bench.sh: name, figure, unit, baseline, its figure, ratio, goal.
    std::printf("BENCH frame_window_k%.0f %.2f ms tick %.2f %.3f %s\n", k, both, kTickMs, both / kTickMs,
                k == 2 ? "ratio<=0.10" : "-");
    SDL_DestroyWindow(w);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main() {
  // The record reads and writes its state below HOME: keep it in a throwaway folder.
  char tmpl[] = "/tmp/tamsel-frame-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string home = tmpl;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

  auto made = newApp(false);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  App& app = **made;
  std::printf("busy frame: work screen, 14 transcript lines, update notice, status line (CPU ms, medians of 61)\n");
  for (double k : {1.0, 2.0}) {
    Figures f = measure(app, k, stageBusyFrame);
    std::printf("  k = %.0f: frame %.2f ms = %.1f %% of the 33 ms tick (goal at k = 2: <= 10 %%); filling it alone %.2f ms, "
                "the frame is %.1fx that\n",
                k, f.frame, 100 * f.frame / kTickMs, f.fill, f.frame / f.fill);
    std::printf("BENCH frame_headless_k%.0f %.2f ms tick %.2f %.3f %s\n", k, f.frame, kTickMs, f.frame / kTickMs,
                k == 2 ? "ratio<=0.10" : "-");
  }
  // What a still window spends: the start screen, drawn 30 times a second, with a note as
  // long as a real project's (it is wrapped, word by word, on every frame).
  for (double k : {1.0, 2.0}) {
    Figures f = measure(app, k, [](App& a) {
      std::lock_guard lock(a.mu);
      a.scr = scStart;
      a.m.Note = {{"default",
                   "Tamsel downloads the Tidewater Skies recomp and its tools, then rebuilds the game from your own copy "
                   "for the targets you tick. You need Git and about 6 GB of free space; on Windows the setup offers to "
                   "install the Visual Studio 2022 Build Tools if they are missing. The Windows and Linux targets are "
                   "known to work well; the others are experimental. The first build takes 30 to 60 minutes, later "
                   "builds only a few."}};
      a.newTag.clear();
      a.msg.clear();
    });
    std::printf("  still start screen, k = %.0f: frame %.2f ms, 30 a second = %.1f %% of a core in drawing\n", k, f.frame,
                100 * f.frame * 30 / 1000);
    // Drawn 30 times a second, the share of the tick is the share of a core.
    std::printf("BENCH still_frame_k%.0f %.2f ms tick %.2f %.3f %s\n", k, f.frame, kTickMs, f.frame / kTickMs,
                k == 1 ? "ratio<=0.05" : "-");
  }
  // Screens full of very long lines: what a setup that prints compiler command lines (or one
  // line of megabytes) makes the work screen (transcript shown) and the failure screen draw.
  for (screen scr : {scWork, scFail})
    for (size_t n : {1000, 20000, 200000}) {
      Figures f = measure(app, 2, [&](App& a) { stageLongLines(a, scr, n); });
      const char* name = scr == scWork ? "work" : "fail";
      std::printf("  %s screen full of %zu-character lines, k = 2: frame %.2f ms = %.1f %% of the tick\n", name, n,
                  f.frame, 100 * f.frame / kTickMs);
      std::printf("BENCH long_lines_%s_%zuk_k2 %.2f ms tick %.2f %.3f ratio<=0.10\n", name, n / 1000, f.frame, kTickMs,
                  f.frame / kTickMs);
    }
  // A header with a release tag of 200,000 characters (control characters in it) and a title
  // of a megabyte, over the busy work screen.
  {
    Figures f = measure(app, 2, [](App& a) {
      stageBusyFrame(a);
      std::lock_guard lock(a.mu);
      a.newTag = "v9\n" + std::string(200000, 'x');
      a.m.Title.clear();
      while (a.m.Title.size() < (1u << 20)) a.m.Title += "Tidewater Skies ";
    });
    std::printf("  busy frame with a huge tag and title, k = 2: frame %.2f ms = %.1f %% of the tick\n", f.frame,
                100 * f.frame / kTickMs);
    std::printf("BENCH huge_header_k2 %.2f ms tick %.2f %.3f ratio<=0.10\n", f.frame, kTickMs, f.frame / kTickMs);
    app.m.Title = "Demo Quest";
  }
  if (std::getenv("DISPLAY"))
    measureWindow(app);
  else
    std::printf("  (no display: run under xvfb-run to include the upload and present)\n");
  app.engine = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
