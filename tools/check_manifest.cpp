// The build's own check of the manifest it embeds (cmake/manifest_check.cmake runs it): the
// same checker as `tamsel -check`, built for the machine doing the build, so that a broken
// manifest fails the maker's build instead of a player's start.
// Usage: tamsel_check_tool <launcher.json> <commit> [--name]
// With --name, a sound manifest's project name (the last part of its repo) is printed last,
// on a line of its own: make release names its files after it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "check/check.h"
#include "manifest/manifest.h"

int main(int argc, char** argv) {
  bool name = argc == 4 && std::string(argv[3]) == "--name";
  if (argc != 3 && !name) {
    std::fprintf(stderr, "usage: %s <launcher.json> <commit> [--name]\n", argv[0]);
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
  if (tamsel::check::hasErrors(findings)) {
    std::fwrite(out.data(), 1, out.size(), stderr);
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), name ? stderr : stdout);
  if (name) std::printf("%s\n", tamsel::loadManifest(text).value.name().c_str());
  return 0;
}
