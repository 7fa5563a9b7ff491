// libFuzzer target for the command line: the input split at NUL bytes is the argument list.
// The parse must not crash and its answer must be one of: usage, a problem, or options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "start/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool allDefault = data[0] & 1;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> args;
  for (size_t at = 0; at <= in.size();) {
    size_t nul = in.find('\0', at);
    if (nul == std::string_view::npos) nul = in.size();
    args.emplace_back(in.substr(at, nul - at));
    at = nul + 1;
  }
  auto p = tamsel::parseOptions(args, allDefault);
  if (p.help && !p.problem.empty()) std::abort();
  // No option given: the defaults hold.
  if (args.empty() || args[0].size() < 2 || args[0][0] != '-') {
    if (p.help || !p.problem.empty() || p.options.build || p.options.all != allDefault || !p.options.shots.empty())
      std::abort();
  }
  (void)tamsel::usage(args[0], allDefault);
  return 0;
}
