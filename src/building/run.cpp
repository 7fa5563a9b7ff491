// A build run on its own thread: bringing in the sources, running the setup in its terminal,
// and settling the outcome on the build thread and then on the UI thread.
#include "building/run.h"

#include <fmt/format.h>

#include <array>
#include <thread>

#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop/launchers.h"
#include "log/log.h"
#include "net/fetch.h"

namespace tamsel {
namespace {

constexpr size_t kReadSize = 4096;

// A figure for the transcript: "12.3 MB of 45.6 MB", or without the total when not known.
std::string received(int64_t got, int64_t total) {
  return "  " + formatAmount(got) + (total >= 0 ? " of " + formatAmount(total) : "");
}

// Downloads and unpacks one source. While it downloads, the transcript's current line shows
// the amount received, redrawn with a carriage return so only the latest figure stays; the
// build log gets the last figure only, so it stays readable.
Status download(BuildRun& run, const source& s, BuildLog* log) {
  App& app = run.app;
  bool shown = false;
  int64_t got = 0, total = -1;
  net::FetchOptions options;
  options.cancelled = [stop = run.stop] { return stop->load(); };
  // The temporary archive, known to the record while it exists: a window closed during the
  // download removes it, as the process then ends without waiting for this thread.
  std::string partial;
  options.archive = [&app, &partial](const std::string& path) {
    std::lock_guard lock(app.mu);
    if (!partial.empty()) app.partials.erase(partial);
    partial = path;
    if (!path.empty()) app.partials.insert(path);
  };
  options.stallSeconds = run.stallSeconds;
  options.root = run.root;  // no link below it is followed while unpacking
  options.progress = [&](int64_t g, int64_t t) {
    got = g, total = t;
    run.out((shown ? "\r" : "") + received(got, total), nullptr);
    shown = true;
  };
  // Each retry gets a line of its own in the transcript and the build log, in place of the
  // amount it interrupts.
  options.retrying = [&](const net::Retry& r) {
    if (shown) run.out("\r", nullptr);
    shown = false;
    run.out(r.text() + "\n", log);
  };
  Status done = net::fetch(s.Repo, s.Ref, path::join({run.root, s.Dir}), options);
  if (shown) {
    run.out("\r", nullptr);
    run.out(received(got, total) + "\n", log);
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

// A build ended while the user looked elsewhere (a first build takes the best part of an
// hour): the window asks for attention and the desktop shows a notification. UI thread.
void tellTheEnd(App& a, bool done) {
  if (!a.engine || a.engine->focused()) return;
  a.engine->askAttention();
  std::string summary, body;
  if (done) {
    summary = tr("{title} is ready to play", {{"title", a.m.Title}});
    body = tr("Built in {folder}", {{"folder", a.repoDir()}});
  } else {
    summary = tr("{title} could not be built", {{"title", a.m.Title}});
    std::lock_guard lock(a.mu);
    body = !a.reasonShown.empty() ? a.reasonShown : a.reason.empty() ? tr("The build stopped.") : a.reason;
  }
  // The notification service answers over the bus, which the UI thread does not wait for.
  a.spawn([summary, body] { desktop::notify(summary, body); });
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
    tellTheEnd(a, true);
  } else if (code != kBuildCancelled) {
    a.show(scFail);
    tellTheEnd(a, false);
  }
}

// Said once a run: a machine without logind or a screen saver stays so, and every build
// would say the same.
void noteSleepOnce(const std::string& why) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) note("sleep could not be held off during builds: {}", why);
}

}  // namespace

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

void saveOrNote(App& a) {
  if (Status saved = a.save(); !saved) note("state not saved: {}", saved.error().message());
}

