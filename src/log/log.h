// The launcher log (one time-stamped record per start, finished build and fatal error) and
// the single way the program ends on an error it cannot handle.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/result.h"
#include "log/alert.h"

namespace tamsel {

// tamsel/launcher.log in the configuration folder (else the temporary folder); the folder
// is created on every call.
std::string logPath();

// Appends "<RFC 3339 local time> <message>\n" with one write; failures are silent.
void noteLine(std::string_view message);

template <class... Args>
void note(fmt::format_string<Args...> format, Args&&... args) {
  noteLine(fmt::format(format, std::forward<Args>(args)...));
}

// Logs, prints, shows the box naming the log, and exits with status 1 at once. An error of the
// domain `display` (the window system went away) is logged as it stands, without the box.
[[noreturn]] void fatal(const Error& err);

// Turns an uncaught exception (on any thread) into a "panic" record with a stack dump, then
// ends through fatal. A crash (a bad memory access, an illegal instruction) leaves the same
// two records, written by a handler that takes no lock, and then ends the process as the
// fault would have (by its signal), without a message box. Installed once, right after the
// options are read.
void guard();
// Lets the crash handler run on the calling thread even when that thread's stack is what
// overflowed. For the threads Tamsel starts for its own work; the main thread has it from guard.
void guardThread();
// What guard does for a failure caught by the entry itself.
[[noreturn]] void panic(const std::string& description);

// The local time as RFC 3339 with seconds and zone offset (Z for UTC).
std::string rfc3339Now();


}  // namespace tamsel
