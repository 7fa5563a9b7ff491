// Making the application record, loading a project into it, and saving its state.
#include "app/app.h"

#include "app/buildinfo.h"
#include "app/fonts.h"
#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "log/log.h"

namespace tamsel {

App::App() : commit(build::commit()) {}

App::~App() {
  for (auto& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

void App::spawn(std::function<void()> fn) {
  // Reap the threads that have ended, so a long session does not collect them.
  std::erase_if(workers_, [](Worker& w) {
    if (!*w.done) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back({std::thread([fn = std::move(fn), done] {
                        guardThread();  // a crash on this thread still leaves its record
                        fn();
                        *done = true;
                      }),
                      done});
}

void App::post(action fn) {
  std::lock_guard lock(mu);
  later.push_back(std::move(fn));
}

Result<std::unique_ptr<App>> newApp(bool allGames) {
  auto app = std::make_unique<App>();
  const std::string_view fonts[3] = {fonts::regular(), fonts::bold(), fonts::mono()};
  for (int i = 0; i < 3; ++i) {
    auto src = ui::FontSource::parse(fonts[i]);
    if (!src) return src.error();
    app->srcs[i] = std::move(*src);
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

void App::load(manifest pm) {
  m = std::move(pm);
  show(scStart);
  st = state{};
  if (auto c = parseAccent(m.Accent)) accent = Color{(*c)[0], (*c)[1], (*c)[2], 255};
  stPath = statePath(m.name());
  st.Root = defaultRoot();
  if (auto bytes = readFile(stPath)) st = readState(*bytes, st).value;

  if (m.isGame(st.Game)) {
    found = "The folder you chose before";
  } else if (std::string inBuild = path::join({repoDir(), "game"}); m.isGame(inBuild)) {
    st.Game = inBuild;
    found = "Already in the build folder";
  } else {
    std::tie(st.Game, found) = m.findGame();
  }

  findLaunchers();
  if (!launchers.empty()) show(scDone);
}

std::string App::repoDir() const { return path::join({st.Root, m.name()}); }

Status App::save() {
  (void)makeDirs(path::dir(stPath), 0755);  // a folder that cannot be made fails the write
  return writeFileAtomic(stPath, encodeState(st), 0644);
}

void App::show(screen s) {
  std::lock_guard lock(mu);
  scr = s;
}

}  // namespace tamsel
