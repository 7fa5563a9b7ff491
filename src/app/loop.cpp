// The frame loop's update side: ticks, deferred actions, clicks and the cursor shape.
#include <cmath>

#include "app/app.h"
#include "term/term.h"

namespace tamsel {

IRect regionOf(double x, double y, double w, double h) {
  IRect r{{static_cast<int64_t>(x), static_cast<int64_t>(y)},
          {static_cast<int64_t>(x + w), static_cast<int64_t>(y + h)}};
  if (r.Max.X < r.Min.X) std::swap(r.Max.X, r.Min.X);
  if (r.Max.Y < r.Min.Y) std::swap(r.Max.Y, r.Min.Y);
  return r;
}

std::pair<int, int> App::Layout(int ow, int oh) {
  k = engine->deviceScale();
  return {static_cast<int>(ow * k), static_cast<int>(oh * k)};
}

bool App::Update() {
  ++frame;
  if (engine->closeRequested() || quitting) {
    int64_t running;
    {
      std::lock_guard lock(mu);
      running = pid;
    }
    if (running != 0) term::Kill(running);
    return true;
  }

  std::vector<action> todo;
  {
    std::lock_guard lock(mu);
    todo.swap(later);
  }
  for (auto& fn : todo) fn();

  if (!shots.empty()) shotScene();

  hits = nextHits;
  if (auto press = engine->leftPress(); press && k > 0) {
    auto x = static_cast<int64_t>(press->x / k);
    auto y = static_cast<int64_t>(press->y / k);
    auto regions = hits;  // an action may start a new frame's list; keep this one alive
    for (const auto& h : *regions) {
      if (h.r.contains(x, y)) {
        h.fn();
        break;
      }
    }
  }
  engine->setCursor(hover ? ui::CursorShape::hand : ui::CursorShape::arrow);
  return false;
}

}  // namespace tamsel
