// The application record: everything the window shows, the operations on it, and the lock
// rule for the fields that background threads touch.
//
// Threads: the UI thread runs Layout, Update and Draw and every click or deferred action.
// Background threads (build, release check, catalog fetch, folder dialog) write only the
// fields marked "mu" below, under mu, and hand everything else to the UI thread by posting
// an action to `later`.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "manifest/manifest.h"
#include "net/disk.h"
#include "ui/canvas.h"
#include "ui/engine.h"

namespace tamsel {

namespace term {
struct Proc;
}
// term::Kill, named here so that app.h need not include the runner.
void killProcessTree(int64_t pid);

using ui::Canvas;
using ui::Color;
using action = std::function<void()>;
using Clock = std::chrono::system_clock;

enum screen : int { scStart = 0, scWork = 1, scDone = 2, scFail = 3, scChoose = 4, scPick = 5 };

// The window's size in logical units.
constexpr int LW = 900;
constexpr int LH = 580;

enum fontKind : int { regular = 0, bold = 1, mono = 2 };

constexpr Color rgb(uint32_t v) {
  return Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
}
Color lighten(Color c, int d);

// The palette.
constexpr Color bg = rgb(0x10131a);
constexpr Color panel = rgb(0x1a1f2b);
constexpr Color edge = rgb(0x2a3142);
constexpr Color ink = rgb(0xe8eaf0);
constexpr Color dim = rgb(0x9aa3b5);
constexpr Color good = rgb(0x4cc38a);
constexpr Color warn = rgb(0xe5b450);
constexpr Color bad = rgb(0xff6b6b);
constexpr Color white = rgb(0xffffff);
constexpr Color headerBand = rgb(0x0b0e14);
constexpr Color transcriptBox = rgb(0x0a0c11);
constexpr Color defaultAccent = rgb(0xd0342c);

// An integer rectangle in logical units; Min edges belong to it, Max edges do not.
struct IPoint {
  int64_t X = 0, Y = 0;
};
struct IRect {
  IPoint Min, Max;
  bool contains(int64_t x, int64_t y) const { return Min.X <= x && x < Max.X && Min.Y <= y && y < Max.Y; }
};
// The region a control painted at (x, y, w, h): each edge truncated toward zero, normalised.
IRect regionOf(double x, double y, double w, double h);

// A clickable region of the last drawn frame.
struct hit {
  IRect r;
  action fn;
};

// The open log file of one build, made anew; closed when destroyed.
class BuildLog {
 public:
  // The log `name` in the folder "logs" of the build root, made when missing. Neither the
  // folder nor the file is reached through a link: a link standing in their place is
  // replaced, so a build log never lands outside the build root.
  static std::unique_ptr<BuildLog> open(const std::string& root, const std::string& name);
  // The log at path, whose folder exists.
  static std::unique_ptr<BuildLog> open(const std::string& path);
  ~BuildLog();
  void write(std::string_view text);  // failures are ignored: a log never stops a build
  void close();                       // closes; later writes are dropped

 private:
  static std::unique_ptr<BuildLog> openIn(const net::disk::Folder& dir, const std::string& name);
  explicit BuildLog(net::disk::OutFile f) : f_(std::move(f)) {}
  net::disk::OutFile f_;
};

class App : public ui::Game {
 public:
  App();
  ~App() override;  // waits for the background threads that touch the record
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- fields, in the order of the record ----
  manifest m;                 // the project in force; empty while the catalog list shows
  state st;                   // its saved state
  std::string stPath;         // where st is saved
  Color accent = defaultAccent;
  screen scr = scStart;       // written under mu by build start and cancel; read under mu by finish
  std::string found;          // how the game folder was found; empty when it was not
  std::string msg;            // status line; under mu at build start and cancel
  bool details = false;       // work screen shows the transcript; under mu at build start
  double k = 0;               // device scale factor, set by Layout
  std::map<std::pair<int, int>, std::unique_ptr<ui::Face>> faces;  // by quarter-pixel size, kind
  std::array<ui::FontSource, 3> srcs;  // regular, bold, mono
  int64_t frame = 0;          // updates so far
  std::shared_ptr<std::vector<hit>> hits = std::make_shared<std::vector<hit>>();
  std::shared_ptr<std::vector<hit>> nextHits = std::make_shared<std::vector<hit>>();
  bool hover = false;         // the pointer is over an enabled button

