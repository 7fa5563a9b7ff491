// libFuzzer target for newer: any bytes as a release list. It must not crash, and what it
// offers must be offerable: a tag with an https page, never the running version, never half
// an offer.
//
// Build by hand (from the repository root):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/releases_fuzz.cpp \
//     src/net/{releases,http,transfer}.cpp \
//     src/manifest/{json_read,manifest,game,pattern,steam,listing_posix,registry_other}.cpp \
//     src/base/{paths,files_posix,os_posix,text}.cpp \
//     -DTAMSEL_NET_VERSION='"fuzz"' -lcurl -lre2 -lfmt -lutf8proc -o releases_fuzz
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/releases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view list(reinterpret_cast<const char*>(data), size);
  const std::string version = "v1.0.0";
  auto [tag, url] = tamsel::net::newer(list, version);
  if (tag.empty() != url.empty()) std::abort();
  if (tag.empty()) return 0;
  if (tag == version) std::abort();
  if (url.size() <= 8 || ::strncasecmp(url.c_str(), "https://", 8) != 0) std::abort();
  // Asking again gives the same answer: nothing depends on state.
  if (tamsel::net::newer(list, version) != std::make_pair(tag, url)) std::abort();
  return 0;
}
