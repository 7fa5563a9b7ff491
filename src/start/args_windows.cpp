// Windows: main's argv is in the ANSI code page, which cannot hold every folder name, so the
// arguments come from the UTF-16 command line, split by the system's own rules. A windowed
// program gets no standard handles from cmd: to be heard there it attaches to its parent's
// console and writes to it directly (the C runtime's stdout of a windowed program cannot be
// pointed at a console reliably).
#include <windows.h>
#include <shellapi.h>

#include "base/wide.h"
#include "start/args.h"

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
bool leadsSomewhere(HANDLE h) { return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN; }

// The console of the program that started this one, once attached. Denied means a console
// is attached already (Wine gives a windowed child its parent's); any other failure, as when
// started from Explorer, leaves nobody to tell.
HANDLE parentConsole() {
  static HANDLE console = [] {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

}  // namespace

void writeStd(StdStream stream, const std::string& text) {
  HANDLE h = GetStdHandle(stream == StdStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!leadsSomewhere(h)) h = parentConsole();
  if (!leadsSomewhere(h)) return;
  DWORD mode = 0, done = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring wide = widen(text);
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
  } else {
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);  // a pipe or file: UTF-8
  }
}

}  // namespace tamsel
