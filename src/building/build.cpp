// The UI thread's side of builds: starting one on a thread of its own, cancelling it, and
// stopping it when the window closes.
#include "app/app.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <deque>
#include <thread>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "building/run.h"
#include "log/log.h"

namespace tamsel {
namespace {

// What the project's build log and lock are named after.
std::string logName(const manifest& m) {
  std::string name = m.name();
  return insideRoot(name) ? name : "build";  // refused later; its log still lands in logs
}

// Takes the lock on the build folder for a build starting now: a file in the build root's
// logs, named after the project. False when another Tamsel holds it, building there now. A
// build of this window still ending holds it too: the new build shares it, so the folder is
// never free between the two. When no lock can be had at all (a read-only root, a file
// system without locks), the build goes on without one, as it did before there was one, and
// the launcher log says why.
bool takeBuildFolder(App& app, std::shared_ptr<disk::FileLock>& out) {
  std::string file = logName(app.m) + ".lock";
  std::string logs = path::join({app.st.Root, "logs"});
  if (auto held = app.folderLock.lock(); held && app.folderLockPath == path::join({logs, file})) {
    out = std::move(held);
    return true;
  }
  (void)makeDirs(app.st.Root, 0755);
  auto top = disk::Folder::open(app.st.Root);
  auto dir = top ? top->child("logs") : Result<disk::Folder>(top.error());
  auto taken = dir ? dir->tryLock(file) : Result<std::optional<disk::FileLock>>(dir.error());
  if (!taken) {
    note("build folder not locked; the build goes on without it: {}", taken.error().message());
    return true;
  }
  if (!*taken) return false;
  out = std::make_shared<disk::FileLock>(std::move(**taken));
  app.folderLock = out;
  app.folderLockPath = path::join({logs, file});
  return true;
}

}  // namespace

void App::build() {
  if (!m.isGame(st.Game)) return;
  std::shared_ptr<disk::FileLock> folder;
  if (!takeBuildFolder(*this, folder)) {
    std::lock_guard lock(mu);
    msg = tr("This project is being built in another Tamsel window.");
    return;
  }
  saveOrNote(*this);

  auto run = std::make_shared<BuildRun>(*this);
  run->folderLock = std::move(folder);
  std::deque<std::string> old;  // the last transcript, freed after the lock
  int64_t running;
  {
    std::lock_guard lock(mu);
    scr = scWork;
    msg.clear();
    details = false;
    old.swap(lines);
    lines.emplace_back();
    step = 0;
    steps = 0;
    stepText = tr("Getting the recomp's source");
    reason.clear();
    reasonShown.clear();
    start = run->start = Clock::now();
    // One build at a time. The screens start a build only after the last one was cancelled
    // or has finished; a build still running otherwise is stopped here. Its thread may still
    // be ending: from now on it reports nothing (out, setReason, pid and finish check the
    // generation under mu and drop what an older build says) rather than making this thread
    // wait for it, so the UI never blocks on a download or a setup that is winding down.
    running = pid;
    pid = 0;
    if (buildStop) *buildStop = true;
    buildStop = run->stop;
    run->gen = ++buildGen;
  }
  if (running != 0) killInBackground(running);
  run->after = lastKill;

  std::string stem = fmt::format("{}-{:%Y%m%d-%H%M%S}", logName(m), fmt::localtime(Clock::to_time_t(run->start)));
  std::shared_ptr<BuildLog> log = BuildLog::open(st.Root, stem);
  // Without a log file, the path still names the file that was meant to be made.
  logPath = log ? log->path() : path::join({st.Root, "logs", stem + ".log"});
  run->logPath = logPath;
  if (log)
    log->write(fmt::format("Tamsel installer: {} at {}, {}/{}\ngame: {}\nbuilding in: {}\n", m.Repo,
                           commit, os::name(), os::arch(), st.Game, repoDir()));
  spawn([run, log] { run->work(log.get()); });
}

void App::cancel() {
  int64_t running;
  {
    std::lock_guard lock(mu);
    running = pid;
    // Forgetting its id keeps a later kill (a new build, the window's close) from hitting a
    // process that reused the number.
    pid = 0;
    scr = scStart;
    msg = tr("Stopped. Build again to carry on: finished steps are kept.");
    if (buildStop) *buildStop = true;
  }
  if (running != 0) killInBackground(running);
}

void App::killInBackground(int64_t pid) {
  auto done = std::make_shared<std::promise<void>>();
  lastKill = done->get_future().share();
  ++killsRunning;
  spawn([kill = killTree, pid, done, this] {
    kill(pid);
    done->set_value();
    --killsRunning;
  });
}

void App::closeDown() {
  int64_t running;
  std::set<std::string> partial;
  {
    std::lock_guard lock(mu);
    closing = true;  // before the kill: the build's end must not take the kill for a failure
    running = pid;
    pid = 0;
    if (buildStop) *buildStop = true;  // a download ends at its next progress check
    partial.swap(partials);
  }
  // The process ends without waiting for the build thread, which would remove its temporary
  // archive itself; the file goes now. (An open file can be removed on every system Tamsel
  // runs on: the Windows side opens it for that.)
  std::set<std::string> left;
  for (const std::string& p : partial)
    if (!removeFile(p) && fileExists(p)) left.insert(p);
  if (!left.empty()) {
    std::lock_guard lock(mu);
    partials.merge(left);
  }
  if (running != 0) killInBackground(running);
}

bool App::settle(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    bool archivesLeft;
    {
      std::lock_guard lock(mu);
      std::erase_if(partials, [](const std::string& p) { return removeFile(p) || !fileExists(p); });
      archivesLeft = !partials.empty();
    }
    if (killsRunning == 0 && !archivesLeft) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tamsel
