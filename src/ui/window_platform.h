// What SDL leaves to each platform: the device scale factor of the monitor a window is on,
// and a title that survives any locale (one file per platform).
#pragma once

#include <string>

struct SDL_Window;

namespace tamsel::ui {

// Device pixels per logical unit; 1 when the platform says nothing.
double windowScale(SDL_Window* window);
// Sets the title bar's text (UTF-8).
void setWindowTitle(SDL_Window* window, const std::string& title);

}  // namespace tamsel::ui
