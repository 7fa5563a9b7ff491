// Linux desktops, X11 and Wayland. Which of the two: video_driver_linux.h. The scale factor: on
// Wayland the output's, which SDL reports as the pixels behind the window against its size in
// points; SDL2 reports 1 on X11, so there the desktop's own settings decide: GDK_SCALE when
// set (GNOME and GTK programs follow it), else the Xft.dpi resource divided by 96 (what KDE,
// Xfce and most setting daemons publish). The title: on X11 SDL converts it through the C
// library's locale, which this program never sets, so anything beyond ASCII arrives garbled
// unless the UTF-8 properties are written directly. The wait for input: on the X connection
// itself, as SDL's every look at it costs a dozen system calls, beside a descriptor other
// threads make readable to cut it short. The start of SDL's video: without the compose table,
// which only text input needs. A lost X connection: Xlib's own handler ends the process at
// once; Tamsel's takes note and lets the loop end it in order.
// First: Xlib's macros (Status, Bool, None...) would clash with the names these declare.
#include "ui/video_driver_linux.h"
#include "ui/wayland_screen.h"
#include "ui/window_platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "log/log.h"

namespace tamsel::ui {
namespace {

// Factors outside this range come from a broken setting, not from a real monitor.
bool plausible(double k) { return k >= 0.25 && k <= 8; }

double number(const char* s) {
  if (!s || !*s) return 0;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  return end && *end == '\0' ? v : 0;
}

bool onWayland() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "wayland") == 0;
}

// GDK_SCALE when it is set to a plausible factor, else 0. GTK heeds it on X11 only.
double gdkScale() {
  if (onWayland()) return 0;
  double k = number(std::getenv("GDK_SCALE"));
  return plausible(k) ? k : 0;
}

// The value of "Xft.dpi" in the resource database text ("name:\tvalue" lines), 0 when absent.
double xftDpi(std::string_view db) {
  constexpr std::string_view key = "Xft.dpi:";
  size_t at = 0;
  while (at < db.size()) {
    size_t eol = db.find('\n', at);
    if (eol == std::string_view::npos) eol = db.size();
    std::string_view line = db.substr(at, eol - at);
    at = eol + 1;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return number(std::string(line).c_str());
  }
  return 0;
}

// The X11 connection and window behind an SDL window, when it is one.
bool x11Of(SDL_Window* window, Display** display, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
    return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

}  // namespace

void setWindowTitle(SDL_Window* window, const std::string& title) {
  SDL_SetWindowTitle(window, title.c_str());
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(window, &d, &w)) return;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  auto bytes = reinterpret_cast<const unsigned char*>(title.data());
  int len = static_cast<int>(title.size());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes, len);
  XChangeProperty(d, w, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, len);
  XFlush(d);
}

// ---- the X connection lost ----
//
// Xlib calls its I/O error handler when the server goes away (killed, crashed, the session
// ended) and then the display's exit handler, whose default ends the process with status 1 at
// once: a running setup would be left behind and nothing logged. Here the handler takes note of
// why, and on the window's own connection an exit handler of ours returns: Xlib then fails every
// further call on that connection at once, the wait below says "lost", and the program ends in
// order (engine_sdl.cpp). Another connection (SDL keeps a second one) still ends as Xlib would:
// the launcher log says why first.
namespace {

Display* watched = nullptr;  // the window's connection, once watchConnection ran (UI thread)
std::string lostWhy;         // why it broke; empty while it holds (UI thread)

int onIoError(Display* d) {
  const int err = errno;
  const char* name = DisplayString(d);
  std::string why = err == EPIPE || err == 0
                        ? fmt::format("X connection to {} broken (explicit kill or server shutdown)", name)
                        : fmt::format("X connection to {}: {}", name, std::strerror(err));
  if (d == watched) {
    if (lostWhy.empty()) lostWhy = std::move(why);
  } else {
    note("display connection lost: {}", why);  // Xlib ends the process when this returns
  }
  return 0;
}

void stayAfterIoError(Display*, void*) {}

}  // namespace

namespace {
void catchQuitSignals();
}

bool startVideo() {
  if (!chooseVideoDriver()) return false;
  catchQuitSignals();
  // SDL opens an X input method as it starts, and without an input method server (the usual
  // case) Xlib's own reads and parses the locale's whole table of compose sequences, some
  // thousands of lines: a sixth of the way to the first frame. The window takes no text, so
  // unless the user named a table, an empty one is named for that moment. Nothing else runs
  // yet, and the environment is as it was before any setup or game inherits it. On Wayland
  // xkbcommon reads the table in 2 ms, and would only complain of an empty one.
  const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the user's variable, else our hint
  const bool leave = std::getenv("XCOMPOSEFILE") != nullptr || (driver && std::strcmp(driver, "wayland") == 0);
  if (!leave) ::setenv("XCOMPOSEFILE", "/dev/null", 1);
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!leave) ::unsetenv("XCOMPOSEFILE");
  return started;
}

