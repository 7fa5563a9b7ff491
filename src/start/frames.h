// The frame loop over the application record: what the engine runs.
#pragma once

#include <functional>

#include "app/app.h"
#include "ui/engine.h"

namespace tamsel {

// Each tick runs the deferred actions, the tour's staging, the keys and the click on the
// record; each frame is the record's drawing. Closing the window stops the running build.
class AppFrames : public ui::Frames {
 public:
  explicit AppFrames(App& app) : app_(app) {}
  std::pair<int, int> Layout(int ow, int oh) override;
  bool Update() override;
  void Draw(Canvas& dst) override { app_.Draw(dst); }
  void Shown() override {
    if (afterShown) afterShown();
  }

  // What waits for the first frame on screen.
  std::function<void()> afterShown;

 private:
  App& app_;
};

}  // namespace tamsel
