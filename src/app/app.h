// The application record: everything the window shows, the few operations every feature
// shares (threads, deferred actions, the screen shown, the saved state), and the lock rule for
// the fields that background threads touch. The features work on it from their own folders:
// screens/ draws it, building/ runs a build into it, catalog/ fills it from the all-games list,
// and the desktop glue here hands its launch files to desktop/.
//
// Threads: the UI thread runs the frame loop (start/frames.cpp) and every click or deferred
// action; the main thread sets the record up before the window opens. Background threads
// (build, release check, catalog fetch, folder dialog, kills) write only the fields marked
// "mu" below, under mu, and hand everything else to the UI thread by posting to `later`.
//
// Who writes which fields, and the rule for them. "UI only": written and read on the UI
// thread (or the main thread before the loop), never under mu and never by a worker.
//
//   fields                          written by                                  rule
//   m, st, stPath, accent, found,   app/ (load, the picker's and desktop glue's  UI only; a build works from
//   launchers, commit               deferred actions), catalog/ (picks)          its own copy (BuildRun)
//   scr, msg, details               screens/ (clicks, the tour), app/ (show),    UI thread; under mu where
//                                   building/ (build start, cancel), catalog/    building/ writes them, as
//                                                                                finish reads scr under mu
//   lines, step, steps, stepText,   building/ only: the build thread (out,       mu
//   start, reason, pid              setReason, finish) and its start and cancel;
//                                   screens/ tour stages sample values under mu
//   newTag, newURL                  catalog/ only: the release check's thread    mu; written once
//   later                           any thread, through post (app/)              mu; Update swaps it out
//   buildGen, buildStop, partials,  building/ only (build start, cancel, close,  mu (buildGen is atomic and
//   closing, logPath                the build thread for partials)               written under mu; logPath UI)
//   lastKill, killsRunning,         building/ only: UI thread; killsRunning is   UI only but for the atomic
//   killTree, stallSeconds          counted down by the kill's worker            counter (tests set killTree)
//   folderLock, folderLockPath      building/ only: build start                  UI only (the lock itself is
//                                                                                held by the build threads)
//   k, frame, hits, nextHits,       start/ (the frame loop), screens/ (Draw,     UI only
//   hover, focus..., view, faces    focus, kit)
//   games, isBuilt, heldPicks       start/ before the loop, catalog/             UI only
//   shots, shotN, quitting,         start/ before the loop, screens/ (tour)      UI only
//   shotLibrary, engine, srcs
//   makingShortcuts                 app/ desktop glue only                       UI only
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
#include "lang/lang.h"
#include "manifest/manifest.h"
#include "ui/canvas.h"
#include "ui/engine.h"
#include "ui/recent_cache.h"

namespace tamsel {

namespace disk {
class FileLock;
}

using ui::Canvas;
using ui::Color;
using action = std::function<void()>;
using Clock = std::chrono::system_clock;

enum screen : int { scStart = 0, scWork = 1, scDone = 2, scFail = 3, scChoose = 4, scPick = 5, scLanguage = 6 };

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
  friend bool operator==(const IPoint&, const IPoint&) = default;
};
struct IRect {
  IPoint Min, Max;
  bool contains(int64_t x, int64_t y) const { return Min.X <= x && x < Max.X && Min.Y <= y && y < Max.Y; }
  friend bool operator==(const IRect&, const IRect&) = default;
};
// The region a control painted at (x, y, w, h): each edge truncated toward zero, normalised.
IRect regionOf(double x, double y, double w, double h);

// A clickable region of the last drawn frame.
struct hit {
  IRect r;
  action fn;
  bool back = false;  // the screen's Back or Cancel: what Escape and a controller's B do
};