BuildRun::BuildRun(App& a) : app(a), gen(a.buildGen.load()) {
  sources.push_back({a.m.Repo, a.commit, a.m.name()});
  sources.insert(sources.end(), a.m.Sources.begin(), a.m.Sources.end());
  root = a.st.Root;
  dir = a.repoDir();
  game = a.st.Game;
  choices = join(a.m.picked(a.st.Picked), ",");
  setup = perOS(a.m.Setup);
  play = a.m.Play;
  stallSeconds = a.stallSeconds;
  title = a.m.Title;
}

bool BuildRun::superseded() const { return gen != app.buildGen.load(); }

void BuildRun::work(BuildLog* log) {
  // A laptop or handheld left alone would suspend in the middle of a compile, which rarely
  // survives it. Both live on this thread, as the Windows side needs.
  desktop::KeepAwake awake(tr("Building {title}", {{"title", title}}));
  if (!awake.held()) noteSleepOnce(awake.failure());
  desktop::TaskbarProgress bar;
  taskbar_ = &bar;
  showProgress(0, 0);
  finish(runBuild(log), log);
  taskbar_ = nullptr;
  switch (ending) {
    case Ending::failed: bar.failed(); break;
    case Ending::replaced: bar.leave(); break;  // the newer build's progress stays
    default: bar.clear(); break;
  }
  folderLock.reset();  // now, not when the thread's last object goes
}

void BuildRun::showProgress(int64_t step, int64_t steps) {
  if (taskbar_) taskbar_->show(barFraction(step, steps));
}

int64_t BuildRun::runBuild(BuildLog* log) {
  const std::atomic<bool>& stop = *this->stop;
  if (after.valid()) after.wait();

  // The project comes first, then the manifest's sources, counted from 1. A source that names
  // no repository (a null in the list) is named by its place, not taken for the project.
  for (size_t i = 0; i < sources.size(); ++i) {
    const source& s = sources[i];
    lang::Said why;
    if (s.Repo.empty() && i == 0)
      why = lang::said("Refused to download the project: it names no repository.");
    else if (s.Repo.empty())
      why = lang::said("Refused to download source {number} of the manifest: it names no repository.", {{"number", i}});
    else if (!insideRoot(s.Dir))
      why = lang::said("Refused to download {repo}: its folder \"{folder}\" does not lie inside the build root.",
                       {{"repo", s.Repo}, {"folder", s.Dir}});
    else
      continue;
    out(why.english + "\n", log);
    setReason(why);
    return kSetupNotRun;
  }
  for (const auto& s : sources) {
    if (stop) return kBuildCancelled;
    out(fmt::format("Downloading {} ({})\n", s.Repo, s.Ref), log);
    if (Status got = download(*this, s, log); !got) {
      out(got.error().message() + "\n", log);
      if (got.error().isCancel() || stop) return kBuildCancelled;  // not the network's doing
      setReason(lang::said("Could not download {repo}. Check the internet connection and try again.", {{"repo", s.Repo}}));
      return kSetupNotRun;
    }
  }

  std::vector<std::string> cmd = setup;
  for (auto& e : cmd) e = replaceAll(replaceAll(e, "{game}", game), "{choices}", choices);
  if (cmd.empty()) {
    // TRANSLATORS: {system} is "linux", "windows" or "darwin".
    setReason(lang::said("This installer has no setup command for {system}.", {{"system", os::name()}}));
    return kSetupNotRun;
  }
  if (stop) return kBuildCancelled;
  out("\n> " + join(cmd, " ") + "\n", log);
  auto proc = term::Start(dir, cmd[0], std::vector<std::string>(cmd.begin() + 1, cmd.end()));
  if (!proc) {
    out(proc.error().message() + "\n", log);
    setReason(lang::said("Could not start the setup: {error}", {{"error", proc.error().message()}}));
    return kSetupNotRun;
  }
  // A cancel that came while the setup was starting found no process to stop: stop it here.
  bool stopNow;
  {
    std::lock_guard lock(app.mu);
    stopNow = stop || superseded();
    if (!stopNow) app.pid = proc->Pid;
  }
  if (stopNow) proc->Kill();
  if (Status read = readOutput(*this, *proc, log); !read) {
    // Nobody reads the terminal any more: the setup would block on it once it is full, and
    // the build would never end. Say so, and end the setup.
    lang::Said why = lang::said("Could not read the setup's output: {error}", {{"error", read.error().message()}});
    out(why.english + "\n", log);
    setReason(why);
    proc->Kill();
  }
  return proc->Wait();
}

