// Frames into SDL's Wayland window through shared-memory buffers of the window's size in pixels
// (window size times the output's scale, which SDL sets as the surface's buffer scale). SDL 2 has
// no framebuffer on Wayland; this is what X11's shared-memory surface is there: no OpenGL to
// load and start, and the canvas draws straight into the memory the compositor reads.
#include "ui/wayland_screen.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ui/canvas.h"
#include "ui/wayland_client.h"

namespace tamsel::ui {
namespace {

// At most this many buffers at once: one shown, one the compositor has not let go of yet, one
// being filled. With all of them held, the frame waits for the next tick.
constexpr size_t kMostBuffers = 3;

// One buffer of shared memory. The frames are drawn by one canvas of the screen's own, and each
// buffer gets a copy of what changed of them when it is next committed: painting a change once
// and copying it is cheaper than painting it again for each buffer that missed it.
struct Buffer {
  const WaylandClient* wl = nullptr;
  wl_buffer* buffer = nullptr;
  void* memory = MAP_FAILED;
  size_t size = 0;
  int fd = -1;
  bool held = false;  // by the compositor, since it was committed and until it is released
  Damage stale;       // where it differs from the frame in the canvas

  ~Buffer() {
    if (buffer) {
      wl->marshal(reinterpret_cast<wl_proxy*>(buffer), WL_BUFFER_DESTROY);
      wl->destroy(reinterpret_cast<wl_proxy*>(buffer));
    }
    if (memory != MAP_FAILED) munmap(memory, size);
    if (fd >= 0) close(fd);
  }
};

void released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->held = false; }
const wl_buffer_listener kBufferListener{released};

// After a commit, the compositor answers with a frame callback once it has shown it; a window
// it shows nowhere (minimized, on no output) gets none. Waiting longer than this for the answer
// means nobody sees the window: drawing waits for the answer, whenever it comes.
constexpr auto kUnseenAfter = std::chrono::milliseconds(200);

class WaylandScreen : public SystemScreen {
 public:
  WaylandScreen(const WaylandClient& wl, SDL_Window* window, wl_display* display, wl_surface* surface)
      : wl_(wl), window_(window), display_(display), surface_(surface) {}
  ~WaylandScreen() override;

  // The compositor's shared memory, asked for on a queue of its own, apart from SDL's events.
  Result<void> start();  // (Xlib, through SDL_syswm.h, defines Status)
  Result<Canvas*> canvas() override;
  void present(const std::vector<PixelRect>& repainted, bool whole) override;
  WindowWait wait(int ms) override;
  bool unseen() const override;
  std::string lost() const override;

 private:
  Result<Buffer*> newBuffer();
  Buffer* freeBuffer();
  void copyInto(Buffer& b);
  void askForFrame();
  WindowWait lookOnce();
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void globalRemoved(void*, wl_registry*, uint32_t) {}
  static void frameShown(void* data, wl_callback* callback, uint32_t);

  const WaylandClient& wl_;
  SDL_Window* window_;
  wl_display* display_;
  wl_surface* surface_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // the display, its requests' replies on queue_
  wl_proxy* surfaceWrapper_ = nullptr;  // the surface, its frame callbacks on queue_
  wl_callback* frame_ = nullptr;        // the callback of the last commit, until it is answered
  std::chrono::steady_clock::time_point frameAsked_;
  bool frameAnswered_ = false;          // since the last wait: the window is seen (again)
  bool seen_ = false;                   // a frame callback was answered once: the window is up
  bool committed_ = false;              // a frame went to the compositor since the last wait
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::unique_ptr<Canvas> canvas_;  // every frame is drawn here, at the window's size in pixels
  Damage pending_;                  // where the frame on screen differs from the canvas
  int width_ = 0, height_ = 0;
};

void WaylandScreen::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* self = static_cast<WaylandScreen*>(data);
  if (self->shm_ || std::strcmp(interface, "wl_shm") != 0) return;
  self->shm_ = reinterpret_cast<wl_shm*>(
      self->wl_.marshalConstructorVersioned(reinterpret_cast<wl_proxy*>(registry), WL_REGISTRY_BIND,
                                            self->wl_.shmInterface, 1, name, self->wl_.shmInterface->name, 1, nullptr));
}

