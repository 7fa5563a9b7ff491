// An App on the headless engine.
#include "support/app_fixture.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tamsel::testing {

// Builds an application record on a headless engine inside temporary home and config folders, and
// drives it by hand. The environment is set before newApp runs, then engine and App are linked
// both ways through the frames object. Clicks and waits both advance through step, one tick and
// one draw at a time.
AppFixture::AppFixture(bool allGames, double scale) : engine_(scale) {
  dir.mkdir("home");
  dir.mkdir("config");
  env.set({{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", dir / "config"}, {"XDG_DATA_HOME", std::nullopt}});
  auto made = newApp(allGames);
  if (!made) throw std::runtime_error("newApp: " + made.error().message());
  app_ = std::move(*made);
  app_->engine = &engine_;
  engine_.setSize(LW, LH);
  frames_ = std::make_unique<AppFrames>(*app_);
  engine_.attach(*frames_);
}

AppFixture::~AppFixture() {
  // The frames were built from *app_, so they go before it.
  frames_.reset();
  app_.reset();
}

bool AppFixture::step() {
  bool end = engine_.tick();
  engine_.draw();
  return end;
}

void AppFixture::click(double x, double y) {
  double k = engine_.deviceScale();
  // Logical points become device pixels, with fractions cut off: at scale 2.0 a click at (10, 20)
  // presses (20, 40).
  engine_.press(static_cast<int>(x * k), static_cast<int>(y * k));
  step();
}

bool AppFixture::stepUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tamsel::testing
