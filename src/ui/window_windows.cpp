// Windows: the scale factor is the monitor's DPI against the 96 of 100 % scaling (the
// executable declares per-monitor DPI awareness, so SDL reports the real DPI). Title and
// wait for input: SDL's own.
#include <SDL.h>

#include "ui/window_platform.h"

namespace tamsel::ui {

double windowScale(SDL_Window* window) {
  int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  float ddpi = 0;
  if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &ddpi, nullptr, nullptr) == 0 && ddpi >= 24 && ddpi <= 768)
    return ddpi / 96.0;
  return 1;
}

// SDL hands the title to the wide-character API itself.
void setWindowTitle(SDL_Window* window, const std::string& title) { SDL_SetWindowTitle(window, title.c_str()); }

// SDL's own wait, which here costs no more than any other.
bool waitForWindowInput(SDL_Window*, int ms) { return SDL_WaitEventTimeout(nullptr, ms) != 0; }

}  // namespace tamsel::ui
