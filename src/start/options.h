// The command line: -shots folder, -build, -all, -check file, -lang code; one or two dashes, "-name=value"
// or the value as the next argument, switches bare or "=true"/"=false"; parsing stops at the
// first argument that is not an option.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamsel {

struct Options {
  std::string shots;
  bool build = false;
  bool all = false;
  std::string check;  // non-empty: check this manifest file, report, and exit (0 sound, 1 errors)
  std::string lang;   // non-empty: the window's language, whatever the system asks for
};

struct ParsedOptions {
  Options options;
  bool help = false;    // -h or -help: print usage() and exit 0
  std::string problem;  // non-empty: print it and usage() to stderr, exit 2
};

ParsedOptions parseOptions(const std::vector<std::string>& args, bool allDefault);
std::string usage(const std::string& program, bool allDefault);

}  // namespace tamsel