void watchConnection(SDL_Window* window) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(window, &d, &w)) return;  // Wayland's connection tells its own error
  watched = d;
  XSetIOErrorHandler(onIoError);
  XSetIOErrorExitHandler(d, stayAfterIoError, nullptr);
}

// Wayland's connection is the screen's to watch (wayland_screen.cpp).
std::string connectionLost(SDL_Window*) { return lostWhy; }

double likelyScale() {
  // Wayland sizes windows in points, whatever the scale. Xft.dpi needs the connection the
  // window opens.
  double k = gdkScale();
  return k > 0 ? k : 1;
}

// Wayland: SDL 2 has no framebuffer there.
Result<std::unique_ptr<SystemScreen>> systemScreen(SDL_Window* window) {
  if (!onWayland()) return std::unique_ptr<SystemScreen>();
  return waylandScreen(window);
}

double windowScale(SDL_Window* window) {
  if (double k = gdkScale(); k > 0) return k;
  Display* d = nullptr;
  Window xw = 0;
  if (x11Of(window, &d, &xw)) {
    if (const char* db = XResourceManagerString(d)) {
      if (double k = xftDpi(db) / 96; plausible(k)) return k;
    }
  }
  // SDL's own view: the pixels behind the window against its size (1 on X11).
  const double k = pixelsPerPoint(window);
  return plausible(k) ? k : 1;
}

int wakeFd() {
  // Made once, by whichever thread asks first (before any signal handler of ours can); the
  // wait drains it.
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void wakeWindowWait() {
  if (const int fd = wakeFd(); fd >= 0) (void)::eventfd_write(fd, 1);  // a write(2): fine in a handler
}

namespace {

// SIGINT and SIGTERM ask the window to close, as SDL's own handlers would have them do; but
// SDL's only mark the request for its next look at events, which a window nobody sees makes
// only when something wakes it. Ours wakes the wait too, whichever thread the signal lands on.
std::atomic<bool> quitSignalled{false};

void onQuitSignal(int) {
  quitSignalled.store(true);
  wakeWindowWait();
}

void catchQuitSignals() {
  (void)wakeFd();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction catcher {};
  catcher.sa_handler = onQuitSignal;
  sigemptyset(&catcher.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    // One the program's user set up (an ignored SIGINT in the background) stays as it is.
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) ::sigaction(sig, &catcher, nullptr);
  }
}

}  // namespace

void drainWake() {
  eventfd_t count;
  if (const int fd = wakeFd(); fd >= 0) (void)::eventfd_read(fd, &count);
  if (quitSignalled.exchange(false)) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
}

WindowWait waitForWindowInput(SDL_Window* window, int ms) {
  Display* d = nullptr;
  Window xw = 0;
  if (!x11Of(window, &d, &xw)) {
    // No connection of ours to wait on (Wayland's is the screen's): SDL looks after the wait.
    pollfd wake{wakeFd(), POLLIN, 0};
    if (::poll(&wake, 1, ms) > 0) drainWake();
    return WindowWait::input;
  }
  if (!lostWhy.empty()) return WindowWait::lost;  // the socket would be readable for ever
  // What was asked of the server goes out before the sleep. XFlush also reads whatever the
  // server sent, system calls on every tick; there is nothing to send when no request went out
  // since the last flush, or when the server has answered the last one made (SDL waits for
  // that after every frame it puts), and no reply is awaited (the time input gets read unasked).
  static Display* flushed = nullptr;
  static unsigned long flushedBefore = 0;  // the serial of the next request then
  const unsigned long next = XNextRequest(d);
  const bool allSent = (d == flushed && next == flushedBefore) || next - 1 == XLastKnownRequestProcessed(d);
  if (!allSent) {
    XFlush(d);
    flushed = d;
    flushedBefore = XNextRequest(d);
  }
  if (!lostWhy.empty()) return WindowWait::lost;
  if (XEventsQueued(d, QueuedAlready) > 0) return WindowWait::input;  // read already, not yet taken
  pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd(), POLLIN, 0}};
  const int ready = ::poll(p, 2, ms);
  if (ready == 0) return WindowWait::quiet;
  // Readable, woken, or interrupted: SDL sees to the signal. A hang-up is read as input too:
  // SDL's look at it is what tells Xlib, and so the handler above, that the server is gone.
  if (ready > 0 && p[1].revents) drainWake();
  return WindowWait::input;
}

}  // namespace tamsel::ui
