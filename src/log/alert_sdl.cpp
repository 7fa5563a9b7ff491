// The error box on Linux and macOS, through SDL; without a display it is skipped.
#include <SDL.h>

#include "base/os.h"
#include "log/alert.h"

namespace tamsel {

void alert(const std::string& text) {
#if !defined(__APPLE__)
  if (!os::env("DISPLAY") && !os::env("WAYLAND_DISPLAY")) return;
#endif
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tamsel installer", text.c_str(), nullptr);
}

}  // namespace tamsel
