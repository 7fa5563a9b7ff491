// libFuzzer target for Steam's libraryfolders.vdf reading: any bytes as the file. Every
// library it gives is a non-empty path without a double quote, and their number is bounded
// by the "path" keys in the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "detect/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto libs = tamsel::vdfLibraries(in);
  size_t keys = 0;
  for (size_t at = in.find("\"path\""); at != std::string_view::npos; at = in.find("\"path\"", at + 1)) ++keys;
  if (libs.size() > keys) std::abort();
  for (const auto& l : libs)
    if (l.empty() || l.find('"') != std::string::npos) std::abort();
  return 0;
}
