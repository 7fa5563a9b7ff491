// The error box on Windows: MessageBoxW with the stop icon and an OK button (flags 0x10).
#include <windows.h>

#include "base/wide.h"
#include "log/alert.h"

namespace tamsel {

void alert(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), L"Tamsel installer", MB_OK | MB_ICONERROR);
}

}  // namespace tamsel