void BuildRun::finish(int64_t code, BuildLog* log) {
  const std::string& path = logPath;
  // A setup that reports success but leaves nothing to play has failed all the same, and the
  // failure screen must say why. Looked for before the lock: it reads the disk.
  const bool nothingToPlay = code == 0 && findLaunchFiles(dir, play).empty();
  std::lock_guard lock(app.mu);
  if (superseded()) {
    ending = Ending::replaced;
    // A newer build owns the transcript, reason, pid and screen: only this build's own log
    // hears how it ended.
    if (log) {
      log->write(trailer(kBuildCancelled, start));
      note("setup exit {}: replaced by a newer build (its output: {})", kBuildCancelled, path);
      log->close();
    } else {
      note("setup exit {}: replaced by a newer build", kBuildCancelled);
    }
    return;
  }
  app.pid = 0;
  if (app.closing) {
    ending = Ending::closed;
    // The window was closed: the setup was stopped for that and did not fail, so no outcome
    // is recorded; the process is ending.
    if (log) {
      log->write(fmt::format("\n== the window was closed after {}\n", elapsed(app.start)));
      log->close();
    }
    return;
  }
  // The build's own stop flag tells a cancel, whatever the screen shows by now.
  if (stop->load()) code = kBuildCancelled;
  ending = code == kBuildCancelled ? Ending::cancelled : code == 0 && !nothingToPlay ? Ending::done : Ending::failed;
  app.later.push_back([&a = app, code, gen = gen] { applyFinish(a, code, gen); });
  std::string& reason = app.reason;
  if (reason.empty()) reason = stoppedReason(app.lines);  // the setup's own words, as they are
  lang::Said why;
  if (reason.empty() && code != 0) why = lang::said("The setup ended with exit code {code}.", {{"code", code}});
  if (reason.empty() && code == 0 && nothingToPlay)
    why = lang::said("The setup ended without an error, but no launch file matching \"{pattern}\" was found in {folder}.",
                     {{"pattern", play}, {"folder", dir}});
  if (!why.english.empty()) {
    reason = why.english;
    app.reasonShown = why.shown;
  }
  reason = upperFirst(reason);
  if (log) {
    log->write(trailer(code, app.start));
    note("setup exit {}: {} (its output: {})", code, reason, path);
    log->close();
  } else {
    note("setup exit {}: {}", code, reason);
  }
}

Status readOutput(BuildRun& run, term::Proc& proc, BuildLog* log) {
  constexpr int kTries = 20;  // a second of failed reads in a row
  std::array<char, kReadSize> buf;
  // A pseudo console ends lines with CR LF, and a read may end between the two: taken alone,
  // that CR would empty the line it ends (a lone CR redraws its line), losing a "Setup
  // stopped:" line and so the failure's reason. A read's last CR waits for the next read,
  // where an LF after it makes the pair one line end; at the end of the output it goes as it is.
  bool heldCr = false;
  Status end;
  for (int failed = 0;;) {
    auto n = proc.Reader->Read(buf.data(), buf.size());
    if (!n) {
      if (++failed < kTries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      end = n.error();
      break;
    }
    failed = 0;
    if (*n == 0) break;
    std::string text = term::Clean(std::string_view(buf.data(), *n));
    if (heldCr && (text.empty() || text.front() != '\n')) text.insert(text.begin(), '\r');
    heldCr = !text.empty() && text.back() == '\r';
    if (heldCr) text.pop_back();
    run.out(text, log);
  }
  if (heldCr) run.out("\r", log);
  return end;
}

}  // namespace tamsel
