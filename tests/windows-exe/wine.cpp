// Wine for the tests of tamsel.exe (wine.h).
#include "windows-exe/wine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tamsel::testing {

namespace fs = std::filesystem;

namespace {

std::string found(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (c.find('/') != std::string::npos) {
      if (access(c.c_str(), X_OK) == 0) return c;
      continue;
    }
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (size_t at = 0; at <= rest.size();) {
      size_t end = rest.find(':', at);
      if (end == std::string::npos) end = rest.size();
      std::string p = rest.substr(at, end - at) + "/" + c;
      if (access(p.c_str(), X_OK) == 0) return p;
      at = end + 1;
    }
  }
  return "";
}

std::string wineServer() { return found({"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver"}); }

void applyEnv(const EnvChanges& env) {
  for (const auto& [k, v] : env) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
}

}  // namespace

std::string wineProgram() { return found({"/usr/lib/wine/wine64", "wine64", "wine"}); }

Child::Child(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& outFile) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    setpgid(0, 0);
    applyEnv(env);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
}

Child::~Child() {
  if (!status_ && pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status_;
}

WinePrefix::WinePrefix(const std::string& dir, const std::optional<std::string>& display)
    : dir_(dir), display_(display) {
  if (wineProgram().empty() || wineServer().empty())
    throw std::runtime_error("Wine is not installed: install the Debian package wine64 (make deps does)");
  const char* user = std::getenv("USER");
  user_ = user && *user ? user : "root";
  fs::create_directories(dir_);
  // A server that outlives each program, started with nothing to inherit: programs that Wine
  // starts on its own (services, the desktop) would otherwise keep a test's output pipes open.
  Finished server = runProgram({"/bin/sh", "-c", "exec \"$0\" -p >/dev/null 2>&1 </dev/null", wineServer()}, env());
  if (server.status != 0) throw std::runtime_error("wineserver did not start: " + server.err);
  Finished boot = runProgram({"/bin/sh", "-c", "exec \"$0\" wineboot -i >/dev/null 2>&1 </dev/null", wineProgram()},
                             env(), 300);
  if (boot.status != 0) throw std::runtime_error("wineboot failed in " + dir_);
  // Wine ends its own services some seconds after the last program of the prefix, and the next
  // program starts them again, holding its output open until they end once more: a test then
  // waits about 15 s for a program that has long exited. One program waiting all along, with
  // nothing to inherit, keeps them running. Only in a prefix without a display: the window
  // tests' timing was measured without it.
  if (!display_)
    keepAlive_ = std::make_unique<Child>(command({"cmd", "/c", "ping -n 100000 127.0.0.1 >nul"}), env(), "/dev/null");
  if (!fs::is_directory(profile())) throw std::runtime_error("Wine made no user profile in " + dir_);
}

WinePrefix::~WinePrefix() {
  runProgram({wineServer(), "-k"}, env(), 60);
  runProgram({wineServer(), "-w"}, env(), 60);
}

std::string WinePrefix::profile() const { return driveC() + "/users/" + user_; }

EnvChanges WinePrefix::env(const EnvChanges& extra) const {
  EnvChanges e{{"WINEPREFIX", dir_},
               {"WINEDEBUG", "-all"},
               {"LC_ALL", "C.UTF-8"},  // Wine reads arguments and file names in the locale's encoding
               {"WINEDLLOVERRIDES", "mscoree,mshtml="},  // no Mono or Gecko installer prompts
               {"DISPLAY", display_},
               {"WAYLAND_DISPLAY", std::nullopt}};
  for (const auto& [k, v] : extra) e[k] = v;
  return e;
}

std::vector<std::string> WinePrefix::command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{wineProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Finished WinePrefix::run(const std::vector<std::string>& args, const EnvChanges& extra, int timeoutSeconds) const {
  return runProgram(command(args), env(extra), timeoutSeconds);
}

void WinePrefix::setRegistryText(const std::string& key, const std::string& name, const std::string& value) const {
  Finished f = run({"reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"});
  if (f.status != 0) throw std::runtime_error("reg add " + key + " failed: " + f.out + f.err);
}

void WinePrefix::setRegistryNumber(const std::string& key, const std::string& name, unsigned long value) const {
  Finished f = run({"reg", "add", key, "/v", name, "/t", "REG_DWORD", "/d", std::to_string(value), "/f"});
  if (f.status != 0) throw std::runtime_error("reg add " + key + " failed: " + f.out + f.err);
}

std::string windowsPath(const WinePrefix& wine, const std::string& unixPath) {
  std::string drive = wine.driveC() + "/";
  std::string out = unixPath.rfind(drive, 0) == 0 ? "C:\\" + unixPath.substr(drive.size()) : "Z:" + unixPath;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace tamsel::testing
