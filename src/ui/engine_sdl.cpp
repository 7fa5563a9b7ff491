// The window engine: an SDL window the canvas draws into at device resolution, a fixed-rate
// update loop, mouse, keyboard and controller input from SDL's events, and system cursors.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ui/present_sdl.h"
#include "ui/window.h"
#include "ui/window_platform.h"

namespace tamsel::ui {
namespace {

using SteadyClock = std::chrono::steady_clock;

// After a stall (a suspended machine, a debugger) the loop catches up at most this many
// ticks at once and then drops the rest, instead of racing through a long backlog.
constexpr int kMaxCatchUp = 8;

// Where the pointer is taken to be when it is outside the window: nowhere near a control.
constexpr int kAway = std::numeric_limits<int>::min() / 2;

// How often, in ticks, an idle window lets SDL look for controllers plugged in.
constexpr int kTicksPerHotplugLook = 15;

// How long a window nobody sees sleeps at most. Whatever matters wakes it sooner (input, the
// window shown, a background thread's news, a signal); this is only the last resort.
constexpr int kUnseenSleepMs = 5000;

class SdlEngine : public Engine {
 public:
  SdlEngine(SDL_Window* window, double k)
      : window_(window), k_(k), ppp_(pixelsPerPoint(window)), screen_(std::make_unique<WindowScreen>(window)) {}
  ~SdlEngine() override {
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    screen_.reset();
    if (hand_) SDL_FreeCursor(hand_);
    if (arrow_) SDL_FreeCursor(arrow_);
    SDL_DestroyWindow(window_);
    if (controllersStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void setTitle(const std::string& title) override { setWindowTitle(window_, title); }
  void setSize(int w, int h) override { lw_ = w, lh_ = h; }
  void setTicksPerSecond(int tps) override { tps_ = tps > 0 ? tps : 30; }
  double deviceScale() const override { return k_; }
  PixelPoint cursor() const override { return cursor_; }
  std::optional<PixelPoint> leftPress() const override { return press_; }
  const std::vector<Nav>& navigation() const override { return nav_; }
  bool pointerMoved() const override { return moved_; }
  bool closeRequested() const override { return close_; }
  void setCursor(CursorShape shape) override {
    if (shape == shape_) return;  // X11 round trips are not free; change only on a change
    shape_ = shape;
    // Made at the first change, not with the window: loading a cursor theme (or the server's
    // cursor font) would only delay the first frame, which shows the system's arrow anyway.
    SDL_Cursor*& c = shape == CursorShape::hand ? hand_ : arrow_;
    if (!c) c = SDL_CreateSystemCursor(shape == CursorShape::hand ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
    if (c) SDL_SetCursor(c);
  }

  bool focused() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS; }
  void askAttention() override { SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED); }
  Status run(Frames& frames) override;

 private:
  void handle(const SDL_Event& ev);
  void drain();
  void waitUntil(SteadyClock::time_point t);
  void sleepUnseen();
  // Nobody sees the window: SDL says it is hidden or minimized, or the window system asks for
  // no frames (Wayland).
  bool unseen() const { return hidden_ || screen_->unseen(); }
  Status layout(Frames& frames);
  Status present(Frames& frames);
  // Where the system puts a window in points rather than pixels (Wayland at a scale above
  // 1), sizes and pointer positions are converted.
  PixelPoint pixels(int x, int y) const {
    return {static_cast<int>(std::lround(x * ppp_)), static_cast<int>(std::lround(y * ppp_))};
  }

  SDL_Window* window_;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* hand_ = nullptr;
  double k_;
  double ppp_;  // pixels per point of the window system
  int lw_ = 0, lh_ = 0, tps_ = 30;
  int sw_ = -1, sh_ = -1;  // the device size last asked of the window
  bool shown_ = false;       // the window is mapped
  bool firstShown_ = false;  // and the first frame presented in it

  PixelPoint cursor_{kAway, kAway};
  std::optional<PixelPoint> press_, pending_;
  std::vector<Nav> nav_, pendingNav_;
  bool moved_ = false, pendingMoved_ = false;
  bool close_ = false;

  // Game controllers, opened as they appear. A stick counts as a push of the d-pad (or a
  // page of scrolling, the right one) each time it leaves the middle.
  void controllerEvent(const SDL_Event& ev);
  void stick(int axis, int value);
  std::vector<SDL_GameController*> controllers_;
  int stickAt_[SDL_CONTROLLER_AXIS_MAX] = {};  // -1, 0 or 1 per axis
  int ticksSincePump_ = 0;
  bool controllersStarted_ = false;  // tried once, after the first frame
  bool exposed_ = false;
  bool hidden_ = false;  // minimized, or unmapped (another workspace)
  bool lost_ = false;    // a wait found the window system's connection gone
  int keysHeld_ = 0;     // SDL repeats a held key only when it looks
  CursorShape shape_ = CursorShape::arrow;

  std::unique_ptr<WindowScreen> screen_;
};

// The window system went away (a compositor or X server killed or restarted, the session
// ended): the program ends, in order, rather than spin on a dead connection.
Error connectionGone(std::string why) {
  if (why.empty()) why = "the window system's connection failed";
  return Error("display connection lost: " + why, ErrorDomain::display, 0);
}

// A held key repeats moves and scrolling, never a press or a step back.
std::optional<Nav> navOfKey(const SDL_KeyboardEvent& key) {
  std::optional<Nav> n;
  switch (key.keysym.sym) {
    case SDLK_TAB: n = (key.keysym.mod & KMOD_SHIFT) ? Nav::previous : Nav::next; break;
    case SDLK_LEFT: n = Nav::left; break;
    case SDLK_RIGHT: n = Nav::right; break;
    case SDLK_UP: n = Nav::up; break;
    case SDLK_DOWN: n = Nav::down; break;
    case SDLK_PAGEUP: n = Nav::pageUp; break;
    case SDLK_PAGEDOWN: n = Nav::pageDown; break;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_SPACE: n = Nav::press; break;
    case SDLK_ESCAPE: n = Nav::back; break;
    default: return std::nullopt;
  }
  if (key.repeat && (*n == Nav::press || *n == Nav::back)) return std::nullopt;
  return n;
}

void SdlEngine::handle(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_QUIT:
      close_ = true;  // the program decides in its next update
      break;
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) close_ = true;
      if (ev.window.event == SDL_WINDOWEVENT_LEAVE) cursor_ = {kAway, kAway};
      // Another monitor, or (Wayland) another scale: the pixels behind the window change.
      if (ev.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        k_ = windowScale(window_);
        ppp_ = pixelsPerPoint(window_);
      }
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: hidden_ = true; break;
        // The system lost what the window showed (it was covered, or shown again): the frame
        // goes up again even when nothing in it changed.
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED: hidden_ = false, exposed_ = true; break;
        default: break;
      }
      break;
    case SDL_MOUSEMOTION:
      cursor_ = pixels(ev.motion.x, ev.motion.y);
      pendingMoved_ = true;
      break;
    case SDL_KEYDOWN:
      if (!ev.key.repeat) ++keysHeld_;
      if (auto n = navOfKey(ev.key)) pendingNav_.push_back(*n);
      break;
    case SDL_KEYUP:
      if (keysHeld_ > 0) --keysHeld_;
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERAXISMOTION:
      controllerEvent(ev);
      break;
    case SDL_MOUSEBUTTONDOWN:
      cursor_ = pixels(ev.button.x, ev.button.y);
      // The first press since the last tick counts, where it went down, even when the
      // button is already up again by the time the tick comes.
      if (ev.button.button == SDL_BUTTON_LEFT && !pending_) pending_ = cursor_;
      break;
    default:
      break;
  }
}

