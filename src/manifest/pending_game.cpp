// TEMPORARY scaffold while game detection is written; deleted when game.cpp lands.
#include "manifest/manifest.h"
namespace tamsel {
bool manifest::isGame(const std::string& folder) const { return !folder.empty() && Game.Files.empty(); }
std::string manifest::filesText() const { return {}; }
std::pair<std::string, std::string> manifest::findGame() const { return {}; }
}  // namespace tamsel
