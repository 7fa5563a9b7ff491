// Start-up: the application record made and wired to its window, the immediate build, the
// release check, and the frame loop to its end.
#include "start/start.h"

#include "app/buildinfo.h"
#include "app/fonts.h"
#include "app/language.h"
#include "base/os.h"
#include "catalog/update_check.h"
#include "lang/lang.h"
#include "start/frames.h"
#include "ui/headless.h"
#include "ui/window.h"

namespace tamsel {
namespace {

bool hasDisplay() { return os::env("DISPLAY") || os::env("WAYLAND_DISPLAY") || os::name() != "linux"; }

}  // namespace

Result<std::unique_ptr<App>> newApp(bool allGames) {
  auto app = std::make_unique<App>();
  const std::string_view fonts[3] = {fonts::regular(), fonts::bold(), fonts::mono()};
  for (int i = 0; i < 3; ++i) {
    TAMSEL_TRY_ASSIGN(app->srcs[i], ui::FontSource::parse(fonts[i]));
  }
  os::setEnv("TAMSEL", "1");

  if (allGames) {
    auto cat = loadCatalog(build::catalogJson());
    if (cat.error) return Error::wrap("catalog.json: ", *cat.error);
    app->games = std::move(cat.value);
    app->isBuilt.assign(app->games->size(), false);
    app->toPicker();
    return app;
  }
  auto m = loadManifest(build::launcherJson());
  if (m.error) return Error::wrap("launcher.json: ", *m.error);
  app->load(std::move(m.value));
  return app;
}

Status runApp(const Options& options) {
  auto made = newApp(options.all);
  if (!made) return made.error();
  App& app = **made;
  app.shots = options.shots;
  app.useLanguage(startLanguage(options.lang));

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
  engine->setTitle(app.games ? "Tamsel " + version : tr("{title} — Tamsel installer {version}", {{"title", app.m.Title}, {"version", version}}));
  engine->setSize(LW, LH);
  engine->setTicksPerSecond(30);
  AppFrames frames(app);
  // The release check loads the network libraries and starts threads: begun before the
  // window is up, it competes with the first frame for the processor.
  if (version.rfind("v", 0) == 0 && app.shots.empty() && !app.games)
    frames.afterShown = [&app] { startReleaseCheck(app); };
  Status end = engine->run(frames);
  app.engine = nullptr;
  if (!end && end.error().domain() == ErrorDomain::display) {
    // The window system went away: the build stops as the window's close stops it. SDL's
    // teardown would only talk to a connection that is gone, and the process ends soon.
    app.closeDown();
    (void)engine.release();
  } else {
    engine.reset();  // the window goes at once
  }
  // A setup still being killed is waited for (the kill command can take seconds on
  // Windows), and a partial archive that could not be removed at once is tried again; the
  // window is gone meanwhile.
  (void)app.settle(std::chrono::seconds(15));
  made->release();  // threads may still hold the record; the process ends right after this
  return end;
}

}  // namespace tamsel
