// Windows: the scale factor is the window's DPI against the 96 of 100 % scaling (the
// executable declares per-monitor DPI awareness, version 2). SDL 2.26 reports a window
// moving to another monitor but not a change of scaling on the same one: WM_DPICHANGED is
// sent straight to the window procedure, so a procedure of ours in front of SDL's turns it
// into the same event, and the engine asks for the factor again. Title and wait for input:
// SDL's own.
#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "ui/window_platform.h"

namespace tamsel::ui {
namespace {

// The program's one window and the procedure SDL gave it (UI thread only).
SDL_Window* watched = nullptr;
WNDPROC sdlProcedure = nullptr;

HWND hwndOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
  return info.info.win.window;
}

LRESULT CALLBACK watchDpi(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = CallWindowProcW(sdlProcedure, hwnd, message, wparam, lparam);
  if (message == WM_DPICHANGED && watched) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    ev.window.windowID = SDL_GetWindowID(watched);
    ev.window.data1 = SDL_GetWindowDisplayIndex(watched);
    SDL_PushEvent(&ev);
  }
  return result;
}

}  // namespace

bool startVideo() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// SDL's window surface serves.
std::unique_ptr<SystemScreen> systemScreen(SDL_Window*) { return nullptr; }

// The primary monitor's, where a new window opens (the manifest makes the program DPI aware).
double likelyScale() {
  UINT dpi = GetDpiForSystem();
  return dpi >= 24 && dpi <= 768 ? dpi / 96.0 : 1;
}

double windowScale(SDL_Window* window) {
  HWND hwnd = hwndOf(window);
  if (hwnd && watched != window) {  // a new window (Tamsel opens one per run)
    watched = window;
    sdlProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchDpi)));
  }
  if (hwnd) {
    UINT dpi = GetDpiForWindow(hwnd);
    if (dpi >= 24 && dpi <= 768) return dpi / 96.0;
  }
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
