// launcher.log, fatal and the guard.
#include "log/log.h"
#include "log/stack.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"

namespace tamsel {

std::string logPath() {
  std::string dir = path::join({os::configDir().value_or(os::tempDir()), "tamsel"});
  (void)makeDirs(dir, 0755);
  return path::join({dir, "launcher.log"});
}

std::string rfc3339Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &local);  // +hhmm
  std::string z = zone;
  if (z == "+0000" || z == "-0000" || z.size() != 5) return std::string(stamp) + "Z";
  return std::string(stamp) + z.substr(0, 3) + ":" + z.substr(3);
}

void noteLine(std::string_view message) {
  std::string record = rfc3339Now() + " " + std::string(message) + "\n";
  (void)appendFile(logPath(), record, 0644);
}

void fatal(const Error& err) {
  note("stopped: {}", err.message());
  std::fprintf(stderr, "%s\n", err.message().c_str());
  std::fflush(stderr);
  alert("The installer stopped: " + err.message() + "\n\nDetails: " + logPath());
  std::_Exit(1);
}

void panic(const std::string& description) {
  note("panic: {}\n{}", description, stackDump());
  fatal(Error(description));
}

namespace {

std::string describeCurrentException() {
  auto e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const char* s) {
    return s;
  } catch (const std::string& s) {
    return s;
  } catch (...) {
    return "unknown exception";
  }
}

void onTerminate() { panic(describeCurrentException()); }

extern "C" void onCrash(int sig) {
  std::signal(sig, SIG_DFL);  // a second fault inside the handler ends the process plainly
  const char* what = sig == SIGSEGV ? "segmentation fault"
                     : sig == SIGFPE ? "arithmetic fault"
                     : sig == SIGILL ? "illegal instruction"
                                     : "fatal signal";
  panic(what);
}

}  // namespace

void guard() {
  std::set_terminate(onTerminate);
  for (int sig : {SIGSEGV, SIGFPE, SIGILL}) std::signal(sig, onCrash);
}

}  // namespace tamsel