  std::mutex mu;
  std::deque<std::string> lines{std::string()};  // mu: transcript, last line being written
  int64_t step = 0;                               // mu
  int64_t steps = 0;                              // mu
  std::string stepText;                           // mu
  Clock::time_point start;                        // mu
  int64_t pid = 0;                                // mu: the running setup, 0 when none
  std::string reason;                             // mu: why the build stopped

  // What Draw copies of the fields marked mu, under mu, so that the screens are drawn from
  // one consistent state without holding the lock: measuring and drawing text is slow next
  // to the build thread's work under mu, which must never wait for a frame. UI only.
  struct View {
    std::vector<std::string> recent;  // the newest transcript lines, for the work screen
    std::vector<std::string> tail;    // the newest non-blank ones, for the failure screen
    int64_t step = 0, steps = 0;
    std::string stepText, reason, newTag, newURL;
    Clock::time_point start;
  } view;

  std::string logPath;        // this build's log
  std::string newTag;         // mu: a newer release of Tamsel, empty when none
  std::string newURL;         // mu: its web page
  std::vector<action> later;  // mu: deferred actions for the UI thread
  std::vector<std::string> launchers;  // launch files in the build folder, sorted
  std::string shots;          // screenshot tour folder; empty when the tour is off
  int64_t shotN = 0;          // screenshots saved
  bool quitting = false;      // ends the loop at the next update
  std::optional<std::vector<entry>> games;  // the catalog, only in all-games mode
  std::vector<bool> isBuilt;  // one built mark per catalog entry

  // The revision the build downloads: the build value, replaced by each catalog pick.
  std::string commit;
  // The engine running this record (set before the loop starts).
  ui::Engine* engine = nullptr;

  // ---- state (app.cpp) ----
  void load(manifest pm);
  std::string repoDir() const;
  Status save();
  // Shows another screen. UI thread; takes mu, as every write of a field that a background
  // thread may read does.
  void show(screen s);

  // ---- frame loop (loop.cpp) ----
  std::pair<int, int> Layout(int ow, int oh) override;
  bool Update() override;
  void Draw(Canvas& dst) override;  // header.cpp
  void post(action fn);              // any thread: runs fn on the UI thread at the next tick
  // What closing the window does before the loop ends: the running build is stopped (its
  // download and its setup), its partial archives are removed, and nothing records a failure
  // of it; the setup is killed on a worker, so the window closes at once.
  void closeDown();
  // Waits, at most for limit, for what closeDown left running: the kill of the setup and the
  // removal of partial archives that could not be removed at once. Main thread, after the
  // window has closed. False when something was still left.
  bool settle(std::chrono::milliseconds limit);

  // ---- drawing kit (kit.cpp) ----
  ui::Face& face(double size, int kind);
  void text(Canvas& dst, const std::string& s, double x, double y, double size, int kind, Color c);
  double width(const std::string& s, double size, int kind);
  std::vector<std::string> wrap(const std::string& s, double size, int kind, double w);
  std::string fit(const std::string& s, double size, int kind, double w);
  void rect(Canvas& dst, double x, double y, double w, double h, Color c);
  void round(Canvas& dst, double x, double y, double w, double h, double r, Color c);
  void dot(Canvas& dst, double x, double y, Color c);
  void button(Canvas& dst, double x, double y, double w, double h, const std::string& label,
              bool primary, bool on, action fn);
  void card(Canvas& dst, double y, double h, const std::string& label);

  // ---- screens (screens_start.cpp, screens_work.cpp) ----
  void drawStart(Canvas& dst);
  void drawChoose(Canvas& dst);
  void toggle(const std::string& id);
  void drawWork(Canvas& dst);
  void drawDone(Canvas& dst);
  void drawFail(Canvas& dst);

