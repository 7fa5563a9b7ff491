// UTF-8 <-> UTF-16 for the Win32 API (Windows builds only).
#pragma once

#include <string>
#include <string_view>

namespace tamsel {

std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);

}  // namespace tamsel
