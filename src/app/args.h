// The entry's command line and standard streams, which Windows hands over its own way (a
// UTF-16 command line, no console for a windowed program). One file per platform.
#pragma once

#include <string>
#include <vector>

namespace tamsel {

// The command line in UTF-8, the program's name first.
std::vector<std::string> commandLine(int argc, char** argv);

// Before printing usage or a problem: lets stdout and stderr reach the console the program
// was started from when they lead nowhere (a windowed program started from cmd).
void reachParentConsole();

}  // namespace tamsel
