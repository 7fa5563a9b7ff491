// How a finished frame reaches an SDL window: by the platform's own means where it has one
// (Wayland: shared memory at the output's scale, window_platform.h), else straight through the
// window surface, where the window system has a framebuffer of its own (X11, Windows).
#pragma once

#include <SDL_rect.h>  // whole: a vector of them is a member

#include <memory>
#include <vector>

#include "base/result.h"
#include "ui/canvas.h"
#include "ui/window_platform.h"

struct SDL_Window;
struct SDL_Surface;

namespace tamsel::ui {

class WindowScreen {
 public:
  explicit WindowScreen(SDL_Window* window) : window_(window) {}
  ~WindowScreen();
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  // A canvas of the window's size in pixels, ready to draw; the same one as long as the
  // window keeps its size and the memory behind it stays put (the platform's own way may
  // hand out another, or none while every frame is still held by the window system).
  Status bind();
  Canvas* canvas() { return current_; }
  // Puts what changed of the canvas on the screen: the rectangles it repainted in its last
  // scene, or all of it when whole.
  void present(const std::vector<PixelRect>& repainted, bool whole);

  // The window system's side, through the platform's own way where there is one.
  WindowWait wait(int ms) { return system_ ? system_->wait(ms) : waitForWindowInput(window_, ms); }
  bool unseen() const { return system_ && system_->unseen(); }
  std::string lost() const { return system_ ? system_->lost() : connectionLost(window_); }

 private:
  Status bindSurface();

  SDL_Window* window_;
  bool decided_ = false;  // whether the platform has a way of its own, asked at the first bind
  std::unique_ptr<SystemScreen> system_;
  Canvas* current_ = nullptr;

  std::unique_ptr<Canvas> canvas_;  // on the window surface
  SDL_Surface* surface_ = nullptr;  // the window surface the canvas is bound to
  void* pixels_ = nullptr;          // and its memory
  bool direct_ = false;             // the canvas draws straight into surface_
  std::vector<SDL_Rect> rects_;     // what the last present sent, kept for its memory
};

}  // namespace tamsel::ui
