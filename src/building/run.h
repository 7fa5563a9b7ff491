// One build run, from its start to its outcome. Everything a build reports into the record
// goes through its run, which drops it once a newer build has started.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/disk.h"
#include "building/build_log.h"
#include "desktop/session_services.h"
#include "lang/lang.h"
#include "term/term.h"

namespace tamsel {

// What `out` cuts a chunk into, with buffers kept from call to call (transcript.cpp).
struct OutputPieces;
struct OutputPiecesDelete {
  void operator()(OutputPieces* p) const;
};

// A build's outcome is the setup's exit code (0 success; a positive value is the setup's own
// failure) or one of these, for builds whose setup did not run to its end on its own.
constexpr int64_t kSetupNotRun = -1;     // refused, the download failed, no setup command, or no start
constexpr int64_t kBuildCancelled = -2;  // the user cancelled it (or a newer build replaced it)

// The part of the work done, as the work screen's bar shows it: the steps finished, at least 2 %.
inline double barFraction(int64_t step, int64_t steps) {
  if (steps <= 0) return 0.02;
  double f = static_cast<double>(step - 1) / static_cast<double>(steps);
  return f > 0.02 ? f : 0.02;
}

class BuildRun {
 public:
  // What the build works from, copied from the record now: the build thread reads only this,
  // so a cancelled build that is still ending never reads the manifest or state while the UI
  // thread changes them (a new root, a catalog pick). It belongs to the newest build until
  // another takes the next generation.
  explicit BuildRun(App& app);

  // The build thread's whole work: runBuild, then finish, with the system kept awake and the
  // progress on the taskbar or dock for as long as it lasts, whatever the way out.
  void work(BuildLog* log);
  // Brings in the sources and runs the setup: its exit code, kSetupNotRun or kBuildCancelled.
  int64_t runBuild(BuildLog* log);
  // Settles the outcome on the build thread: the trailer of the log, the launcher-log record,
  // the reason, and the screen the UI thread moves to.
  void finish(int64_t code, BuildLog* log);

  // Output for the transcript: lines and progress, copied to log when one is given.
  void out(std::string_view text, BuildLog* log);
  // The sentence the failure screen shows (and the launcher log records, in English).
  void setReason(const lang::Said& text);
  // Whether a newer build has started since this one.
  bool superseded() const;

  App& app;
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
  std::string play;                // the play pattern, below dir
  int stallSeconds = 60;           // App::stallSeconds
  // The kill of an earlier build's setup, still running on a worker: this build touches the
  // build folder only once that setup is gone.
  std::shared_future<void> after;
  std::string title;  // the project's, for what the desktop shows
  // The build folder's lock, taken by the build's start: no other Tamsel builds there while
  // it is held. A newer build of this window shares it, so it passes from one to the other.
  std::shared_ptr<disk::FileLock> folderLock;

  // How finish found the build's end, for the taskbar (set under mu by finish).
  enum class Ending { running, done, failed, cancelled, replaced, closed };
  Ending ending = Ending::running;

 private:
  void showProgress(int64_t step, int64_t steps);
  std::unique_ptr<OutputPieces, OutputPiecesDelete> pieces_;
  desktop::TaskbarProgress* taskbar_ = nullptr;  // while work runs
};

// Feeds a started setup's output to the run's transcript, one cleaned read at a time, to the
// end of the stream; a CR LF pair split between two reads still ends one line. A read that
// fails is tried again: only the end of the stream ends the output. When reading keeps
// failing, that error is returned and the setup is left to the caller.
Status readOutput(BuildRun& run, term::Proc& proc, BuildLog* log);

// Whether dir names a folder strictly inside the folder it is joined to. A manifest can come
// from the network (the all-games catalog), so its folders must not point anywhere else.
bool insideRoot(std::string_view dir);
// Saves the record's state; a failure is not shown, but left in the launcher log: a lost
// `Built` marker or folder choice would otherwise leave no trace at all.
void saveOrNote(App& app);

}  // namespace tamsel
