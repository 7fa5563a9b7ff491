// libFuzzer target: the Windows quoting round trip. The input, split at NUL bytes (which a
// Windows command line cannot hold), is a program path and its arguments; quoting them and
// parsing the line back with the CommandLineToArgvW rules must give them back, except the
// double quotes a quoted program path drops. Parsing the raw input must not crash either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "term/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)tamsel::term::splitCommandLine(in);

  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    size_t nul = in.find('\0', at);
    parts.emplace_back(in.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  std::string program = parts[0];
  std::vector<std::string> args(parts.begin() + 1, parts.end());

  // A path that is empty, starts with a double quote or holds a blank or control byte is
  // written quoted, and loses its double quotes.
  bool quoted = program.empty() || program[0] == '"';
  for (unsigned char c : program) quoted = quoted || c <= 0x20;
  std::vector<std::string> want{program};
  if (quoted) {
    want[0].clear();
    for (char c : program)
      if (c != '"') want[0] += c;
  }
  want.insert(want.end(), args.begin(), args.end());
  if (tamsel::term::splitCommandLine(tamsel::term::commandLine(program, args)) != want) std::abort();
  return 0;
}
