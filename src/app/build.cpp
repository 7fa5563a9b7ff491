// The build run: starting a build, bringing in the sources, running the setup in its
// terminal, settling the outcome on the build thread and on the UI thread, and cancelling.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "log/log.h"
#include "net/fetch.h"
#include "term/term.h"

namespace tamsel {
namespace {

constexpr size_t kReadSize = 4096;

// What one build works from, copied from the record when it starts. The build thread reads
// only this, so a cancelled build that is still ending never reads the manifest or state
// while the UI thread changes them (a new root, a catalog pick).
struct BuildRun {
  int64_t gen = 0;  // this build's place in the order of builds
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  Clock::time_point start;
  std::string logPath;
  std::vector<source> sources;     // the project itself first, then the manifest's sources
  std::string root;                // the build root
  std::string dir;                 // the build folder, the setup's working folder
  std::string game;                // for "{game}"
  std::string choices;             // for "{choices}": the ticked ids joined with ","
  std::vector<std::string> setup;  // the command for this system, placeholders still in
  int stallSeconds = 60;           // App::stallSeconds
  // The kill of an earlier build's setup, still running on a worker: this build touches the
  // build folder only once that setup is gone.
  std::shared_future<void> after;
};

// The build the calling thread runs; none on other threads.
thread_local const BuildRun* tlRun = nullptr;

BuildRun snapshot(const App& a) {
  BuildRun r;
  r.sources.push_back({a.m.Repo, a.commit, a.m.name()});
  r.sources.insert(r.sources.end(), a.m.Sources.begin(), a.m.Sources.end());
  r.root = a.st.Root;
  r.dir = a.repoDir();
  r.game = a.st.Game;
  r.choices = join(a.m.picked(a.st.Picked), ",");
  r.setup = perOS(a.m.Setup);
  r.stallSeconds = a.stallSeconds;
  return r;
}

// Whether dir names a folder strictly inside the folder it is joined to. A manifest can come
// from the network (the all-games catalog), so its folders must not point anywhere else.
bool insideRoot(std::string_view dir) {
  if (dir.empty() || path::isAbs(dir)) return false;
  if (os::kSep == '\\' && dir.size() >= 2 && dir[1] == ':') return false;  // a drive: "C:x"
  bool named = false;
  size_t from = 0;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i < dir.size() && !os::isSep(dir[i])) continue;
    std::string_view elem = dir.substr(from, i - from);
    if (elem == "..") return false;
    if (!elem.empty() && elem != ".") named = true;
    from = i + 1;
  }
  return named;
}

// A figure for the transcript: "12.3 MB of 45.6 MB", or without the total when not known.
// Under a kilobyte the bytes are counted, so a small archive does not read "0 kB of 0 kB".
std::string amount(int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
  if (bytes < 1000 * 1000) return fmt::format("{} kB", bytes / 1000);
  if (bytes < 1000LL * 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
  return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
}
std::string received(int64_t got, int64_t total) {
  return "  " + amount(got) + (total >= 0 ? " of " + amount(total) : "");
}

// Downloads and unpacks one source. While it downloads, the transcript's current line shows
// the amount received, redrawn with a carriage return so only the latest figure stays; the
// build log gets the last figure only, so it stays readable.
Status download(App& app, const source& s, const std::string& root, const std::atomic<bool>& stop,
                int stallSeconds, BuildLog* log) {
  bool shown = false;
  int64_t got = 0, total = -1;
  net::FetchOptions options;
  options.cancelled = [&stop] { return stop.load(); };
  // The temporary archive, known to the record while it exists: a window closed during the
  // download removes it, as the process then ends without waiting for this thread.
  std::string partial;
  options.archive = [&app, &partial](const std::string& path) {
    std::lock_guard lock(app.mu);
    if (!partial.empty()) app.partials.erase(partial);
    partial = path;
    if (!path.empty()) app.partials.insert(path);
  };
  options.stallSeconds = stallSeconds;
  options.root = root;  // no link below it is followed while unpacking
  options.progress = [&](int64_t g, int64_t t) {
    got = g, total = t;
    app.out((shown ? "\r" : "") + received(got, total), nullptr);
    shown = true;
  };
  // Each retry gets a line of its own in the transcript and the build log, in place of the
  // amount it interrupts.
  options.retrying = [&](const net::Retry& r) {
    if (shown) app.out("\r", nullptr);
    shown = false;
    app.out(r.text() + "\n", log);
  };
  Status done = net::fetch(s.Repo, s.Ref, path::join({root, s.Dir}), options);
  if (shown) {
    app.out("\r", nullptr);
    app.out(received(got, total) + "\n", log);
  }
  return done;
}


// The text after the last "Setup stopped:" of the transcript, trimmed; empty when none.
std::string stoppedReason(const std::deque<std::string>& lines) {
  constexpr std::string_view kMark = "Setup stopped:";
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (size_t at = it->find(kMark); at != std::string::npos) return trim(std::string_view(*it).substr(at + kMark.size()));
  }
  return {};
}

