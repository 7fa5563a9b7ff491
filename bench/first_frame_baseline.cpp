// The baseline of the first-frame rows of window_bench: the least an SDL program does to put
// a frame of Tamsel's size on the screen, then it waits to be ended. On X11 the window surface
// without OpenGL, Tamsel's own path; on Wayland, where SDL 2 has no framebuffer (Tamsel hands
// the compositor shared memory itself), SDL's renderer at the window's size in pixels, made
// with the window so that SDL need not make the window again. GDK_SCALE sizes it on X11 as
// Tamsel would be sized; Wayland scales it itself.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  const char* scale = std::getenv("GDK_SCALE");
  const bool wayland = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
  const int k = scale && std::atoi(scale) > 0 && !wayland ? std::atoi(scale) : 1;
  SDL_Window* w = SDL_CreateWindow("baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 900 * k, 580 * k,
                                   SDL_WINDOW_ALLOW_HIGHDPI | (wayland ? SDL_WINDOW_OPENGL : 0));
  if (!w) return 1;
  SDL_Surface* s = wayland ? nullptr : SDL_GetWindowSurface(w);
  if (s) {
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x10, 0x13, 0x1a));
    SDL_UpdateWindowSurface(w);
  } else {
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    if (!r) return 1;
    SDL_SetRenderDrawColor(r, 0x10, 0x13, 0x1a, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
  }
  for (;;) {
    SDL_Event ev;
    if (SDL_WaitEvent(&ev) && ev.type == SDL_QUIT) break;
  }
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
