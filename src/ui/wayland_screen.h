// Frames into a Wayland window through shared memory, the wait for its input, and its
// connection watched (wayland_screen.cpp).
#pragma once

#include <memory>

#include "ui/window_platform.h"

namespace tamsel::ui {

// An error when the window is no Wayland window, or the compositor's shared memory cannot be
// had: then there is no way to show a frame at all.
Result<std::unique_ptr<SystemScreen>> waylandScreen(SDL_Window* window);

// The descriptor wakeWindowWait makes readable, and what empties it again (window_linux.cpp).
int wakeFd();
void drainWake();

}  // namespace tamsel::ui
