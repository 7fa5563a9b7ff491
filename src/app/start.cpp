// The entry's steps from the application record to the end of the frame loop.
#include "app/start.h"

#include "app/app.h"
#include "app/buildinfo.h"
#include "app/releases.h"
#include "base/os.h"
#include "ui/headless.h"

namespace tamsel {
namespace {

bool hasDisplay() { return os::env("DISPLAY") || os::env("WAYLAND_DISPLAY") || os::name() != "linux"; }

}  // namespace

Status runApp(const Options& options) {
  auto made = newApp(options.all);
  if (!made) return made.error();
  App& app = **made;
  app.shots = options.shots;

  // The window first: a build (or a release check) started before a window that then cannot
  // open would leave nothing to show it, and the record could not go before that build has
  // ended. Nothing has started when the window fails, so leaving is immediate.
  // The tour runs without a display too: then the headless engine draws at k = 1.
  std::unique_ptr<ui::Engine> engine;
  if (hasDisplay() || app.shots.empty()) {
    auto window = ui::openWindow();
    if (window)
      engine = std::move(*window);
    else if (app.shots.empty())
      return window.error();
  }
  if (!engine) engine = std::make_unique<ui::HeadlessEngine>(1.0);
  app.engine = engine.get();

  // Before the loop's first tick, so the first frame already shows the work screen.
  if (options.build) app.build();
  std::string version(build::version());
  if (version.rfind("v", 0) == 0 && app.shots.empty() && !app.games) startReleaseCheck(app);

  engine->setTitle(app.games ? "Tamsel " + version : app.m.Title + " — Tamsel installer " + version);
  engine->setSize(LW, LH);
  engine->setTicksPerSecond(30);
  Status end = engine->run(app);
  app.engine = nullptr;
  engine.reset();  // the window goes at once
  // A setup still being killed is waited for (the kill command can take seconds on
  // Windows), and a partial archive that could not be removed at once is tried again; the
  // window is gone meanwhile.
  (void)app.settle(std::chrono::seconds(15));
  made->release();  // threads may still hold the record; the process ends right after this
  return end;
}

}  // namespace tamsel
