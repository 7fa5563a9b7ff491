// libFuzzer target for the manifest checker, which reads whatever file a maker names. Besides
// not crashing: a manifest the checker finds no error in is one Tamsel starts with; the report
// has a line per finding and a summary; and whenever a play pattern matches a name that ends
// in a launcher's extension, the checker's question to the matcher says it can.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "check/check.h"
#include "detect/launch_extensions.h"
#include "detect/pattern.h"
#include "manifest/manifest.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto findings = tamsel::check::manifestProblems(in, std::string(in.substr(0, 40)));
  if (!tamsel::check::hasErrors(tamsel::check::manifestProblems(in))) check(!tamsel::loadManifest(in).error);
  std::string report = tamsel::check::report("m.json", findings);
  size_t lines = 0;
  for (char c : report) lines += c == '\n';
  check(lines >= findings.size() + 1);  // a finding's text may itself hold a line feed

  // The input's first line as a pattern, the rest as a name.
  size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return 0;
  std::string_view pattern = in.substr(0, nl), name = in.substr(nl + 1);
  auto matched = tamsel::matchPattern(pattern, name);
  if (!matched || !*matched) return 0;
  std::string lower = tamsel::toLower(name);
  for (const auto* exts : {&tamsel::windowsLauncherExtensions(), &tamsel::otherLauncherExtensions()})
    for (const std::string& ext : *exts)
      if (endsWith(lower, ext)) check(tamsel::canEndWith(pattern, {ext}));
  return 0;
}
