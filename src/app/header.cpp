// The draw callback: the header every screen shares, the body of the current screen, the
// status line, and the tour's hook for saving finished frames.
#include "app/app.h"
#include "app/buildinfo.h"

namespace tamsel {

void App::Draw(Canvas& dst) {
  // A new list, not the old one emptied: the current tick may still be walking the old one.
  nextHits = std::make_shared<std::vector<hit>>();
  hover = false;

  dst.fill(bg);
  rect(dst, 0, 0, 900, 96, headerBand);
  rect(dst, 0, 92, 900, 4, accent);
  text(dst, m.Title.empty() ? "Mossgrove recomps" : m.Title, 36, 20, 28, bold, ink);
  text(dst, "Recompiled for your computer, from your own copy of the game", 36, 58, 15, regular, dim);
  std::string version(build::version());
  text(dst, version, 864 - width(version, 13, mono), 26, 13, mono, dim);

  {
    // Held through the body so a screen shows the build's data in one consistent state.
    std::lock_guard lock(mu);
    if (!newTag.empty()) {
      std::string label = newTag + " is out: download";
      double bw = width(label, 15, regular) + 32;
      button(dst, 864 - bw, 50, bw, 30, label, false, true, [url = newURL] { open(url); });
    }
    if (games && scr != scPick && scr != scWork)
      button(dst, 734, 50, 130, 30, "All games", false, true, [this] { toPicker(); });

    switch (scr) {
      case scStart: drawStart(dst); break;
      case scWork: drawWork(dst); break;
      case scDone: drawDone(dst); break;
      case scFail: drawFail(dst); break;
      case scChoose: drawChoose(dst); break;
      case scPick: drawPick(dst); break;
      default: break;  // an unknown screen has no body
    }
  }

  if (!msg.empty()) text(dst, fit(msg, 14, regular, 828), 36, 548, 14, regular, warn);
  if (!shots.empty() && frame % 8 == 7) saveShot(dst);
}

}  // namespace tamsel
