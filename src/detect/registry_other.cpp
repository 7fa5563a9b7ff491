// Systems without a registry: every value reads as absent, so the search moves on to Steam.
#include "detect/game.h"

namespace tamsel {

std::string regValue(const std::string&) { return {}; }

}  // namespace tamsel
