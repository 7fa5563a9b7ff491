// The baseline of the first-frame rows of window_bench: the least an SDL program does to put
// a frame of Tamsel's size on the screen (the same cheap present path Tamsel uses), then it
// waits to be ended. GDK_SCALE sizes it as Tamsel would be sized.
#include <SDL.h>

#include <cstdlib>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  const char* scale = std::getenv("GDK_SCALE");
  const int k = scale && std::atoi(scale) > 0 ? std::atoi(scale) : 1;
  SDL_Window* w = SDL_CreateWindow("baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 900 * k, 580 * k, 0);
  SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
  if (!s) return 1;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x10, 0x13, 0x1a));
  SDL_UpdateWindowSurface(w);
  for (;;) {
    SDL_Event ev;
    if (SDL_WaitEvent(&ev) && ev.type == SDL_QUIT) break;
  }
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
