// The ways a frame reaches the window (present_sdl.h).
#include "ui/present_sdl.h"

#include <SDL.h>

#include <string>

namespace tamsel::ui {

WindowScreen::~WindowScreen() {
  system_.reset();
  canvas_.reset();
}

Status WindowScreen::bind() {
  if (!decided_) {
    decided_ = true;
    auto own = systemScreen(window_);
    if (!own) return Error::wrap("window frames: ", own.error());
    system_ = std::move(*own);
  }
  if (system_) {
    TAMSEL_TRY_ASSIGN(current_, system_->canvas());
    return {};
  }
  TAMSEL_TRY(bindSurface());
  current_ = canvas_.get();
  return {};
}

Status WindowScreen::bindSurface() {
  // With the framebuffer hint set, SDL gives no window surface where the window system has
  // no framebuffer of its own, rather than one drawn through OpenGL behind our back.
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) {
    std::string why = SDL_GetError();
    return Error("window surface: " + (why.empty() ? std::string("none on ") + SDL_GetCurrentVideoDriver() : why));
  }
  if (s == surface_ && s->pixels == pixels_ && canvas_ && canvas_->width() == s->w && canvas_->height() == s->h)
    return {};
  surface_ = s;
  pixels_ = s->pixels;
  Uint32 f = s->format->format;
  direct_ = (f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) && s->pitch % 4 == 0;
  // A window surface needs no locking; its memory stays put until the window is resized.
  canvas_ = direct_ ? std::make_unique<Canvas>(s->pixels, s->w, s->h, s->pitch) : std::make_unique<Canvas>(s->w, s->h);
  return {};
}

void WindowScreen::present(const std::vector<PixelRect>& repainted, bool whole) {
  if (system_) {
    system_->present(repainted, whole);
    return;
  }
  if (repainted.empty() && !whole) return;  // the window shows this frame already
  if (!repainted.empty() && !direct_) {
    // Displays with another pixel layout (rare): convert the finished frame.
    std::string rgba = canvas_->rgba();
    SDL_ConvertPixels(canvas_->width(), canvas_->height(), SDL_PIXELFORMAT_ABGR8888, rgba.data(), canvas_->width() * 4,
                      surface_->format->format, surface_->pixels, surface_->pitch);
  }
  int failed;
  if (whole) {
    failed = SDL_UpdateWindowSurface(window_);
  } else {
    // Only the rectangles go to the window system: a bar that moves costs the bar.
    rects_.clear();
    for (const PixelRect& r : repainted) rects_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
    failed = SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
  if (failed != 0) {
    // The surface went stale (the window changed size under us): bind it again next frame.
    surface_ = nullptr;
  }
}

}  // namespace tamsel::ui
