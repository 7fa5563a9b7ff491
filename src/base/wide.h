// UTF-8 <-> UTF-16 and error texts for the Win32 API (Windows builds only).
#pragma once

#include <string>
#include <string_view>

namespace tamsel {

std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);

// The system's own text for an error code (a DWORD), without the full stop and line end it
// comes with; "error <code>" where the system has none.
std::string systemMessage(unsigned long code);

}  // namespace tamsel