void SdlEngine::controllerEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_GameController* c = SDL_GameControllerOpen(ev.cdevice.which)) controllers_.push_back(c);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      std::erase_if(controllers_, [&](SDL_GameController* c) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) != ev.cdevice.which) return false;
        SDL_GameControllerClose(c);
        return true;
      });
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: pendingNav_.push_back(Nav::up); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: pendingNav_.push_back(Nav::down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: pendingNav_.push_back(Nav::left); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: pendingNav_.push_back(Nav::right); break;
        case SDL_CONTROLLER_BUTTON_A: pendingNav_.push_back(Nav::press); break;
        case SDL_CONTROLLER_BUTTON_B: pendingNav_.push_back(Nav::back); break;
        default: break;
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      stick(ev.caxis.axis, ev.caxis.value);
      break;
    default:
      break;
  }
}

void SdlEngine::stick(int axis, int value) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return;
  // Out past half way counts; back to a quarter re-arms: a resting stick that jitters
  // around either line never repeats.
  constexpr int kOut = 16384, kBack = 8192;
  int& at = stickAt_[axis];
  if (at != 0 && std::abs(value) < kBack) at = 0;
  if (at != 0 || std::abs(value) < kOut) return;
  at = value < 0 ? -1 : 1;
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: pendingNav_.push_back(at < 0 ? Nav::left : Nav::right); break;
    case SDL_CONTROLLER_AXIS_LEFTY: pendingNav_.push_back(at < 0 ? Nav::up : Nav::down); break;
    case SDL_CONTROLLER_AXIS_RIGHTY: pendingNav_.push_back(at < 0 ? Nav::pageUp : Nav::pageDown); break;
    default: break;
  }
}

void SdlEngine::drain() {
  ticksSincePump_ = 0;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) handle(ev);
}