class App {
 public:
  App();
  ~App();  // waits for the background threads that touch the record
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- fields, in the order of the record ----
  manifest m;                 // the project in force; empty while the catalog list shows
  state st;                   // its saved state
  std::string stPath;         // where st is saved
  Color accent = defaultAccent;
  screen scr = scStart;       // written under mu by build start and cancel; read under mu by finish
  std::string found;          // how the game folder was found, in English (shown through tr);
                              // empty when it was not
  std::string msg;            // status line; under mu at build start and cancel
  bool details = false;       // work screen shows the transcript; under mu at build start
  double k = 0;               // device scale factor, set by Layout
  std::map<std::pair<int, int>, std::unique_ptr<ui::Face>> faces;  // by quarter-pixel size, kind
  std::array<ui::FontSource, 3> srcs;  // regular, bold, mono
  int64_t frame = 0;          // updates so far
  std::shared_ptr<std::vector<hit>> hits = std::make_shared<std::vector<hit>>();
  std::shared_ptr<std::vector<hit>> nextHits = std::make_shared<std::vector<hit>>();
  bool hover = false;         // the pointer is over an enabled button
  // The keyboard and controller focus: the region it is on (kept by place, as every frame
  // registers its regions anew) and whether it is drawn, which it is only from the first
  // navigation until the pointer moves, so a mouse user's frames never change. UI only.
  std::optional<IRect> focus;
  bool focusShown = false;
  // Lines the transcript of the work or failure screen is scrolled back from its newest (Page
  // Up and Down, a controller's right stick), and the screen it is for. UI only.
  size_t scrolledBack = 0;
  screen scrolledOn = scStart;

  std::mutex mu;
  std::deque<std::string> lines{std::string()};  // mu: transcript, last line being written
  int64_t step = 0;                               // mu
  int64_t steps = 0;                              // mu
  std::string stepText;                           // mu
  Clock::time_point start;                        // mu
  int64_t pid = 0;                                // mu: the running setup, 0 when none
  std::string reason;                             // mu: why the build stopped, in English (the logs)
  std::string reasonShown;                        // mu: the same in the player's language; empty
                                                  //     when the reason is the setup's own words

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

  // ---- state and threads (app/app.cpp) ----
  void load(manifest pm);
  std::string repoDir() const;
  Status save();
  // Shows another screen. UI thread; takes mu, as every write of a field that a background
  // thread may read does.
  void show(screen s);
  void post(action fn);  // any thread: runs fn on the UI thread at the next tick
  // Runs fn on a background thread that the destructor waits for. UI or main thread only.
  void spawn(std::function<void()> fn);

  // ---- the drawing, whose code lives in screens/ ----
  // They read a dozen fields of the record each, so they stay its members; nothing below the
  // screens calls them.
  void Draw(Canvas& dst);  // one whole frame: the header, the screen's body, the status line
  // The kit (screens/kit.cpp).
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
  // A button's label as drawn: one line, or two when one is too wide, at the size that fits.
  struct ButtonLabel {
    std::vector<std::string> lines;
    double size = 15;
  };
  ButtonLabel layOutLabel(const std::string& label, double room, double height, double size, int kind);
  // Tests: where set, every text drawn is checked, and what is wrong is added here (a label
  // wider than its button, a text off the window's right edge, a letter no font draws).
  std::vector<std::string>* layoutFaults = nullptr;
  void checkText(const std::string& s, double x, double size, int kind);
  // Makes the region button just registered the one Escape and a controller's B press.
  void markBack();
  // Keyboard and controller focus (screens/focus.cpp).
  void navigate(ui::Nav n);
  void scroll(bool back);  // the transcript of the work or failure screen, a page
  void drawFocus(Canvas& dst);  // the ring around the focused region, when shown
  // The screens (screens/start.cpp, work.cpp, pick.cpp).
  void drawStart(Canvas& dst);
  void drawChoose(Canvas& dst);
  void toggle(const std::string& id);
  void drawWork(Canvas& dst);
  void drawDone(Canvas& dst);
  void drawFail(Canvas& dst);
  void drawPick(Canvas& dst);
  void drawLanguages(Canvas& dst);  // screens/languages.cpp
  void languageButton(Canvas& dst, double right, double y);  // the header's way to it
  double languageButtonWidth();
  // The screenshot tour (screens/tour.cpp).
  void shotScene();
  void saveShot(Canvas& frame);
  TempFolder shotLibrary;  // the tour's stand-in Steam library, removed with the record

