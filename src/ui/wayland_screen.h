// Frames into a Wayland window through shared memory (wayland_screen.cpp), and the wait for
// its input.
#pragma once

#include <memory>
#include <optional>

#include "ui/window_platform.h"

namespace tamsel::ui {

// Null when the window is no Wayland window, or the compositor's shared memory cannot be had.
std::unique_ptr<SystemScreen> waylandScreen(SDL_Window* window);

// Waits at most ms milliseconds for the compositor to send something (window_platform.h,
// waitForWindowInput); nullopt when the window is no Wayland window.
std::optional<bool> waitForWayland(SDL_Window* window, int ms);

}  // namespace tamsel::ui