Result<void> WaylandScreen::start() {
  queue_ = wl_.createQueue(display_);
  wrapper_ = static_cast<wl_display*>(wl_.createWrapper(display_));
  surfaceWrapper_ = static_cast<wl_proxy*>(wl_.createWrapper(surface_));
  if (!queue_ || !wrapper_ || !surfaceWrapper_) return Error("no event queue of its own");
  wl_.setQueue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
  wl_.setQueue(surfaceWrapper_, queue_);
  registry_ = wl_.registryOf(wrapper_);
  static const wl_registry_listener listener{global, globalRemoved};
  if (!registry_ || !wl_.listen(registry_, listener, this)) return Error("no registry of globals");
  if (wl_.roundtripQueue(display_, queue_) < 0)
    return Error(std::string("the compositor did not answer: ") + std::strerror(wl_.getError(display_)));
  if (!shm_) return Error("the compositor offers no shared memory (wl_shm)");
  return {};
}

WaylandScreen::~WaylandScreen() {
  buffers_.clear();
  if (frame_) wl_.destroy(reinterpret_cast<wl_proxy*>(frame_));
  if (surfaceWrapper_) wl_.destroyWrapper(surfaceWrapper_);
  if (shm_) wl_.destroy(reinterpret_cast<wl_proxy*>(shm_));
  if (registry_) wl_.destroy(reinterpret_cast<wl_proxy*>(registry_));
  if (wrapper_) wl_.destroyWrapper(wrapper_);
  if (queue_) wl_.destroyQueue(queue_);
}

Result<Buffer*> WaylandScreen::newBuffer() {
  auto b = std::make_unique<Buffer>();
  b->wl = &wl_;
  const int stride = width_ * 4;
  b->size = static_cast<size_t>(stride) * static_cast<size_t>(height_);
  if (b->size > INT32_MAX) return Error("window frame: too large");
  b->fd = memfd_create("tamsel-frame", MFD_CLOEXEC);
  if (b->fd < 0 || ftruncate(b->fd, static_cast<off_t>(b->size)) != 0)
    return Error(std::string("window frame: ") + std::strerror(errno));
  b->memory = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, b->fd, 0);
  if (b->memory == MAP_FAILED) return Error(std::string("window frame: ") + std::strerror(errno));
  auto* pool = reinterpret_cast<wl_proxy*>(wl_.marshalConstructor(reinterpret_cast<wl_proxy*>(shm_), WL_SHM_CREATE_POOL,
                                                                  wl_.shmPoolInterface, nullptr, b->fd,
                                                                  static_cast<int32_t>(b->size)));
  if (!pool) return Error("window frame: no shared memory pool");
  b->buffer = reinterpret_cast<wl_buffer*>(wl_.marshalConstructor(pool, WL_SHM_POOL_CREATE_BUFFER, wl_.bufferInterface,
                                                                  nullptr, 0, width_, height_, stride,
                                                                  WL_SHM_FORMAT_XRGB8888));
  // The buffer keeps the memory; the pool was only the way to it.
  wl_.marshal(pool, WL_SHM_POOL_DESTROY);
  wl_.destroy(pool);
  if (!b->buffer || !wl_.listen(b->buffer, kBufferListener, b.get())) return Error("window frame: no buffer");
  b->stale.bound(width_, height_);
  b->stale.whole();
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

Result<Canvas*> WaylandScreen::canvas() {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w != width_ || h != height_ || !canvas_) {
    // Another size or scale: the buffers of the old one go, the one on screen included; the
    // next commit shows a new one, whole.
    buffers_.clear();
    width_ = w, height_ = h;
    canvas_ = std::make_unique<Canvas>(w, h);
    pending_.bound(w, h);
    pending_.whole();
  }
  return canvas_.get();
}

