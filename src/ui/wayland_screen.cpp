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
#include <cstring>
#include <vector>

#include "log/log.h"
#include "ui/canvas.h"
#include "ui/wayland_client.h"

namespace tamsel::ui {
namespace {

// At most this many frames at once: one shown, one the compositor has not let go of yet, one
// being drawn. With all of them held, a frame waits for the next tick.
constexpr size_t kMostBuffers = 3;

// One buffer: its shared memory, and the canvas that draws into it.
struct Buffer {
  const WaylandClient* wl = nullptr;
  wl_buffer* buffer = nullptr;
  void* memory = MAP_FAILED;
  size_t size = 0;
  int fd = -1;
  bool held = false;  // by the compositor, since it was committed and until it is released
  std::unique_ptr<Canvas> canvas;
  // Where the frame on screen differs from what this buffer holds: the changes of the frames
  // shown since this one was, which its canvas knows nothing of.
  Damage missed;

  ~Buffer() {
    canvas.reset();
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

class WaylandScreen : public SystemScreen {
 public:
  WaylandScreen(const WaylandClient& wl, SDL_Window* window, wl_display* display, wl_surface* surface)
      : wl_(wl), window_(window), display_(display), surface_(surface) {}
  ~WaylandScreen() override;

  // The compositor's shared memory, asked for on a queue of its own, apart from SDL's events.
  bool start();
  Result<Canvas*> canvas() override;
  void present(const std::vector<PixelRect>& repainted, bool whole) override;

 private:
  Result<Buffer*> newBuffer();
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void globalRemoved(void*, wl_registry*, uint32_t) {}

  const WaylandClient& wl_;
  SDL_Window* window_;
  wl_display* display_;
  wl_surface* surface_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // the display, its requests' replies on queue_
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Buffer* drawing_ = nullptr;  // the buffer whose canvas was handed out last
  Buffer* shown_ = nullptr;    // the one committed last
  Damage changed_;             // what the commit being made changes on screen
  int width_ = 0, height_ = 0;
};

void WaylandScreen::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* self = static_cast<WaylandScreen*>(data);
  if (self->shm_ || std::strcmp(interface, "wl_shm") != 0) return;
  self->shm_ = reinterpret_cast<wl_shm*>(
      self->wl_.marshalConstructorVersioned(reinterpret_cast<wl_proxy*>(registry), WL_REGISTRY_BIND,
                                            self->wl_.shmInterface, 1, name, self->wl_.shmInterface->name, 1, nullptr));
}

bool WaylandScreen::start() {
  queue_ = wl_.createQueue(display_);
  wrapper_ = static_cast<wl_display*>(wl_.createWrapper(display_));
  if (!queue_ || !wrapper_) return false;
  wl_.setQueue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
  registry_ = wl_.registryOf(wrapper_);
  static const wl_registry_listener listener{global, globalRemoved};
  if (!registry_ || !wl_.listen(registry_, listener, this)) return false;
  return wl_.roundtripQueue(display_, queue_) >= 0 && shm_;
}

WaylandScreen::~WaylandScreen() {
  buffers_.clear();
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
  b->canvas = std::make_unique<Canvas>(b->memory, width_, height_, stride);
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

Result<Canvas*> WaylandScreen::canvas() {
  wl_.dispatchQueuePending(display_, queue_);  // releases that SDL's reading brought in
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w != width_ || h != height_) {
    // Another size or scale: the buffers of the old one go, the one on screen included; the
    // next commit shows a new one.
    drawing_ = shown_ = nullptr;
    buffers_.clear();
    width_ = w, height_ = h;
  }
  drawing_ = nullptr;
  for (const auto& b : buffers_)
    if (!b->held && (b.get() != shown_ || !drawing_)) drawing_ = b.get();
  if (!drawing_ && buffers_.size() < kMostBuffers) {
    TAMSEL_TRY_ASSIGN(drawing_, newBuffer());
  }
  return drawing_ ? drawing_->canvas.get() : nullptr;
}

void WaylandScreen::present(const std::vector<PixelRect>& repainted, bool whole) {
  Buffer* b = drawing_;
  if (!b) return;
  // A buffer drawn with the very frame on screen has nothing to show, whatever it missed: were
  // it committed, the buffer on screen would miss that commit in turn, and a still window
  // would trade its buffers on every tick.
  if (!whole && shown_ && b != shown_ && b->canvas->sameSceneAs(*shown_->canvas)) {
    b->missed.clear();
    return;
  }
  // The buffer differs from the frame on screen where it missed frames shown meanwhile and
  // where it was repainted now; nothing else needs to reach the compositor.
  changed_.clear();
  changed_.bound(width_, height_);
  changed_.add(b->missed);
  for (const PixelRect& r : repainted) changed_.add(r);
  if (whole) changed_.whole();
  if (changed_.empty()) return;  // it holds the very frame on screen
  auto* surface = reinterpret_cast<wl_proxy*>(surface_);
  wl_.marshal(surface, WL_SURFACE_ATTACH, b->buffer, 0, 0);
  if (wl_.version(surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    for (const PixelRect& r : changed_.rects()) wl_.marshal(surface, WL_SURFACE_DAMAGE_BUFFER, r.x, r.y, r.w, r.h);
  } else {
    wl_.marshal(surface, WL_SURFACE_DAMAGE, 0, 0, INT32_MAX, INT32_MAX);  // in points: all of it
  }
  wl_.marshal(surface, WL_SURFACE_COMMIT);
  wl_.flush(display_);
  b->held = true;
  b->missed.clear();
  for (const auto& other : buffers_)
    if (other.get() != b) other->missed.add(changed_);
  shown_ = b;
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

std::unique_ptr<SystemScreen> waylandScreen(SDL_Window* window) {
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  if (!waylandOf(window, &display, &surface)) return nullptr;
  auto wl = WaylandClient::load();
  if (!wl) {
    note("window: frames go through SDL instead of shared memory: {}", wl.error().message());
    return nullptr;
  }
  auto screen = std::make_unique<WaylandScreen>(**wl, window, display, surface);
  if (!screen->start()) return nullptr;
  return screen;
}

// Asleep in one poll of SDL's connection: SDL's own look at it (and libdecor's) costs several.
// Read, the events wait in their queues for SDL to take them; nothing read, SDL need not look.
std::optional<bool> waitForWayland(SDL_Window* window, int ms) {
  const WaylandClient* wl = WaylandClient::get();
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  if (!wl || !waylandOf(window, &display, &surface)) return std::nullopt;
  // Only events for SDL's queue are input: our buffers' releases, which come after every
  // frame, wait on the screen's own queue for the next frame, and SDL is not asked to look
  // for them (its every look costs more than drawing the frame).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (wl->prepareRead(display) != 0) return true;  // events wait on SDL's queue
    wl->flush(display);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{wl->fd(display), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready <= 0) {
      wl->cancelRead(display);
      return ready != 0;  // interrupted: SDL sees to the signal
    }
    wl->readEvents(display);
  }
}

}  // namespace tamsel::ui
