// libFuzzer target for the wildcard matcher: any pattern against any name, split at the
// first NUL byte (a name without one is matched against itself as a pattern). It must
// neither crash nor stall; a pattern that parses must also agree with its own emptiness.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  std::string_view pattern = in.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? in : in.substr(cut + 1);

  auto m = tamsel::matchPattern(pattern, name);
  // Whether a pattern is malformed cannot depend on the name it is matched against.
  if (m.has_value() != tamsel::matchPattern(pattern, "").has_value()) std::abort();
  // Without pattern characters a pattern matches exactly its own text.
  if (m && !tamsel::hasMeta(pattern) && *m != (pattern == name)) std::abort();
  return 0;
}
