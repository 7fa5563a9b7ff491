// Systems other than Windows and X11 desktops (macOS): SDL's own view of the scale factor,
// the pixels behind the window against its size, SDL's title and SDL's wait for input.
#include <SDL.h>

#include "ui/window_platform.h"

namespace tamsel::ui {

bool startVideo() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// SDL's window surface serves.
std::unique_ptr<SystemScreen> systemScreen(SDL_Window*) { return nullptr; }

double likelyScale() { return 1; }

double windowScale(SDL_Window* window) {
  int w = 0, h = 0, pw = 0, ph = 0;
  if (window) {
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
  }
  return w > 0 && pw > 0 ? double(pw) / w : 1;
}

void setWindowTitle(SDL_Window* window, const std::string& title) { SDL_SetWindowTitle(window, title.c_str()); }

// SDL's own wait, which here costs no more than any other.
bool waitForWindowInput(SDL_Window*, int ms) { return SDL_WaitEventTimeout(nullptr, ms) != 0; }

}  // namespace tamsel::ui
