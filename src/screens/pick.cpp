// The all-games list as a screen: a button per game, with a mark on those already built.
#include "app/app.h"
#include "lang/lang.h"

namespace tamsel {

void App::drawPick(Canvas& dst) {
  text(dst, tr("Pick a game"), 36, 112, 20, bold, ink);
  if (!games) return;
  for (size_t i = 0; i < games->size(); ++i) {
    const entry& e = (*games)[i];
    double x = 36 + 280.0 * static_cast<double>(i % 3);
    double y = 146 + 40.0 * static_cast<double>(i / 3);
    button(dst, x, y, 268, 34, fit(e.Title, 15, regular, 228), false, true, [this, e] { pick(e); });
    // After the button, so the mark lies on top of it.
    if (i < isBuilt.size() && isBuilt[i]) dot(dst, x + 14, y + 17, good);
  }
}

}  // namespace tamsel
