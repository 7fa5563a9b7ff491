// The scale factor on Windows: the monitor's DPI against the 96 of 100 % scaling. The
// executable declares per-monitor DPI awareness, so SDL reports the real DPI.
#include <SDL.h>

#include "ui/scale.h"

namespace tamsel::ui {

double windowScale(SDL_Window* window) {
  int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  float ddpi = 0;
  if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &ddpi, nullptr, nullptr) == 0 && ddpi >= 24 && ddpi <= 768)
    return ddpi / 96.0;
  return 1;
}

}  // namespace tamsel::ui
