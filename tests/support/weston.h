// A Wayland desktop for whole-program tests: weston 10 with its X11 back end inside the test's
// own Xvfb (its headless back end has no seat, without which SDL 2.26 cannot start), a private
// XDG_RUNTIME_DIR (0700) and a whole-number scale. What the user sees is weston's output window
// on that X server, the whole output in pixels; xdotool's pointer and keys on that window reach
// the Wayland clients under them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/child.h"
#include "support/shot.h"
#include "support/xvfb.h"

namespace tamsel::testing {

struct WestonOptions {
  int scale = 1;
  int width = 1000, height = 700;  // the output, in logical units
  bool xwayland = false;           // an X server for X11 clients beside Wayland
  bool debug = false;              // weston's debugging protocols (weston-screenshooter needs them)
  bool headless = false;           // no output window and no seat: the headless back end
};

// The X server's screen a weston with these options fits on.
std::string screenFor(const WestonOptions& o);

class Weston {
 public:
  // x: the X server to show on (none when headless); dir: a folder of its own, made the
  // runtime folder; log: weston's output.
  Weston(const std::string& program, const Xvfb* x, const std::string& dir, const std::string& log, WestonOptions o);
  ~Weston();
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // weston is up: its socket answers and its output shows the desktop's background (headless:
  // its socket is there).
  bool ok() const { return ok_; }
  const WestonOptions& options() const { return o_; }
  // What a client of this desktop gets: its Wayland display and runtime folder, and no X11
  // display unless XWayland runs.
  EnvChanges clientEnv() const;
  const std::optional<std::string>& xwayland() const { return xwayland_; }
  // The X11 window that shows the output.
  XWindow output() const { return output_; }
  // The whole output in pixels, k = the scale (a window's logical units start at its own
  // corner: see windowIn).
  Shot picture() const;
  // The same through weston-screenshooter (weston run with debug); empty when it fails.
  Shot screenshot(const std::string& folder) const;
  // Kills weston as a crash would end it: its clients' connections close under them.
  void kill();

  // The output's background colour, which no window shows.
  static constexpr uint32_t kBackground = 0x203040;

 private:
  const Xvfb* x_;
  WestonOptions o_;
  std::string dir_, socket_;
  std::unique_ptr<Child> server_;
  std::optional<std::string> xwayland_;
  XWindow output_ = 0;
  bool ok_ = false;
};

// Where Tamsel's window content starts on a picture of the output, in pixels: the top-left
// corner of its header band, 900 logical units wide.
std::optional<std::pair<int, int>> findWindow(const Shot& output);
// The part of a picture at (x, y), 900 x 580 logical units, as a picture of its own.
Shot cropWindow(const Shot& output, int x, int y);

}  // namespace tamsel::testing
