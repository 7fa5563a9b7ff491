// Windows command lines: quoting a program path and its arguments so that CommandLineToArgvW
// (and the C runtime's own parser) gives back exactly those strings, and a parser with the
// same rules. Pure text work on UTF-8, built and tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::term {

// The program path as the first element: unchanged unless it is empty, holds a byte at or
// below 0x20 or begins with a double quote; then wrapped in double quotes, with any double
// quotes inside it dropped (a Windows path cannot hold one).
std::string quoteProgram(std::string_view path);

// One argument, quoted so the parser gives it back unchanged.
std::string quoteArg(std::string_view arg);

// The program path, then each argument after one space.
std::string commandLine(std::string_view program, const std::vector<std::string>& args);

// Splits a command line as CommandLineToArgvW does: the first element by the program-name
// rule (up to the next double quote when it begins with one, else up to the first blank),
// the rest by the argument rules (blanks separate; backslashes count only before a double
// quote; a pair of double quotes inside a quoted run gives a literal one).
std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace tamsel::term
