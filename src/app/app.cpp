// The application record: its threads and deferred actions, loading a project into it, and
// saving its state.
#include "app/app.h"

#include "app/buildinfo.h"
#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "lang/lang.h"
#include "log/log.h"
#include "term/term.h"

namespace tamsel {

App::App() : commit(build::commit()), killTree([](int64_t pid) { term::Kill(pid); }) {}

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
  {
    std::lock_guard lock(mu);
    later.push_back(std::move(fn));
  }
  ui::wakeLoop();  // a window nobody sees would otherwise take it only at its next look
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
    found = lang::marked("The folder you chose before");
  } else if (std::string inBuild = path::join({repoDir(), "game"}); m.isGame(inBuild)) {
    st.Game = inBuild;
    found = lang::marked("Already in the build folder");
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

IRect regionOf(double x, double y, double w, double h) {
  IRect r{{static_cast<int64_t>(x), static_cast<int64_t>(y)},
          {static_cast<int64_t>(x + w), static_cast<int64_t>(y + h)}};
  if (r.Max.X < r.Min.X) std::swap(r.Max.X, r.Min.X);
  if (r.Max.Y < r.Min.Y) std::swap(r.Max.Y, r.Min.Y);
  return r;
}

}  // namespace tamsel