Buffer* WaylandScreen::freeBuffer() {
  wl_.dispatchQueuePending(display_, queue_);  // releases that SDL's reading brought in
  Buffer* free = nullptr;
  for (const auto& b : buffers_)
    if (!b->held && (!free || b->stale.area() < free->stale.area())) free = b.get();
  if (!free && buffers_.size() < kMostBuffers) {
    auto made = newBuffer();
    if (made) free = *made;
  }
  return free;
}

// Brings the buffer to the frame in the canvas, copying only where it differs.
void WaylandScreen::copyInto(Buffer& b) {
  int stride = 0;
  const unsigned char* from = canvas_->pixelData(&stride);
  auto* to = static_cast<unsigned char*>(b.memory);
  const size_t row = static_cast<size_t>(width_) * 4;
  for (const PixelRect& r : b.stale.rects())
    for (int y = r.y; y < r.y + r.h; ++y)
      std::memcpy(to + y * row + static_cast<size_t>(r.x) * 4, from + static_cast<size_t>(y) * stride + r.x * 4,
                  static_cast<size_t>(r.w) * 4);
  b.stale.clear();
}

void WaylandScreen::present(const std::vector<PixelRect>& repainted, bool whole) {
  if (!canvas_) return;
  // What the frame in the canvas changed: every buffer lacks it, and so does the screen.
  for (const PixelRect& r : repainted) {
    pending_.add(r);
    for (const auto& b : buffers_) b->stale.add(r);
  }
  if (whole) {
    pending_.whole();
    for (const auto& b : buffers_) b->stale.whole();
  }
  if (pending_.empty()) return;  // the screen shows this frame already
  Buffer* b = freeBuffer();
  if (!b) return;  // every buffer is still the compositor's: the change goes with the next frame
  copyInto(*b);
  auto* surface = reinterpret_cast<wl_proxy*>(surface_);
  wl_.marshal(surface, WL_SURFACE_ATTACH, b->buffer, 0, 0);
  if (wl_.version(surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    for (const PixelRect& r : pending_.rects()) wl_.marshal(surface, WL_SURFACE_DAMAGE_BUFFER, r.x, r.y, r.w, r.h);
  } else {
    wl_.marshal(surface, WL_SURFACE_DAMAGE, 0, 0, INT32_MAX, INT32_MAX);  // in points: all of it
  }
  askForFrame();
  wl_.marshal(surface, WL_SURFACE_COMMIT);
  wl_.flush(display_);
  committed_ = true;
  b->held = true;
  pending_.clear();
}

void WaylandScreen::askForFrame() {
  if (frame_) return;  // the compositor answers it with whichever commit it shows next
  static const wl_callback_listener listener{frameShown};
  frame_ = reinterpret_cast<wl_callback*>(
      wl_.marshalConstructor(surfaceWrapper_, WL_SURFACE_FRAME, wl_.callbackInterface, nullptr));
  if (frame_ && !wl_.listen(frame_, listener, this)) {
    wl_.destroy(reinterpret_cast<wl_proxy*>(frame_));
    frame_ = nullptr;
  }
  frameAsked_ = std::chrono::steady_clock::now();
}

void WaylandScreen::frameShown(void* data, wl_callback* callback, uint32_t) {
  auto* self = static_cast<WaylandScreen*>(data);
  self->wl_.destroy(reinterpret_cast<wl_proxy*>(callback));
  self->frame_ = nullptr;
  self->frameAnswered_ = true;
  self->seen_ = true;
}

// Only once the compositor has shown the window: until then, frames go on being drawn as they
// change (the first ones may come before the window is mapped, or at a scale it then changes).
bool WaylandScreen::unseen() const {
  return seen_ && frame_ && std::chrono::steady_clock::now() - frameAsked_ > kUnseenAfter;
}

std::string WaylandScreen::lost() const {
  const int err = wl_.getError(display_);
  if (err == 0) return {};
  if (err == EPROTO) {
    const wl_interface* about = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_.getProtocolError(display_, &about, &id);
    return fmt::format("the Wayland compositor ended the connection with protocol error {} on {}@{}", code,
                       about ? about->name : "an object", id);
  }
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (err == EPIPE || err == ECONNRESET)
    return fmt::format("Wayland connection to {} broken (the compositor went away)", name && *name ? name : "wayland-0");
  return fmt::format("Wayland connection to {}: {}", name && *name ? name : "wayland-0", std::strerror(err));
}

// One look at the connection, without waiting: what came is read, and handed to its listeners
// on both queues, SDL's too (as SDL's own look would, and libdecor's: both only dispatch the
// same queue). Input is what that turned into SDL events; the rest (SDL's own frame callback,
// which only adds damage and asks for the next) needs no look of SDL's.
WindowWait WaylandScreen::lookOnce() {
  if (wl_.prepareRead(display_) == 0) {
    wl_.flush(display_);
    pollfd p{wl_.fd(display_), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      if (wl_.readEvents(display_) < 0) return WindowWait::lost;
    } else {
      wl_.cancelRead(display_);
    }
  }
  if (wl_.dispatchQueuePending(display_, queue_) < 0 || wl_.dispatchPending(display_) < 0) return WindowWait::lost;
  return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ? WindowWait::input : WindowWait::quiet;
}

// After a commit the compositor answers within the tick (the buffer it let go of, the frame
// shown, SDL's frame callback and ours): the wait sleeps through those answers and looks once
// at its end, rather than waking for each. Otherwise (a still window, or one nobody sees)
// nothing comes but input, and the wait is one poll of the connection, which SDL's own look at
// it (and libdecor's) would cost several system calls more: read, the events wait in their
// queues for SDL to take them; nothing read, SDL need not look. Only events for SDL's queue are
// input there: our buffers' releases and the answers to our frame callbacks are handled here.
WindowWait WaylandScreen::wait(int ms) {
  if (std::exchange(committed_, false) && !unseen()) {
    pollfd wake{wakeFd(), POLLIN, 0};
    if (::poll(&wake, 1, ms) > 0) drainWake();
    if (wl_.getError(display_) != 0) return WindowWait::lost;
    return lookOnce();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (wl_.getError(display_) != 0) return WindowWait::lost;
    if (wl_.prepareRead(display_) != 0) return WindowWait::input;  // events wait on SDL's queue
    wl_.flush(display_);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p[2] = {{wl_.fd(display_), POLLIN, 0}, {wakeFd(), POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready <= 0 || !p[0].revents) wl_.cancelRead(display_);
    if (ready == 0) return WindowWait::quiet;
    if (ready < 0) return WindowWait::input;  // interrupted: SDL sees to the signal
    // A hang-up reads as an error of the connection, which the next round returns.
    if (p[0].revents && wl_.readEvents(display_) < 0) return WindowWait::lost;
    const bool wasUnseen = unseen();
    wl_.dispatchQueuePending(display_, queue_);
    if (p[1].revents) {
      drainWake();
      return WindowWait::input;
    }
    // Shown again after nobody saw it: the frame of now goes up at once.
    if (std::exchange(frameAnswered_, false) && wasUnseen) return WindowWait::input;
  }
}

}  // namespace

namespace {

bool waylandOf(SDL_Window* window, wl_display** display, wl_surface** surface) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  *display = info.info.wl.display;
  *surface = info.info.wl.surface;
  return true;
}

}  // namespace

Result<std::unique_ptr<SystemScreen>> waylandScreen(SDL_Window* window) {
  auto wl = WaylandClient::load();
  if (!wl) return Error::wrap("Wayland: ", wl.error());
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  if (!waylandOf(window, &display, &surface)) return Error("Wayland: SDL's window has no Wayland surface");
  auto screen = std::make_unique<WaylandScreen>(**wl, window, display, surface);
  if (Result<void> started = screen->start(); !started) return Error::wrap("Wayland: ", started.error());
  return std::unique_ptr<SystemScreen>(std::move(screen));
}

}  // namespace tamsel::ui
