// The two ways a frame reaches the window (present_sdl.h).
#include "ui/present_sdl.h"

#include <SDL.h>

#include <string>

namespace tamsel::ui {

WindowScreen::~WindowScreen() {
  system_.reset();
  canvas_.reset();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

Status WindowScreen::bind() {
  if (!decided_) {
    decided_ = true;
    system_ = systemScreen(window_);
    if (!system_) {
      // With the framebuffer hint set, SDL gives no window surface where the window system
      // has no framebuffer of its own, rather than one drawn through OpenGL behind our back.
      int w = 0, h = 0, pw = 0, ph = 0;
      SDL_GetWindowSize(window_, &w, &h);
      SDL_GetWindowSizeInPixels(window_, &pw, &ph);
      throughRenderer_ = w != pw || h != ph || !SDL_GetWindowSurface(window_);
    }
  }
  if (system_) {
    TAMSEL_TRY_ASSIGN(current_, system_->canvas());
    return {};
  }
  TAMSEL_TRY(throughRenderer_ ? bindRenderer() : bindSurface());
  current_ = canvas_.get();
  return {};
}

Status WindowScreen::bindSurface() {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) return Error(std::string("window surface: ") + SDL_GetError());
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

Status WindowScreen::bindRenderer() {
  if (!renderer_) {
    // No vertical sync: a present must never wait for the compositor, which holds back the
    // frames of a window it does not show.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) return Error(std::string("window renderer: ") + SDL_GetError());
  }
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return Error(std::string("window renderer: ") + SDL_GetError());
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (canvas_ && texture_ && w == width_ && h == height_) return {};
  canvas_.reset();
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!texture_) return Error(std::string("window texture: ") + SDL_GetError());
  // The canvas leaves the top byte as it likes: it is no alpha to blend with.
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  width_ = w, height_ = h;
  frame_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  canvas_ = std::make_unique<Canvas>(frame_.data(), w, h, w * 4);
  return {};
}

void WindowScreen::present(bool painted) {
  if (system_) {
    system_->present(painted);
    return;
  }
  if (throughRenderer_) {
    // Uploaded only when it changed; drawn again on every present, as what a present leaves
    // behind is undefined.
    if (painted) SDL_UpdateTexture(texture_, nullptr, frame_.data(), width_ * 4);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return;
  }
  if (painted && !direct_) {
    // Displays with another pixel layout (rare): convert the finished frame.
    std::string rgba = canvas_->rgba();
    SDL_ConvertPixels(canvas_->width(), canvas_->height(), SDL_PIXELFORMAT_ABGR8888, rgba.data(), canvas_->width() * 4,
                      surface_->format->format, surface_->pixels, surface_->pitch);
  }
  if (SDL_UpdateWindowSurface(window_) != 0) {
    // The surface went stale (the window changed size under us): bind it again next frame.
    surface_ = nullptr;
  }
}

}  // namespace tamsel::ui
