// The device scale factor of the monitor a window is on, read the way each platform
// publishes it (one file per platform).
#pragma once

struct SDL_Window;

namespace tamsel::ui {

// Device pixels per logical unit; 1 when the platform says nothing.
double windowScale(SDL_Window* window);

}  // namespace tamsel::ui
