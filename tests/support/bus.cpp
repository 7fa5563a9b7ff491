// Private D-Bus daemons and the desktop's stand-ins on them.
#include "support/bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

namespace tamsel::testing {
namespace {

// Whether something accepts connections on the socket.
bool listening(const std::string& socketPath) {
  // A real connect is tried because a socket file alone does not show that the daemon accepts
  // connections yet.
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // copy adds no terminator; the zeroed struct and the byte held back provide it. The path
  // therefore has to fit in sun_path less one byte.
  socketPath.copy(a.sun_path, sizeof a.sun_path - 1);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

// /dev/null is not a folder, so no socket can exist below it and a connection attempt fails at
// once.
std::string noBus() { return "unix:path=/dev/null/no-bus"; }

PrivateBus::PrivateBus(const std::string& dir, const std::vector<std::string>& roles)
    : dir_(dir), record_(dir + "/record") {
  std::filesystem::create_directories(dir);
  std::string socket = dir + "/bus";
  address_ = "unix:path=" + socket;
  std::string config = dir + "/bus.conf";
  FILE* f = std::fopen(config.c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path=%s</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n",
               socket.c_str());
  std::fclose(f);
  daemon_ = std::make_unique<Child>(
      std::vector<std::string>{TAMSEL_DBUS_DAEMON, "--config-file=" + config, "--nofork", "--nopidfile", "--nosyslog"},
      EnvChanges{}, dir + "/daemon.out");
  if (!daemon_->started() || !eventually([&] { return listening(socket); }, kWait)) return;
  std::vector<std::string> argv{TAMSEL_BUS_STANDIN, address_, record_};
  argv.insert(argv.end(), roles.begin(), roles.end());
  standIn_ = std::make_unique<Child>(argv, EnvChanges{}, dir + "/standin.out");
  up_ = standIn_->started() &&
        eventually([&] { return slurp(record_).rfind("ready\n", 0) == 0 || standIn_->wait(0ms).has_value(); }, kWait) &&
        !standIn_->wait(0ms).has_value();
}

PrivateBus::~PrivateBus() = default;

void PrivateBus::stop() {
  // Resetting a Child kills and reaps it. The record file stays, so records() still works
  // afterwards, and up_ keeps its value.
  standIn_.reset();
  daemon_.reset();
}

std::vector<std::vector<std::string>> PrivateBus::records(const std::string& kind) const {
  std::vector<std::vector<std::string>> out;
  for (const std::string& l : lines(slurp(record_))) {
    std::vector<std::string> f = fields(l);
    if (f.empty() || f[0] == "ready") continue;
    if (kind.empty() || f[0] == kind) out.push_back(f);
  }
  return out;
}

bool PrivateBus::waitFor(const std::string& kind, size_t n, std::chrono::milliseconds limit) const {
  return eventually([&] { return records(kind).size() >= n; }, limit);
}

DesktopBuses::DesktopBuses(const std::string& dir, bool logind, bool screenSaver)
    : system(dir + "/system", logind ? std::vector<std::string>{"logind"} : std::vector<std::string>{}),
      session(dir + "/session", screenSaver ? std::vector<std::string>{"notifications", "dock", "screensaver"}
                                            : std::vector<std::string>{"notifications", "dock"}) {
  // Both addresses are set even when a bus failed to start, so clients then fail to connect rather
  // than reach the machine's own buses.
  env.set({{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}, {"DBUS_SESSION_BUS_ADDRESS", session.address()}});
}

}  // namespace tamsel::testing
