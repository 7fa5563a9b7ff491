// The desktop session's services for a build on Linux, over D-Bus: logind's sleep inhibitor on
// the system bus (else the desktop's screen-saver inhibit on the session bus), the dock's
// progress through the LauncherEntry signal, and notifications through
// org.freedesktop.Notifications.
#include <unistd.h>

#include <algorithm>

#include "desktop/dbus_linux.h"
#include "desktop/session_services.h"

namespace tamsel::desktop {
namespace {

// Answers come within milliseconds; a service that hangs must not hold a build for long.
constexpr int kCallTimeoutMs = 5000;
// Tamsel's desktop entry, as packaging/ and the portable bundle install it: the dock finds
// the icon whose progress to show by it.
constexpr const char* kAppUri = "application://tamsel.desktop";
constexpr const char* kDockPath = "/io/github/mossgrove/Tamsel/LauncherEntry";

using dbus::Bus;
using dbus::Connection;
using dbus::Message;

// logind: a descriptor that holds the inhibitor for as long as it is open. libdbus hands it
// over as a duplicate that is close-on-exec already, so no setup's process keeps it.
Result<int> inhibitWithLogind(const std::string& why) {
  TAMSEL_TRY_ASSIGN(Connection bus, Connection::open(Bus::system));
  Message m = Message::call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit");
  m.add(std::string("sleep:idle")).add(std::string("Tamsel")).add(why).add(std::string("block"));
  TAMSEL_TRY_ASSIGN(Message reply, bus.call(m, kCallTimeoutMs));
  std::optional<int> fd = reply.firstFd();
  if (!fd) return Error("logind answered without a descriptor");
  return *fd;
}

}  // namespace

struct KeepAwake::Hold {
  int fd = -1;              // logind's inhibitor
  Connection session;       // the screen saver's: its inhibit also ends with the connection
  uint32_t cookie = 0;
  ~Hold() {
    if (fd >= 0) ::close(fd);
    if (cookie != 0) {
      Message m = Message::call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                "org.freedesktop.ScreenSaver", "UnInhibit");
      m.add(cookie);
      (void)session.call(m, kCallTimeoutMs);
    }
  }
};

KeepAwake::KeepAwake(const std::string& why) {
  auto fd = inhibitWithLogind(why);
  if (fd) {
    hold_ = std::make_unique<Hold>();
    hold_->fd = *fd;
    return;
  }
  // Without logind (another init system, a container), the desktop's own idle policy is
  // what suspends: its screen-saver inhibit holds that off.
  auto session = Connection::open(Bus::session);
  if (!session) {
    failure_ = "logind: " + fd.error().message() + "; screen saver: " + session.error().message();
    return;
  }
  Message m = Message::call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                            "Inhibit");
  m.add(std::string("Tamsel")).add(why);
  auto reply = session->call(m, kCallTimeoutMs);
  std::optional<uint32_t> cookie = reply ? reply->firstUint32() : std::nullopt;
  if (!cookie) {
    failure_ = "logind: " + fd.error().message() + "; screen saver: " +
               (reply ? std::string("no cookie in its answer") : reply.error().message());
    return;
  }
  hold_ = std::make_unique<Hold>();
  hold_->session = std::move(*session);
  hold_->cookie = *cookie;
}

KeepAwake::~KeepAwake() = default;

bool KeepAwake::held() const { return hold_ != nullptr; }

// ---- the dock ----

struct TaskbarProgress::Bar {
  std::optional<Connection> bus;  // opened at the first change; empty when there is none
  bool tried = false;
  void update(const Message::Dict& properties) {
    if (!tried) {
      tried = true;
      if (auto c = Connection::open(Bus::session)) bus = std::move(*c);
    }
    if (!bus) return;
    Message m = Message::signal(kDockPath, "com.canonical.Unity.LauncherEntry", "Update");
    m.add(std::string(kAppUri)).addDict(properties);
    (void)bus->send(m);
  }
};

TaskbarProgress::TaskbarProgress() : bar_(std::make_unique<Bar>()) {}

TaskbarProgress::~TaskbarProgress() { clear(); }

void TaskbarProgress::show(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction == shown_) return;
  shown_ = fraction;
  bar_->update({{"progress", fraction}, {"progress-visible", true}});
}

void TaskbarProgress::failed() { clear(); }

void TaskbarProgress::clear() {
  if (shown_ < 0) return;
  shown_ = -1;
  bar_->update({{"progress-visible", false}});
}

// ---- notifications ----

bool notify(const std::string& summary, const std::string& body) {
  auto bus = Connection::open(Bus::session);
  if (!bus) return false;
  Message m = Message::call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.freedesktop.Notifications", "Notify");
  m.add(std::string("Tamsel")).add(uint32_t{0}).add(std::string("tamsel")).add(summary).add(body);
  m.addStrings({}).addDict({{"desktop-entry", std::string("tamsel")}}).add(int32_t{-1});
  return bus->call(m, kCallTimeoutMs).ok();
}

}  // namespace tamsel::desktop
