// What the Windows side of the desktop session's services finds out for itself, for its tests.
#pragma once

#include <windows.h>

namespace tamsel::desktop {

// This process's shown, unowned top-level window: the one the taskbar button belongs to; null
// while there is none.
HWND ownTaskbarWindow();

}  // namespace tamsel::desktop
