// The display-less engine.
#include "ui/headless.h"

#include <utility>

namespace tamsel::ui {

void HeadlessEngine::layout() {
  auto [sw, sh] = frames_->Layout(w_, h_);
  // A layout that gives the same size keeps the canvas, so references handed out by draw() stay
  // valid.
  if (!canvas_ || canvas_->width() != sw || canvas_->height() != sh)
    canvas_ = std::make_unique<Canvas>(sw > 0 ? sw : 1, sh > 0 ? sh : 1);
  laidOut_ = true;
}

bool HeadlessEngine::tick() {
  if (!laidOut_) layout();
  press_ = pending_;
  pending_.reset();
  // nav_ was cleared after the last Update, so the swap also empties pendingNav_; keys queued
  // during Update wait for the next tick.
  nav_.swap(pendingNav_);
  moved_ = std::exchange(pendingMoved_, false);
  bool end = frames_->Update();
  press_.reset();
  nav_.clear();
  moved_ = false;
  return end;
}

Canvas& HeadlessEngine::draw() {
  if (!laidOut_) layout();
  frames_->Draw(*canvas_);
  return *canvas_;
}

bool HeadlessEngine::drawScene() {
  if (!laidOut_) layout();
  canvas_->beginScene();
  frames_->Draw(*canvas_);
  return canvas_->endScene();
}

Status HeadlessEngine::run(Frames& frames) {
  attach(frames);
  bool shown = false;
  // The tick that ends the loop is not drawn; if it is the first, Shown never runs.
  while (!tick()) {
    draw();
    if (!std::exchange(shown, true)) frames.Shown();
  }
  return {};
}

}  // namespace tamsel::ui