std::string upperFirst(const std::string& s) {
  if (s.empty()) return s;
  size_t len;
  char32_t c = decodeUtf8(s, 0, &len);
  if (c == kReplacement && len == 1) return s;  // not a character: leave the bytes alone
  std::string out;
  appendUtf8(out, upperSimple(c));
  return out + s.substr(len);
}

std::string elapsed(Clock::time_point since) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
  return formatDuration(secs < 0 ? 0 : secs);
}

std::string trailer(int64_t code, Clock::time_point since) {
  return fmt::format("\n== exit code {} after {}\n", code, elapsed(since));
}

// Saves the state; a failure is not shown, but left in the launcher log: a lost `Built`
// marker or folder choice would otherwise leave no trace at all.
void saveOrNote(App& a) {
  if (Status saved = a.save(); !saved) note("state not saved: {}", saved.error().message());
}

// The finish action, on the UI thread.
void applyFinish(App& a, int64_t code, int64_t gen) {
  // A build started since then owns the screen; this outcome no longer applies to it.
  if (gen != a.buildGen.load()) return;
  a.findLaunchers();
  if (code == 0 && !a.launchers.empty()) {
    a.st.Built = a.commit;
    saveOrNote(a);
    a.show(scDone);
  } else if (code != -2) {
    a.show(scFail);
  }
}

}  // namespace

std::unique_ptr<BuildLog> BuildLog::open(const std::string& root, const std::string& name) {
  (void)makeDirs(root, 0755);
  auto top = net::disk::Folder::open(root);
  if (!top) return nullptr;
  auto logs = top->child("logs");
  if (!logs) return nullptr;
  return openIn(*logs, name);
}

std::unique_ptr<BuildLog> BuildLog::open(const std::string& path) {
  auto dir = net::disk::Folder::open(path::dir(path));
  if (!dir) return nullptr;
  return openIn(*dir, path::base(path));
}

std::unique_ptr<BuildLog> BuildLog::openIn(const net::disk::Folder& dir, const std::string& name) {
  // A build started within the same second as the one before reuses the name. The file is
  // made anew rather than truncated, so an older build thread still ending writes its last
  // lines into its own (now unlinked) file, never into the new build's log. Where an open
  // file cannot be removed (Windows), opening truncates it instead.
  (void)dir.remove(name);
  auto f = dir.createFile(name, 0644);
  if (!f) return nullptr;
  return std::unique_ptr<BuildLog>(new BuildLog(std::move(*f)));
}

BuildLog::~BuildLog() { close(); }

void BuildLog::write(std::string_view text) {
  // Each piece reaches the file at once (no buffer of ours): the user may open the log while
  // the build runs, and a crash must not take its last lines with it.
  if (f_.isOpen() && !text.empty()) (void)f_.write(text.data(), text.size());
}

void BuildLog::close() { (void)f_.close(); }

bool App::superseded() const { return tlRun && tlRun->gen != buildGen.load(); }

void App::build() {
  if (!m.isGame(st.Game)) return;
  saveOrNote(*this);

  auto run = std::make_shared<BuildRun>(snapshot(*this));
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
    stepText = "Getting the recomp's source";
    reason.clear();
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

  std::string name = m.name();
  if (!insideRoot(name)) name = "build";  // refused later; its log still lands in logs
  std::string file = fmt::format("{}-{:%Y%m%d-%H%M%S}.log", name, fmt::localtime(Clock::to_time_t(run->start)));
  logPath = path::join({st.Root, "logs", file});
  run->logPath = logPath;

  std::shared_ptr<BuildLog> log = BuildLog::open(st.Root, file);
  if (log)
    log->write(fmt::format("Tamsel installer: {} at {}, {}/{}\ngame: {}\nbuilding in: {}\n", m.Repo,
                           commit, os::name(), os::arch(), st.Game, repoDir()));
  spawn([this, run, log] {
    tlRun = run.get();
    finish(runBuild(log.get()), log.get());
    tlRun = nullptr;
  });
}

