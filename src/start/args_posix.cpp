// Other systems hand the program its arguments as bytes, already UTF-8, and its standard
// streams as they are.
#include <cstdio>

#include "start/args.h"

namespace tamsel {

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

void writeStd(StdStream stream, const std::string& text) {
  std::FILE* f = stream == StdStream::out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace tamsel