void SdlEngine::waitUntil(SteadyClock::time_point t) {
  SDL_Event ev;
  bool asked = false;  // whether the window system was asked for input since the last tick
  for (;;) {
    // Events in SDL's own queue (pushed by SDL or another thread) need no look at the system.
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) handle(ev);
    auto left = t - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) {
      // A busy loop still takes its input before each tick. Controllers are read only when
      // SDL looks: every tick while one is open, and twice a second to notice one plugged in.
      if (!asked || !controllers_.empty() || keysHeld_ > 0 || ++ticksSincePump_ >= kTicksPerHotplugLook) drain();
      return;
    }
    // Whole milliseconds, rounded up: the tick never comes early, at most 1 ms late.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const WindowWait seen = screen_->wait(static_cast<int>(ms));
    if (seen == WindowWait::lost) {
      lost_ = true;
      return;
    }
    if (seen == WindowWait::input) drain();
    asked = true;
  }
}

// A window nobody sees draws nothing, and its ticks wait for something that may matter: the
// window shown again, input, news from a background thread (wakeLoop). SDL looks each time.
void SdlEngine::sleepUnseen() {
  if (screen_->wait(kUnseenSleepMs) == WindowWait::lost) {
    lost_ = true;
    return;
  }
  drain();
}

Status SdlEngine::layout(Frames& frames) {
  auto [sw, sh] = frames.Layout(lw_, lh_);
  if (sw < 1) sw = 1;
  if (sh < 1) sh = 1;
  if (sw != sw_ || sh != sh_) {
    sw_ = sw, sh_ = sh;
    // Each change waits on the window system; the window usually has this size already.
    int cw = 0, ch = 0, pw = static_cast<int>(std::lround(sw / ppp_)), ph = static_cast<int>(std::lround(sh / ppp_));
    SDL_GetWindowSize(window_, &cw, &ch);
    if (cw != pw || ch != ph) {
      SDL_SetWindowSize(window_, pw, ph);
      if (!shown_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  }
  if (!shown_) {
    SDL_ShowWindow(window_);
    shown_ = true;
  }
  return screen_->bind();
}

Status SdlEngine::present(Frames& frames) {
  TAMSEL_TRY(layout(frames));
  // Every frame is laid out, so whatever it shows is looked at; only what differs from the
  // frame in the canvas is painted, and only what differs from the frame on screen presented
  // (a new canvas paints whole).
  Canvas* canvas = screen_->canvas();
  if (!canvas) return {};  // every frame still held by the window system: the next tick draws
  canvas->beginScene();
  frames.Draw(*canvas);
  canvas->endScene();
  screen_->present(canvas->repainted(), std::exchange(exposed_, false));
  return {};
}

Status SdlEngine::run(Frames& frames) {
  const auto period = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / tps_));
  TAMSEL_TRY(layout(frames));  // the scale is known before the first update
  auto next = SteadyClock::now();
  for (;;) {
    if (unseen()) {
      sleepUnseen();
      next = SteadyClock::now();  // one tick for whatever woke it
    } else {
      waitUntil(next);
    }
    // Checked before the tick: a close that the lost connection set off (SDL's own quit on
    // Wayland) must not pass for the user's.
    if (std::string why = screen_->lost(); lost_ || !why.empty()) return connectionGone(why);
    auto now = SteadyClock::now();
    for (int n = 0; now >= next; ++n) {
      if (n == kMaxCatchUp) {
        next = now + period;
        break;
      }
      if (n > 0) {
        drain();  // catching up: still take input between the ticks
        if (std::string why = screen_->lost(); !why.empty()) return connectionGone(why);
      }
      press_ = pending_;
      pending_.reset();
      nav_.swap(pendingNav_);
      moved_ = std::exchange(pendingMoved_, false);
      bool end = frames.Update();
      press_.reset();
      nav_.clear();
      moved_ = false;
      if (end) return {};
      next += period;
    }
    if (unseen()) continue;
    TAMSEL_TRY(present(frames));
    if (!firstShown_) {
      firstShown_ = true;
      // After the first frame, which must not wait for it; controllers present announce
      // themselves as added. Without the subsystem, only controllers are missing.
      controllersStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
      frames.Shown();
    }
  }
}

}  // namespace

double pixelsPerPoint(SDL_Window* window) {
  int w = 0, h = 0, pw = 0, ph = 0;
  if (window) {
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
  }
  return w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1;
}

void wakeLoop() { wakeWindowWait(); }

Result<std::unique_ptr<Engine>> openWindow() {
  // Without this SDL routes the window surface through software OpenGL when Mesa is
  // installed: several times slower presents, a slower start and extra threads.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!startVideo()) return Error(std::string("opening the window: ") + SDL_GetError());
  // Hidden until the first layout gives it its size at the monitor's scale. Made centred at
  // the size it most likely gets, which the first layout then has no need to change.
  const double likely = likelyScale();
  // High density: where the system scales windows itself (Wayland), the window is drawn at
  // its full pixel size, not enlarged from points.
  SDL_Window* window = SDL_CreateWindow("Tamsel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        static_cast<int>(900 * likely), static_cast<int>(580 * likely),
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    std::string msg = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error("opening the window: " + msg);
  }
  watchConnection(window);
  return std::unique_ptr<Engine>(std::make_unique<SdlEngine>(window, windowScale(window)));
}

}  // namespace tamsel::ui
