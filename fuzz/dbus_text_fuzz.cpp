// libFuzzer target for the text that goes to the desktop over D-Bus (a manifest's title, a
// setup's reason): whatever the bytes, what is sent is UTF-8 that libdbus accepts (it ends
// the process on anything else), without a NUL, and mending it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "desktop/dbus_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string out = tamsel::desktop::dbus::validText(in);
  if (out.find('\0') != std::string::npos) std::abort();
  for (size_t i = 0, n = 0; i < out.size(); i += n) {
    char32_t c = tamsel::decodeUtf8(out, i, &n);
    if (c == tamsel::kReplacement && out.compare(i, 3, "\xef\xbf\xbd") != 0) std::abort();  // not UTF-8
    if (c >= 0xD800 && c <= 0xDFFF) std::abort();
  }
  if (tamsel::desktop::dbus::validText(out) != out) std::abort();
  return 0;
}
