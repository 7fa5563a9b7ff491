// A modal error box captioned "Tamsel installer", with the stop icon and an OK button; it
// returns when dismissed. Without a display there is nothing to show and it returns at once.
#pragma once

#include <string>

namespace tamsel {

void alert(const std::string& text);

}  // namespace tamsel
