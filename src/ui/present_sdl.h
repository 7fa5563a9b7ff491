// How a finished frame reaches an SDL window: by the platform's own means where it has one
// (Wayland: shared memory at the output's scale, window_platform.h); else straight through the
// window surface where the window system has a framebuffer of its own (X11, Windows); else
// through an SDL renderer and a streaming texture of the window's size in pixels (where SDL's
// window surface is missing, or sized in points and so blurred at any scale above 1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "ui/canvas.h"
#include "ui/window_platform.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Texture;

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
  // Puts the canvas on the screen; painted says whether it changed since the last time.
  void present(bool painted);

 private:
  Status bindSurface();
  Status bindRenderer();

  SDL_Window* window_;
  std::unique_ptr<Canvas> canvas_;
  Canvas* current_ = nullptr;
  // Which way, decided at the first bind: the platform's, else the surface unless the window
  // system has none or it would not be of the window's size in pixels.
  bool decided_ = false, throughRenderer_ = false;
  std::unique_ptr<SystemScreen> system_;

  SDL_Surface* surface_ = nullptr;  // the window surface the canvas is bound to
  void* pixels_ = nullptr;          // and its memory
  bool direct_ = false;             // the canvas draws straight into surface_

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // The frame's memory, drawn into and uploaded from; kept across frames, as first writes
  // to fresh memory are slow.
  std::vector<uint32_t> frame_;
  int width_ = 0, height_ = 0;
};

}  // namespace tamsel::ui
