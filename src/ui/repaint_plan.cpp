// What a frame drawn as a scene repaints (repaint_plan.h).
#include "ui/repaint_plan.h"

#include <cstdint>
#include <utility>

#include "ui/beneath.h"

namespace tamsel::ui {

RepaintPlan planRepaint(const Scene& last, Scene& next, int w, int h, const TextBox& textBox, const Held& held) {
  RepaintPlan plan;
  plan.repaint.bound(w, h);
  // Pixels read during the scene hold part of it already, and pixels of no known scene (or a
  // context gone wrong, which only a whole frame's first fill mends) get the whole of it.
  if (held.readDuring || !held.showsLast || held.contextFailed) {
    boxAll(next, w, h, textBox);
    plan.whole = true;
    plan.repaint.whole();
    return plan;
  }
  plan.beneath = held.beneath;
  if (next.ops == last.ops) {  // compared once: a still tick's main cost
    plan.same = true;
    return plan;
  }
  Changes changed;
  compareScenes(last, next, w, h, textBox, changed);
  settle(next, changed.still, plan.repaint);
  // Where only moving calls changed, they are mended from what lies beneath them, unless
  // repainted already or something still is drawn over them there.
  MendPlan mends = Beneath::plan(next, changed, plan.repaint, held.beneath);
  settle(next, mends.rest, plan.repaint);
  plan.beneath = mends.area;
  plan.beneathAnew = mends.areaAnew;
  // Most of the frame changed: one pass over all of it is cheaper than one per rectangle.
  if (plan.repaint.area() * 2 > int64_t{w} * h) {
    plan.whole = true;
    plan.repaint.whole();
  } else {
    plan.mend = std::move(mends.mend);
  }
  return plan;
}

}  // namespace tamsel::ui
