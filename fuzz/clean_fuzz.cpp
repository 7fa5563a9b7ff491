// libFuzzer target: Clean on arbitrary bytes. It must not crash, must keep text without
// escapes or CR LF pairs as it is, and must stay within the output one cursor-forward
// sequence can make ("\x1b[250C", 6 bytes, gives the widest run of 250 spaces).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "term/term.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = tamsel::term::Clean(in);
  if (out.size() > size * 42) std::abort();
  if (in.find('\x1b') == std::string_view::npos && in.find("\r\n") == std::string_view::npos && out != in)
    std::abort();
  return 0;
}
