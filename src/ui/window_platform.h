// What SDL leaves to each platform: the device scale factor of the monitor a window is on,
// a title that survives any locale, a cheap wait for input that another thread can cut short,
// the connection to the window system watched, and a way of its own to put frames on the
// screen where SDL's is not good enough (one file per platform).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/damage.h"

struct SDL_Window;

namespace tamsel::ui {

class Canvas;

// What a wait for the window system saw.
enum class WindowWait {
  quiet,  // the time passed without anything: SDL need not look
  input,  // it may have something (or a signal came, or the loop was woken): SDL must look
  lost,   // the connection is gone (connectionLost says why)
};

// Frames put into the window by the window system's own means.
class SystemScreen {
 public:
  virtual ~SystemScreen() = default;
  // The canvas to draw the next frame into, of the window's size in pixels. It may be another
  // one than last time: each remembers what it painted last (Canvas::endScene).
  virtual Result<Canvas*> canvas() = 0;
  // Shows the frame just drawn into the canvas, which repainted those rectangles of it; where
  // nothing differs from the frame on screen, nothing is sent, unless whole (the window system
  // lost what it showed).
  virtual void present(const std::vector<PixelRect>& repainted, bool whole) = 0;
  // Waits as waitForWindowInput does, on this window system's own connection.
  virtual WindowWait wait(int ms) = 0;
  // Whether the window system has stopped asking for frames: nobody sees the window
  // (minimized, on another workspace), so drawing can wait until it asks again.
  virtual bool unseen() const { return false; }
  // Why the connection to the window system is gone; empty while it holds.
  virtual std::string lost() const = 0;
};

// The platform's own way for this window; null where SDL's serves, an error where the
// platform's own way is the only one and cannot be had.
Result<std::unique_ptr<SystemScreen>> systemScreen(SDL_Window* window);

// Starts SDL's video subsystem on the window system of the platform's choice; false when it
// cannot, and SDL_GetError says why.
bool startVideo();
// Watches the window's connection to the window system from now on, so that losing it is
// seen (connectionLost) rather than ending the process or leaving it spinning.
void watchConnection(SDL_Window* window);
// Why the connection to the window system is gone; empty while it holds.
std::string connectionLost(SDL_Window* window);

// The scale factor the window will most likely have, known before it opens, in the window
// system's own units: 1 where the system sizes windows in points and scales them itself
// (Wayland). windowScale tells once it is open.
double likelyScale();

// Device pixels per logical unit; 1 when the platform says nothing.
double windowScale(SDL_Window* window);
// Pixels behind each of the window system's points: above 1 where the system sizes windows
// in points (Wayland at a scale above 1), else 1. SDL's own view, the same on every platform.
double pixelsPerPoint(SDL_Window* window);
// Sets the title bar's text (UTF-8).
void setWindowTitle(SDL_Window* window, const std::string& title);
// Waits at most ms milliseconds for the window system to have input. quiet when the time
// passed without any, so SDL need not be asked: its every look at an X11 queue costs several
// system calls, which is most of what an idle window spends.
WindowWait waitForWindowInput(SDL_Window* window, int ms);
// Cuts a wait for window input short, from any thread.
void wakeWindowWait();

}  // namespace tamsel::ui