  // ---- building (building/build.cpp; a build's own run is building/run.h) ----
  // Starts a build of the project in force into the work screen; a build still running is
  // stopped first. Does nothing while no game folder is known.
  void build();
  // The work screen's Cancel: the build stops, its setup is ended, the start screen shows.
  void cancel();
  // Ends a process tree on a worker thread: Kill can take seconds (taskkill on Windows), and
  // the window must go on updating meanwhile. The next build waits for it (lastKill).
  void killInBackground(int64_t pid);
  // What closing the window does before the loop ends: the running build is stopped (its
  // download and its setup), its partial archives are removed, and nothing records a failure
  // of it; the setup is killed on a worker, so the window closes at once.
  void closeDown();
  // Waits, at most for limit, for what closeDown left running: the kill of the setup and the
  // removal of partial archives that could not be removed at once. Main thread, after the
  // window has closed. False when something was still left.
  bool settle(std::chrono::milliseconds limit);
  // Build identity: every build takes the next generation and a cancel flag of its own, so a
  // cancelled build thread that is still ending cannot report into the build that replaced it.
  std::atomic<int64_t> buildGen{0};              // written under mu by a build's start
  std::shared_ptr<std::atomic<bool>> buildStop;  // mu: the newest build's cancel flag
  // How a setup's process tree is ended (term::Kill); tests put a stand-in here.
  std::function<void(int64_t)> killTree;
  std::shared_future<void> lastKill;  // UI only: the newest kill started in the background
  std::atomic<int> killsRunning{0};
  std::set<std::string> partials;     // mu: temporary archives of downloads under way
  bool closing = false;               // mu: the window is closing; builds record no outcome
  // A download that receives nothing for this long is given up, so a dead connection ends on
  // the failure screen, where the user can try again, instead of hanging the build. UI only.
  int stallSeconds = 60;
  // The lock on the build folder that this window's builds hold (the newest build and any
  // older one still ending), and the lock file's path: a new build of the same folder shares
  // it rather than finding the folder taken by its own window. UI only.
  std::weak_ptr<disk::FileLock> folderLock;
  std::string folderLockPath;

  // ---- the desktop glue (app/launch.cpp, app/picker.cpp) ----
  void findLaunchers();
  void play(const std::string& launcher);
  void desktop();  // makes the shortcuts on a worker; the status line tells the outcome
  bool makingShortcuts = false;  // UI only: a click while they are being made does nothing
  void pickFolder(const std::string& title, std::function<void(const std::string&)> then);
  void chooseGame();
  void chooseRoot();

  // ---- the window's language (app/language.cpp) ----
  // Shows the window in l; in English instead when the embedded fonts lack its letters,
  // which the launcher log says (then false).
  bool useLanguage(const lang::Language& l);
  // The language screen's choice: used, remembered for the next start, and the screen the
  // player came from shown again.
  void pickLanguage(const lang::Language& l);
  void toLanguages();                // the language screen, from the header's button
  // Whether the embedded fonts have every letter of l's texts; asked once per language.
  bool canShow(const lang::Language& l);
  // UI only: the letters of each language asked about that the fonts lack (empty: none).
  std::map<const lang::Language*, std::u32string> lacking;
  screen beforeLanguages = scStart;  // UI only: where the language screen goes back to

  // ---- the all-games list (catalog/picks.cpp) ----
  // Shows the list, with the built marks read afresh; the record holds no project meanwhile.
  void toPicker();
  // Fetches the game's newest release on a worker and loads its project. A result that comes
  // while a build runs is held until the build has ended; the status line tells a failure.
  void pick(const entry& e);
  // Picks whose fetch ended while a build ran, applied in that order once it has ended.
  // UI only.
  std::deque<action> heldPicks;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  // Wrapped and fitted texts of the latest frames: a still window lays out the same frame on
  // every tick to see whether it changed, and these are the dearest parts of its layout.
  std::vector<std::string> wrapNow(const std::string& s, double size, int kind, double w);
  std::string fitNow(const std::string& s, double size, int kind, double w);
  ui::RecentCache<std::vector<std::string>> wrapped_{64 * 1024};
  ui::RecentCache<std::string> fitted_{64 * 1024};
  int64_t savedShotTick_ = -1;  // the tick whose picture was saved (one per tick)
};

}  // namespace tamsel