  // ---- building (build.cpp, output.cpp) ----
  void build();
  int64_t runBuild(BuildLog* log);
  void finish(int64_t code, BuildLog* log);
  void cancel();
  void setReason(const std::string& text);
  void out(std::string_view text, BuildLog* log);
  // Build identity: every build takes the next generation and a cancel flag of its own, so a
  // cancelled build thread that is still ending cannot report into the build that replaced it.
  std::atomic<int64_t> buildGen{0};              // written under mu by build
  std::shared_ptr<std::atomic<bool>> buildStop;  // mu: the newest build's cancel flag
  bool superseded() const;  // the calling thread runs a build older than the newest
  // Ends a process tree on a worker thread: Kill can take seconds (taskkill on Windows), and
  // the window must go on updating meanwhile. The next build waits for it (lastKill).
  void killInBackground(int64_t pid);
  // How a setup's process tree is ended; tests put a stand-in here.
  std::function<void(int64_t)> killTree = [](int64_t pid) { killProcessTree(pid); };
  std::shared_future<void> lastKill;  // UI only: the newest kill started by killInBackground
  std::atomic<int> killsRunning{0};
  std::set<std::string> partials;     // mu: temporary archives of downloads under way
  bool closing = false;               // mu: the window is closing; builds record no outcome
  // A download that receives nothing for this long is given up, so a dead connection ends on
  // the failure screen, where the user can try again, instead of hanging the build. UI only.
  int stallSeconds = 60;

  // ---- launch and desktop (launch.cpp, shortcuts.cpp, picker.cpp) ----
  void findLaunchers();
  void play(const std::string& launcher);
  void desktop();  // makes the shortcuts on a worker; the status line tells the outcome
  bool makingShortcuts = false;  // UI only: a click while they are being made does nothing
  void pickFolder(const std::string& title, std::function<void(const std::string&)> then);
  void chooseGame();
  void chooseRoot();

  // ---- all-games catalog (all.cpp) ----
  void toPicker();
  void drawPick(Canvas& dst);
  void pick(const entry& e);
  // Picks whose fetch ended while a build ran, applied in that order once it has ended.
  // UI only.
  std::deque<action> heldPicks;

  // ---- screenshot tour (tour.cpp) ----
  void shotScene();
  void saveShot(Canvas& frame);
  TempFolder shotLibrary;  // the tour's stand-in Steam library, removed with the record

  // Runs fn on a background thread that the destructor waits for. UI or main thread only.
  void spawn(std::function<void()> fn);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  int64_t savedShotTick_ = -1;  // the tick whose picture was saved (one per tick)
};

// Feeds a started setup's output to the transcript, one cleaned read at a time, to the end of
// the stream. A read that fails is tried again: only the end of the stream ends the output.
// When reading keeps failing, that error is returned and the setup is left to the caller.
Status readOutput(App& app, term::Proc& proc, BuildLog* log);

// Makes the record: fonts, TAMSEL=1 for children, then the catalog list or the embedded
// project. Fails with "catalog.json: ..." or "launcher.json: ..." on a broken document.
Result<std::unique_ptr<App>> newApp(bool allGames);

// ---- what the screens show of outside text (shown.cpp) ----

// What stands for the middle of a text that was shortened: the same mark `fit` puts in.
constexpr std::string_view kCutMark = " \u2026 ";
// How much of each end of an outside text the screens keep: far more than any line of the
// window can show, so cutting the middle away changes nothing that is seen.
constexpr size_t kShownBytes = 2048;
// s with its middle replaced by kCutMark when it is longer than head + tail bytes: the first
// head and the last tail bytes stay, cut back to whole characters.
std::string cutMiddle(std::string_view s, size_t head, size_t tail);
// The same, in place.
void cutMiddleOf(std::string& s, size_t head, size_t tail);
// The first bytes of s, cut back to whole characters.
std::string startOf(std::string_view s, size_t bytes);
// s as one line: every control character (line feed, tab, the C1 range) becomes U+FFFD, so
// that `width`, which measures line by line, and `text`, which draws one line, agree.
std::string oneLine(std::string_view s);
// An outside text as a screen line shows it: oneLine of its two ends.
std::string shown(std::string_view s);

// The label of a launch file's Play button: "Play " and its name without extension and
// without "(recomp)".
std::string playLabel(const std::string& path);
// Hands a folder, file or web address to the system's default handler; reports nothing.
void open(const std::string& target);
// Lower-case letters, digits and single dashes.
std::string slug(const std::string& text);

}  // namespace tamsel
