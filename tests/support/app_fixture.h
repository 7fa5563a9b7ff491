// An App on the headless engine, for tests of the application record.
#pragma once

#include <functional>
#include <memory>

#include "app/app.h"
#include "start/frames.h"
#include "start/start.h"
#include "support/support.h"
#include "ui/headless.h"

namespace tamsel::testing {

// An App made by newApp on the headless engine, with HOME and XDG_CONFIG_HOME in a
// temporary folder so nothing touches the real user's files.
struct AppFixture {
  explicit AppFixture(bool allGames = false, double scale = 1.0);
  ~AppFixture();

  App& app() { return *app_; }
  AppFrames& frames() { return *frames_; }
  ui::HeadlessEngine& engine() { return engine_; }
  // One tick, then one draw; returns whether the tick ended the loop.
  bool step();
  // A click at logical (x, y): pressed before the next tick, which then runs.
  void click(double x, double y);
  // Ticks (drawing after each) until pred holds or the time runs out.
  bool stepUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

  TempDir dir;
  EnvGuard env;

 private:
  ui::HeadlessEngine engine_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AppFrames> frames_;
};

}  // namespace tamsel::testing