int64_t App::runBuild(BuildLog* log) {
  BuildRun own;  // called outside a build thread: work from the record as it stands
  const BuildRun* run = tlRun;
  if (!run) {
    own = snapshot(*this);
    run = &own;
  }
  const std::atomic<bool>& stop = *run->stop;
  if (run->after.valid()) run->after.wait();

  // The project comes first, then the manifest's sources, counted from 1. A source that names
  // no repository (a null in the list) is named by its place, not taken for the project.
  for (size_t i = 0; i < run->sources.size(); ++i) {
    const source& s = run->sources[i];
    std::string what = i == 0 ? std::string("the project") : fmt::format("source {} of the manifest", i);
    std::string why;
    if (s.Repo.empty())
      why = fmt::format("Refused to download {}: it names no repository.", what);
    else if (!insideRoot(s.Dir))
      why = fmt::format("Refused to download {}: its folder \"{}\" does not lie inside the build root.", s.Repo, s.Dir);
    else
      continue;
    out(why + "\n", log);
    setReason(why);
    return -1;
  }
  for (const auto& s : run->sources) {
    if (stop) return -2;
    out(fmt::format("Downloading {} ({})\n", s.Repo, s.Ref), log);
    if (Status got = download(*this, s, run->root, stop, run->stallSeconds, log); !got) {
      out(got.error().message() + "\n", log);
      if (stop) return -2;  // the transfer was aborted by the cancel, not by the network
      setReason("Could not download " + s.Repo + ". Check the internet connection and try again.");
      return -1;
    }
  }

  std::vector<std::string> cmd = run->setup;
  for (auto& e : cmd) e = replaceAll(replaceAll(e, "{game}", run->game), "{choices}", run->choices);
  if (cmd.empty()) {
    setReason("This installer has no setup command for " + os::name() + ".");
    return -1;
  }
  if (stop) return -2;
  out("\n> " + join(cmd, " ") + "\n", log);
  auto proc = term::Start(run->dir, cmd[0], std::vector<std::string>(cmd.begin() + 1, cmd.end()));
  if (!proc) {
    out(proc.error().message() + "\n", log);
    setReason("Could not start the setup: " + proc.error().message());
    return -1;
  }
  // A cancel that came while the setup was starting found no process to stop: stop it here.
  bool stopNow;
  {
    std::lock_guard lock(mu);
    stopNow = stop || superseded();
    if (!stopNow) pid = proc->Pid;
  }
  if (stopNow) term::Kill(proc->Pid);
  if (Status read = readOutput(*this, *proc, log); !read) {
    // Nobody reads the terminal any more: the setup would block on it once it is full, and
    // the build would never end. Say so, and end the setup.
    std::string why = "Could not read the setup's output: " + read.error().message();
    out(why + "\n", log);
    setReason(why);
    term::Kill(proc->Pid);
  }
  return proc->Wait();
}

void App::finish(int64_t code, BuildLog* log) {
  const std::string& path = tlRun ? tlRun->logPath : logPath;
  std::lock_guard lock(mu);
  if (superseded()) {
    // A newer build owns the transcript, reason, pid and screen: only this build's own log
    // hears how it ended.
    if (log) {
      log->write(trailer(-2, tlRun->start));
      note("setup exit -2: replaced by a newer build (its output: {})", path);
      log->close();
    } else {
      note("setup exit -2: replaced by a newer build");
    }
    return;
  }
  pid = 0;
  if (closing) {
    // The window was closed: the setup was stopped for that and did not fail, so no outcome
    // is recorded; the process is ending.
    if (log) {
      log->write(fmt::format("\n== the window was closed after {}\n", elapsed(start)));
      log->close();
    }
    return;
  }
  // The build's own stop flag tells a cancel, whatever the screen shows by now.
  const bool stopped = tlRun ? tlRun->stop->load() : buildStop && buildStop->load();
  if (stopped) code = -2;
  later.push_back([this, code, gen = tlRun ? tlRun->gen : buildGen.load()] { applyFinish(*this, code, gen); });
  if (reason.empty()) reason = stoppedReason(lines);
  if (reason.empty() && code != 0) reason = fmt::format("The setup ended with exit code {}.", code);
  reason = upperFirst(reason);
  if (log) {
    log->write(trailer(code, start));
    note("setup exit {}: {} (its output: {})", code, reason, path);
    log->close();
  } else {
    note("setup exit {}: {}", code, reason);
  }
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
    msg = "Stopped. Build again to carry on: finished steps are kept.";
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

void killProcessTree(int64_t pid) { term::Kill(pid); }

Status readOutput(App& app, term::Proc& proc, BuildLog* log) {
  constexpr int kTries = 20;  // a second of failed reads in a row
  std::array<char, kReadSize> buf;
  for (int failed = 0;;) {
    auto n = proc.Reader->Read(buf.data(), buf.size());
    if (!n) {
      if (++failed == kTries) return n.error();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    failed = 0;
    if (*n == 0) return {};
    app.out(term::Clean(std::string_view(buf.data(), *n)), log);
  }
}

}  // namespace tamsel
