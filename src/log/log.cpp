// launcher.log, fatal and the guard.
#include "log/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "log/crash.h"
#include "log/stack.h"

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

}  // namespace

void guard() {
  // An uncaught exception leaves the program in order: the full fatal path, box included.
  std::set_terminate(onTerminate);
  // A fault may leave it in any state: the crash path writes with what needs no lock.
  crash::install(logPath());
}

void guardThread() { crash::prepareThread(); }

}  // namespace tamsel
