// The window engine: SDL's window, with what SDL leaves to each system in window_*.cpp.
#pragma once

#include <memory>

#include "base/result.h"
#include "ui/engine.h"

namespace tamsel::ui {

// Opens the window (not shown until its first frame). Fails when no window can be opened,
// e.g. without a display.
Result<std::unique_ptr<Engine>> openWindow();

}  // namespace tamsel::ui
