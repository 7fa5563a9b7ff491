// An engine without a display: the same loop contract as the window, driven step by step by
// tests (ticks, pointer moves, clicks, draws) or run straight through by the screenshot tour.
#pragma once

#include <memory>
#include <optional>

#include "ui/engine.h"

namespace tamsel::ui {

class HeadlessEngine : public Engine {
 public:
  explicit HeadlessEngine(double scale = 1.0) : scale_(scale) {}

  void setTitle(const std::string& title) override { title_ = title; }
  void setSize(int w, int h) override { w_ = w, h_ = h; }
  void setTicksPerSecond(int) override {}
  double deviceScale() const override { return scale_; }
  PixelPoint cursor() const override { return cursor_; }
  std::optional<PixelPoint> leftPress() const override { return press_; }
  const std::vector<Nav>& navigation() const override { return nav_; }
  bool pointerMoved() const override { return moved_; }
  bool closeRequested() const override { return close_; }
  void setCursor(CursorShape shape) override { shape_ = shape; }
  bool focused() const override { return focused_; }
  void askAttention() override { ++attentionAsked_; }

  // Ticks and draws, one draw per tick, as fast as it can, until Update ends the loop.
  Status run(Frames& frames) override;

  // ---- stepping by hand ----
  void attach(Frames& frames) { frames_ = &frames; }
  void setScale(double k) { scale_ = k, laidOut_ = false; }
  void moveTo(int x, int y) { cursor_ = {x, y}, pendingMoved_ = true; }  // device pixels
  void key(Nav n) { pendingNav_.push_back(n); }  // seen by the next tick
  void press(int x, int y) { pending_ = PixelPoint{x, y}; }  // a click, seen by the next tick
  void requestClose() { close_ = true; }
  void setFocused(bool f) { focused_ = f; }
  int attentionAsked() const { return attentionAsked_; }  // how often askAttention ran
  bool tick();    // one Update (laying out first when needed); true when it ended the loop
  Canvas& draw(); // one Draw into the frame, which is kept between draws
  // One Draw as the window makes it: painted only when it differs from the last frame
  // painted; true when it was.
  bool drawScene();
  Canvas& frame() { return *canvas_; }

  const std::string& title() const { return title_; }
  CursorShape cursorShape() const { return shape_; }

 private:
  void layout();

  Frames* frames_ = nullptr;
  double scale_;
  bool laidOut_ = false;
  int w_ = 0, h_ = 0;
  std::string title_;
  PixelPoint cursor_;
  std::optional<PixelPoint> press_, pending_;
  std::vector<Nav> nav_, pendingNav_;
  bool moved_ = false, pendingMoved_ = false;
  bool close_ = false;
  bool focused_ = true;
  int attentionAsked_ = 0;
  CursorShape shape_ = CursorShape::arrow;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace tamsel::ui
