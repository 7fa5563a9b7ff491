// Which window system the window opens on where a Linux desktop may offer two: Wayland, and
// X11 through XWayland. The rule (README, "Wayland and X11"): the user's SDL_VIDEODRIVER
// first; else Wayland wherever the window gets a title bar there, as only Wayland draws it
// sharp at the desktop's scale; else XWayland when it is there, so the window can still be
// moved and closed; else Wayland without a title bar, and the launcher log says so. Wayland
// without a seat is refused: SDL 2.26 crashes there.
#pragma once

#include <functional>
#include <string>

namespace tamsel::ui {

// The session as the environment describes it.
struct Session {
  std::string userDriver;  // SDL_VIDEODRIVER, when set
  bool wayland = false;    // WAYLAND_DISPLAY is set
  bool x11 = false;        // DISPLAY is set (XWayland on a Wayland desktop)
};

// What the Wayland compositor offers, asked before SDL starts.
struct Compositor {
  bool answered = false;           // a compositor answered at WAYLAND_DISPLAY
  bool seat = false;               // input devices; SDL 2.26 cannot start without a seat
  bool serverDecorations = false;  // it draws title bars itself (xdg-decoration)
};

struct DriverChoice {
  std::string driver;  // the SDL video driver to use; empty leaves the choice to SDL
  std::string notice;  // a line for the launcher log, when the user should know
  std::string error;   // set when no window can open at all
};

// The compositor and the libdecor plugins are asked only when the rule needs them.
DriverChoice chooseDriver(const Session& session, const std::function<Compositor()>& compositor,
                          const std::function<bool()>& libdecorPlugin);

// Applies the choice for this process before SDL's video starts: SDL's hint, and the
// launcher log's line. False, with SDL's error set, when no window can open.
bool chooseVideoDriver();

// The session of this process's environment.
Session currentSession();
// Asks the compositor at WAYLAND_DISPLAY what it offers (libwayland-client, loaded at run time).
Compositor askCompositor();
// Whether libdecor would find a plugin to draw title bars with: a shared library in
// LIBDECOR_PLUGIN_DIR, else in libdecor's own plugin folder beside the installed library.
bool libdecorPluginFound();

}  // namespace tamsel::ui
