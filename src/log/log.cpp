// launcher.log, fatal and the guard.
#include "log/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "log/crash.h"
#include "log/local_time.h"
#include "log/stack.h"

namespace tamsel {

std::string logPath() {
  std::string dir = path::join({os::configDir().value_or(os::tempDir()), "tamsel"});
  (void)makeDirs(dir, 0755);
  return path::join({dir, "launcher.log"});
}

std::string rfc3339Now() {
  std::time_t now = std::time(nullptr);
  const std::tm local = localTime(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  // The offset is the local wall clock read as if it were UTC, less the instant itself. Not
  // strftime's %z: Microsoft's older C runtime, which mingw-w64 programs use, writes the
  // zone's name there ("Pacific Standard Time"), not +hhmm.
  using namespace std::chrono;
  const sys_days day = year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  long long wall = day.time_since_epoch().count() * 86400LL + local.tm_hour * 3600LL + local.tm_min * 60LL +
                   local.tm_sec;
  long long minutes = (wall - static_cast<long long>(now)) / 60;
  if (minutes == 0) return std::string(stamp) + "Z";
  char zone[32];
  long long a = minutes < 0 ? -minutes : minutes;
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return std::string(stamp) + zone;
}

void noteLine(std::string_view message) {
  std::string record = rfc3339Now() + " " + std::string(message) + "\n";
  (void)appendFile(logPath(), record, 0644);
}

void fatal(const Error& err) {
  // A window system that went away is why the program ends, not a fault of it: its own
  // record, and no box, with nothing left to show one on.
  const bool displayGone = err.domain() == ErrorDomain::display;
  if (displayGone)
    noteLine(err.message());
  else
    note("stopped: {}", err.message());
  std::fprintf(stderr, "%s\n", err.message().c_str());
  std::fflush(stderr);
  if (!displayGone) alert("The installer stopped: " + err.message() + "\n\nDetails: " + logPath());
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
