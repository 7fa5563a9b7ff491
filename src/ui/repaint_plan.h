// What a frame drawn as a scene repaints: worked out over the last scene and the new one alone,
// before a pixel is touched, so that it can be read and tested apart from the painting.
#pragma once

#include <vector>

#include "ui/damage.h"
#include "ui/scene.h"

namespace tamsel::ui {

// What the canvas holds when a scene ends, besides the last scene's calls.
struct Held {
  PixelRect beneath;           // the area kept beneath the moving calls (Beneath); empty: none
  bool showsLast = false;      // the pixels are those of the last scene: none painted outside one since
  bool readDuring = false;     // pixels were read during the new scene, which painted it in part
  bool contextFailed = false;  // the Cairo context is in an error state
};

struct RepaintPlan {
  bool same = false;   // the new scene is the last one again: nothing to paint, the last one stays
  bool whole = false;  // paint the scene whole (what is left of it, when read during it)
  Damage repaint;      // the rectangles to repaint from the scene; the whole frame when whole
  std::vector<PixelRect> mend;  // then those to mend from what lies beneath the moving calls
  PixelRect beneath;            // the area to keep beneath the moving calls from now on
  bool beneathAnew = false;     // its pixels must be painted anew from the new scene's still calls
};

// The plan for painting next over a frame of w x h pixels that shows last, as held says. Fills
// next's boxes (compareScenes, boxAll) unless it is the same as last. Pixels read during the
// scene, or a frame that shows no known scene, or a failed context get the whole scene; so does
// a frame more than half of which changed. Elsewhere the changed calls are repainted around
// themselves (settle), and where only moving calls changed they are mended (Beneath::plan).
RepaintPlan planRepaint(const Scene& last, Scene& next, int w, int h, const TextBox& textBox, const Held& held);

}  // namespace tamsel::ui
