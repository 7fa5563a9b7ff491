// TEMPORARY scaffold while launchers, shortcuts and the folder picker are written.
#include "app/app.h"
namespace tamsel {
void App::findLaunchers() { launchers.clear(); }
void App::play(const std::string&) {}
void App::desktop() {}
void App::pickFolder(const std::string&, std::function<void(const std::string&)>) {}
void App::chooseGame() {}
void App::chooseRoot() {}
void open(const std::string&) {}
std::string slug(const std::string& s) { return s; }
}  // namespace tamsel
