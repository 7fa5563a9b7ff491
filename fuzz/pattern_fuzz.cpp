// libFuzzer target for the wildcard matcher: any pattern against any name, split at the
// first NUL byte (input without one is matched against itself). It must neither crash nor
// stall, and its answers must hold together: malformed or not whatever the name, a pattern
// without pattern characters matches only its own text, and the case-blind form answers as
// lower-casing both sides would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "detect/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  std::string_view pattern = in.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? in : in.substr(cut + 1);

  auto m = tamsel::matchPattern(pattern, name);
  if (m.has_value() != tamsel::matchPattern(pattern, "").has_value()) std::abort();
  if (m && !tamsel::hasMeta(pattern) && *m != (pattern == name)) std::abort();

  auto folded = tamsel::namePattern::parse(pattern, true);
  auto lowered = tamsel::matchPattern(tamsel::toLower(pattern), tamsel::toLower(name));
  if (folded.has_value() != lowered.has_value()) std::abort();
  if (folded && folded->matches(name) != *lowered) std::abort();
  return 0;
}
