// Private D-Bus daemons for the tests, each with stand-ins of the desktop's services on it
// (support/bus_standin.cpp): a test's "system" and "session" buses, so that nothing reaches
// the machine's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/support.h"

namespace tamsel::testing {

// A dbus-daemon listening on a socket in dir, with services of roles (logind, screensaver,
// notifications, dock) on it; up() once both run and the stand-ins own their names.
class PrivateBus {
 public:
  PrivateBus(const std::string& dir, const std::vector<std::string>& roles);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool up() const { return up_; }
  const std::string& address() const { return address_; }
  // The stand-ins' record, one line a call or signal as its tab-separated fields; with a kind,
  // only those lines (their first field) are returned.
  std::vector<std::vector<std::string>> records(const std::string& kind = "") const;
  // Waits until at least n records of the kind are there.
  bool waitFor(const std::string& kind, size_t n, std::chrono::milliseconds limit = kWait) const;
  // Ends the daemon: the bus goes away under whoever uses it.
  void stop();

 private:
  std::string dir_, address_, record_;
  std::unique_ptr<Child> daemon_, standIn_;
  bool up_ = false;
};

// An address where no bus is: for tests that must not reach any.
std::string noBus();

// A "system" bus with a stand-in logind and a "session" bus with the notification service and
// a dock listener (and the screen saver, when asked), the environment pointing at them for as
// long as this lives.
struct DesktopBuses {
  explicit DesktopBuses(const std::string& dir, bool logind = true, bool screenSaver = false);
  bool up() const { return system.up() && session.up(); }
  PrivateBus system, session;
  EnvGuard env;
};

}  // namespace tamsel::testing
