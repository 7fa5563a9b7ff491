// The build's own check of the manifest it embeds (cmake/manifest_check.cmake runs it): the
// same checker as `tamsel -check`, built for the machine doing the build, so that a broken
// manifest fails the maker's build instead of a player's start.
// Usage: tamsel_check_tool <launcher.json> <commit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "check/check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <launcher.json> <commit>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto findings = tamsel::check::manifestProblems(text, std::string(argv[2]));
  std::string out = tamsel::check::report(argv[1], findings);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return tamsel::check::hasErrors(findings) ? 1 : 0;
}
