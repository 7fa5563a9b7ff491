// The entry's command line and standard streams, which Windows hands over its own way (a
// UTF-16 command line, no console for a windowed program). One file per platform.
#pragma once

#include <string>
#include <vector>

namespace tamsel {

// The command line in UTF-8, the program's name first.
std::vector<std::string> commandLine(int argc, char** argv);

enum class StdStream { out, err };

// Writes UTF-8 text to standard output or standard error. A windowed program started from a
// console (cmd) has no standard streams: it writes to that console, in UTF-16 so that every
// character shows.
void writeStd(StdStream stream, const std::string& text);

}  // namespace tamsel
