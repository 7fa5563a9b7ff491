// Other systems hand the program its arguments as bytes, already UTF-8, and its standard
// streams as they are.
#include "app/args.h"

namespace tamsel {

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

void reachParentConsole() {}

}  // namespace tamsel
