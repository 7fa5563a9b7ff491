// The tests' Wayland desktop (weston.h): weston started, its output found on the X server, and
// pictures of it.
#include "support/weston.h"

#include <signal.h>
#include <sys/stat.h>

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/support.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

// The desktop as plain as it comes: one colour behind the windows, no panel, no animations,
// no screen lock, no input-method program.
std::string config(const WestonOptions& o) {
  char colour[16];
  std::snprintf(colour, sizeof colour, "0xff%06x", Weston::kBackground);
  std::string ini = "[core]\nidle-time=0\n";
  if (o.xwayland) ini += "xwayland=true\n";
  ini += "[shell]\nbackground-color=" + std::string(colour) +
         "\npanel-position=none\nlocking=false\nanimation=none\nclose-animation=none\n"
         "startup-animation=none\nfocus-animation=none\n[input-method]\npath=\n";
  return ini;
}

// The top-level window of this size on the X server: the output.
XWindow outputWindow(Display* d, int w, int h) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  XWindow found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == w && a.height == h)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::string screenFor(const WestonOptions& o) {
  return std::to_string(o.width * o.scale + 48) + "x" + std::to_string(o.height * o.scale + 48) + "x24";
}

Weston::Weston(const std::string& program, const Xvfb* x, const std::string& dir, const std::string& log,
               WestonOptions o)
    : x_(x), o_(o), dir_(dir), socket_("wayland-test") {
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);  // what a session's runtime folder is; weston checks
  std::ofstream(dir_ + "/weston.ini") << config(o_);
  std::vector<std::string> argv{program, o_.headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so",
                                "--use-pixman",
                                "--width=" + std::to_string(o_.width), "--height=" + std::to_string(o_.height),
                                "--scale=" + std::to_string(o_.scale), "--socket=" + socket_, "--idle-time=0",
                                "--config=" + dir_ + "/weston.ini"};
  if (o_.debug) argv.push_back("--debug");
  // weston follows the X pointer by its moves from where it entered the output window: one
  // already inside when the window opens would never have entered, and weston's pointer would
  // be off by where it stood. It waits in the screen's far corner, outside.
  if (x_ && x_->x()) {
    Display* d = x_->x();
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
  }
  server_ = std::make_unique<Child>(argv,
                                    EnvChanges{{"DISPLAY", x_ ? std::optional(x_->name()) : std::nullopt}, {"XDG_RUNTIME_DIR", dir_},
                                               {"WAYLAND_DISPLAY", std::nullopt}, {"WAYLAND_SOCKET", std::nullopt}},
                                    log);
  if (!server_->started()) return;
  if (o_.headless) {
    ok_ = eventually([&] { return server_->wait(0ms) || fs::exists(dir_ + "/" + socket_); }) && !server_->wait(0ms);
    return;
  }
  if (!x_ || !x_->x()) return;
  const int w = o_.width * o_.scale, h = o_.height * o_.scale;
  ok_ = eventually([&] {
    if (server_->wait(0ms)) return true;  // it ended: no use waiting
    if (!fs::exists(dir_ + "/" + socket_)) return false;
    if (!output_) output_ = outputWindow(x_->x(), w, h);
    Shot s = output_ ? picture() : Shot{};
    // The right-hand corners: weston's pointer may start in the top left one.
    return !s.empty() && s.px[static_cast<size_t>(s.w) - 1] == kBackground && s.px.back() == kBackground;
  }) && !server_->wait(0ms);
  if (!ok_ && output_) picture().save(log + ".png");
  // The keys typed into the X server go to weston from now on.
  if (ok_) {
    XSetInputFocus(x_->x(), output_, RevertToParent, CurrentTime);
    XSync(x_->x(), False);
  }
  if (ok_ && o_.xwayland) {
    // weston names XWayland's display in its log once it listens there.
    std::regex listening(R"(xserver listening on display (:\d+))");
    ok_ = eventually([&] {
      std::smatch m;
      std::string text = slurp(log);
      if (!std::regex_search(text, m, listening)) return false;
      xwayland_ = m[1];
      return true;
    });
  }
}

Weston::~Weston() {
  if (!server_) return;
  server_->signal(SIGTERM);  // weston ends its own clients, XWayland with them
  if (!server_->wait(5s)) server_->signal(SIGKILL);
  server_->wait(5s);
}

void Weston::kill() {
  if (!server_) return;
  server_->signal(SIGKILL);
  server_->wait(5s);
  server_.reset();
}

EnvChanges Weston::clientEnv() const {
  return {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", dir_}, {"DISPLAY", xwayland_}};
}

Shot Weston::picture() const {
  Shot s = x_ ? grab(x_->x(), output_) : Shot{};
  s.k = o_.scale;
  return s;
}

Shot Weston::screenshot(const std::string& folder) const {
  Shot s;
  fs::create_directories(folder);
  EnvChanges env = clientEnv();
  Child shooter({"/bin/sh", "-c", "cd \"$1\" && exec weston-screenshooter", "sh", folder}, env, folder + "/shooter.out");
  if (shooter.wait(kWait) != std::optional<int>(0)) return s;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".png") continue;
    cairo_surface_t* png = cairo_image_surface_create_from_png(e.path().c_str());
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
      s.w = cairo_image_surface_get_width(png), s.h = cairo_image_surface_get_height(png), s.k = o_.scale;
      const unsigned char* data = cairo_image_surface_get_data(png);
      const int stride = cairo_image_surface_get_stride(png);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          s.px.push_back(reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] & 0xffffff);
    }
    cairo_surface_destroy(png);
    break;
  }
  return s;
}

std::optional<std::pair<int, int>> findWindow(const Shot& output) {
  constexpr uint32_t kBand = 0x0b0e14;  // the header band, whose first row holds nothing else
  const int width = static_cast<int>(900 * output.k);
  for (int y = 0; y < output.h; ++y) {
    const uint32_t* row = &output.px[static_cast<size_t>(y) * output.w];
    for (int x = 0; x + width <= output.w; ++x) {
      if (row[x] != kBand || row[x + width - 1] != kBand) continue;
      bool run = true;
      for (int i = x; i < x + width && run; ++i) run = row[i] == kBand;
      if (run) return std::make_pair(x, y);
    }
  }
  return std::nullopt;
}

Shot cropWindow(const Shot& output, int x, int y) {
  Shot s;
  s.k = output.k;
  s.w = static_cast<int>(900 * output.k), s.h = static_cast<int>(580 * output.k);
  if (x < 0 || y < 0 || x + s.w > output.w || y + s.h > output.h) return Shot{};
  s.px.reserve(static_cast<size_t>(s.w) * s.h);
  for (int r = 0; r < s.h; ++r) {
    auto from = output.px.begin() + static_cast<ptrdiff_t>(y + r) * output.w + x;
    s.px.insert(s.px.end(), from, from + s.w);
  }
  return s;
}

}  // namespace tamsel::testing
