// The frame loop's update side: ticks, deferred actions, clicks and the cursor shape.
#include <cmath>

#include <thread>

#include "app/app.h"
#include "base/files.h"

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
    closeDown();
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

void App::closeDown() {
  int64_t running;
  std::set<std::string> partial;
  {
    std::lock_guard lock(mu);
    closing = true;  // before the kill: the build's end must not take the kill for a failure
    running = pid;
    pid = 0;
    if (buildStop) *buildStop = true;  // a download ends at its next progress check
    partial.swap(partials);
  }
  // The process ends without waiting for the build thread, which would remove its temporary
  // archive itself; the file goes now. (An open file can be removed on every system Tamsel
  // runs on: the Windows side opens it for that.)
  std::set<std::string> left;
  for (const std::string& p : partial)
    if (!removeFile(p) && fileExists(p)) left.insert(p);
  if (!left.empty()) {
    std::lock_guard lock(mu);
    partials.merge(left);
  }
  if (running != 0) killInBackground(running);
}

bool App::settle(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    bool archivesLeft;
    {
      std::lock_guard lock(mu);
      std::erase_if(partials, [](const std::string& p) { return removeFile(p) || !fileExists(p); });
      archivesLeft = !partials.empty();
    }
    if (killsRunning == 0 && !archivesLeft) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tamsel
