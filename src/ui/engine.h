// What the program needs of a game-loop engine, and what it offers one. The SDL engine
// shows a window; the headless engine runs the same loop without a display, for tests and
// for the screenshot tour on machines without one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/canvas.h"

namespace tamsel::ui {

struct PixelPoint {
  int x = 0, y = 0;
};

enum class CursorShape { arrow, hand };

// What a key or a game controller asks of the focus: move it (in the order the regions were
// registered, or to the nearest one in a direction), press what it is on, go back, or scroll.
enum class Nav { next, previous, left, right, up, down, press, back, pageUp, pageDown };

// What the engine runs: the program's side of every frame, asked for its size, ticked, and
// drawn.
class Frames {
 public:
  virtual ~Frames() = default;
  // Outside size in logical units -> screen size in device pixels.
  virtual std::pair<int, int> Layout(int ow, int oh) = 0;
  // One tick; true ends the loop normally.
  virtual bool Update() = 0;
  // One displayed frame, painted whole into screen.
  virtual void Draw(Canvas& screen) = 0;
  // Once, when the first frame is on the screen: for work that would only slow that frame.
  virtual void Shown() {}
};

class Engine {
 public:
  virtual ~Engine() = default;

  virtual void setTitle(const std::string& title) = 0;
  virtual void setSize(int logicalWidth, int logicalHeight) = 0;
  virtual void setTicksPerSecond(int tps) = 0;

  // Device pixels per logical unit of the monitor the window is on.
  virtual double deviceScale() const = 0;
  // Where the pointer is, in whole device pixels.
  virtual PixelPoint cursor() const = 0;
  // Where the left button went down, when it went down since the previous tick (a press
  // and release between two ticks still counts); empty otherwise.
  virtual std::optional<PixelPoint> leftPress() const = 0;
  // The navigation asked since the previous tick, in order; like clicks, each is seen once.
  virtual const std::vector<Nav>& navigation() const = 0;
  // The pointer moved since the previous tick.
  virtual bool pointerMoved() const = 0;
  // The user asked to close the window.
  virtual bool closeRequested() const = 0;
  virtual void setCursor(CursorShape shape) = 0;
  // Whether the window has the keyboard focus: the user is looking at it.
  virtual bool focused() const { return true; }
  // Asks for the user's attention without taking the focus: the taskbar button flashes, or
  // the window manager marks the window urgent.
  virtual void askAttention() {}

  // Runs the loop until Update returns true. Errors are the engine's own; one of the domain
  // `display` says the window system went away.
  virtual Status run(Frames& frames) = 0;
};

// Cuts the running engine's wait short, from any thread, so that its next tick comes now: a
// window nobody sees ticks only when something happens, and news posted by a background
// thread is such a thing. Nothing happens where no engine waits.
void wakeLoop();

}  // namespace tamsel::ui
