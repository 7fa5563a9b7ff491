// The three TrueType fonts carried inside the executable.
#pragma once

#include <string_view>

namespace tamsel::fonts {

std::string_view regular();  // Noto Sans Regular
std::string_view bold();     // Noto Sans Bold
std::string_view mono();     // JetBrains Mono Regular

}  // namespace tamsel::fonts
