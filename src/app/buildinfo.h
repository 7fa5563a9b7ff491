// Values fixed in each executable when it is built: its release tag, the project revision it
// builds, whether the all-games list is the default, and the embedded documents.
#pragma once

#include <string_view>

namespace tamsel::build {

std::string_view version();
std::string_view commit();
bool allByDefault();
std::string_view launcherJson();  // "game/launcher.json" of the embedded file tree
std::string_view catalogJson();

}  // namespace tamsel::build
