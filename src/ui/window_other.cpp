// Systems other than Windows and Linux desktops (macOS): SDL's own view of the scale factor,
// SDL's title and SDL's wait for input.
#include <SDL.h>

#include "ui/window_platform.h"

namespace tamsel::ui {

bool startVideo() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// The window system stays for as long as the session does.
void watchConnection(SDL_Window*) {}
std::string connectionLost(SDL_Window*) { return {}; }

// SDL's window surface serves.
Result<std::unique_ptr<SystemScreen>> systemScreen(SDL_Window*) { return std::unique_ptr<SystemScreen>(); }

double likelyScale() { return 1; }

double windowScale(SDL_Window* window) { return pixelsPerPoint(window); }

void setWindowTitle(SDL_Window* window, const std::string& title) { SDL_SetWindowTitle(window, title.c_str()); }

// SDL's own wait, which here costs no more than any other; an event pushed from another
// thread ends it.
WindowWait waitForWindowInput(SDL_Window*, int ms) {
  return SDL_WaitEventTimeout(nullptr, ms) != 0 ? WindowWait::input : WindowWait::quiet;
}

void wakeWindowWait() {
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

}  // namespace tamsel::ui
