// The frame loop: ticks, deferred actions, keys, clicks and the cursor shape, and the record's
// drawing for each frame.
#include "start/frames.h"


namespace tamsel {

std::pair<int, int> AppFrames::Layout(int ow, int oh) {
  App& a = app_;
  a.k = a.engine->deviceScale();
  return {static_cast<int>(ow * a.k), static_cast<int>(oh * a.k)};
}

bool AppFrames::Update() {
  App& a = app_;
  ++a.frame;
  if (a.engine->closeRequested() || a.quitting) {
    a.closeDown();
    return true;
  }

  std::vector<action> todo;
  {
    std::lock_guard lock(a.mu);
    todo.swap(a.later);
  }
  for (auto& fn : todo) fn();

  if (!a.shots.empty()) a.shotScene();

  a.hits = a.nextHits;
  if (a.engine->pointerMoved()) a.focusShown = false;
  for (ui::Nav n : a.engine->navigation()) a.navigate(n);
  if (auto press = a.engine->leftPress(); press && a.k > 0) {
    auto x = static_cast<int64_t>(press->x / a.k);
    auto y = static_cast<int64_t>(press->y / a.k);
    auto regions = a.hits;  // an action may start a new frame's list; keep this one alive
    for (const auto& h : *regions) {
      if (h.r.contains(x, y)) {
        h.fn();
        break;
      }
    }
  }
  a.engine->setCursor(a.hover ? ui::CursorShape::hand : ui::CursorShape::arrow);
  return false;
}

}  // namespace tamsel
