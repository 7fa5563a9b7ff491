// TEMPORARY scaffold while the all-games catalog and the release check are written.
#include "app/app.h"
#include "app/releases.h"
namespace tamsel {
void App::toPicker() { m = manifest{}; scr = scPick; msg.clear(); accent = defaultAccent; }
void App::drawPick(Canvas&) {}
void App::pick(const entry&) {}
void startReleaseCheck(App&) {}
}  // namespace tamsel
