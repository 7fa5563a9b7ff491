// TEMPORARY scaffold while the screens and the tour are written; deleted when they land.
#include "app/app.h"
namespace tamsel {
void App::drawStart(Canvas&) {}
void App::drawChoose(Canvas&) {}
void App::toggle(const std::string&) {}
void App::drawWork(Canvas&) {}
void App::drawDone(Canvas&) {}
void App::drawFail(Canvas&) {}
std::string playLabel(const std::string& p) { return p; }
void App::shotScene() {}
void App::saveShot(Canvas&) {}
}  // namespace tamsel
