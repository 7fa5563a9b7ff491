// The test's X server and its screenshots, through Xlib.
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Xlib's default handler prints the error and ends the process, so a window that vanishes between
// the two requests in grab would take the whole test program down.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // a failed read shows as no picture

// Counts the zero bits below the lowest set bit: 0xff0000 gives 16, 0xff gives 0. The test for a
// zero mask keeps the loop from running forever.
unsigned shiftOf(unsigned long mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

}  // namespace

Xvfb::Xvfb(const std::string& program, const std::string& log, const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  server_ = std::make_unique<Child>(
      std::vector<std::string>{program, "-displayfd", std::to_string(Child::kPassedFd), "-screen", "0",
                               screen, "-nolisten", "tcp", "-noreset"},
      EnvChanges{}, log, fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char buf[32];
  // The number may arrive in pieces, so only the newline marks it complete. The short poll lets
  // the deadline be checked while the server is silent.
  for (auto end = Clock::now() + kWait; Clock::now() < end && number.find('\n') == std::string::npos;) {
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Without the newline the digits could be cut short, 12 for 123, so no connection is tried and
  // x_ stays null.
  if (number.find('\n') == std::string::npos) return;
  name_ = ":" + number.substr(0, number.find('\n'));
  XSetErrorHandler(ignoreXErrors);
  x_ = XOpenDisplay(name_.c_str());
}

Xvfb::~Xvfb() {
  // XCloseDisplay still talks to the server, so it comes before SIGTERM; Xlib ends the process
  // when a connection breaks under it.
  if (x_) XCloseDisplay(x_);
  // Asked to end, the server removes its socket and lock file; killed, it would leave them.
  if (server_) {
    server_->signal(SIGTERM);
    server_->wait(5s);
  }
}

Shot grab(Display* d, XWindow w) {
  Shot s;
  XWindowAttributes a;
  // XGetImage fails on a window that is not viewable, so the map state is checked first.
  if (!d || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return s;
  XImage* im = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!im) return s;
  // k is pixels per logical unit: a window 1350 pixels wide gives 1.5.
  s.w = a.width, s.h = a.height, s.k = a.width / 900.0;
  s.px.resize(static_cast<size_t>(s.w) * s.h);
  unsigned rs = shiftOf(im->red_mask), gs = shiftOf(im->green_mask), bs = shiftOf(im->blue_mask);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      unsigned long v = XGetPixel(im, x, y);
      // Each channel is shifted down to bit 0 and then into place, so 8-bit channels give 0xRRGGBB
      // whatever order the server's masks have.
      s.px[static_cast<size_t>(y) * s.w + x] = static_cast<uint32_t>(((v & im->red_mask) >> rs) << 16 |
                                                                    ((v & im->green_mask) >> gs) << 8 |
                                                                    ((v & im->blue_mask) >> bs));
    }
  XDestroyImage(im);
  return s;
}

}  // namespace tamsel::testing
