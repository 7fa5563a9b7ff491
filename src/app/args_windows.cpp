// Windows: main's argv is in the ANSI code page, which cannot hold every folder name, so the
// arguments come from the UTF-16 command line, split by the system's own rules. A windowed
// program has no console: to be heard from cmd it attaches to its parent's.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "app/args.h"
#include "base/wide.h"

namespace tamsel {

std::vector<std::string> commandLine(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

namespace {

// A handle that goes somewhere: a console, a pipe or a file the starter set up.
bool leadsSomewhere(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void reachParentConsole() {
  bool out = leadsSomewhere(STD_OUTPUT_HANDLE), err = leadsSomewhere(STD_ERROR_HANDLE);
  if (out && err) return;  // redirected, or started by a console program that passed its own
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: nobody to tell
  if (!out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace tamsel
