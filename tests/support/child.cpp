// Background children of whole-program tests, started with posix_spawn.
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

// Starts programs in the background with posix_spawn, follows them to their exit status, and
// offers small helpers for polling and for cutting text. A Child has its pid from construction on,
// and wait stores the status once the process is reaped. From then on neither signal nor the
// destructor uses the pid, which the system may have given to another process.
extern char** environ;

namespace tamsel::testing {

using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  for (auto end = Clock::now() + limit;; std::this_thread::sleep_for(kPoll)) {
    if (ready()) return true;
    // One more check at the deadline, in case the condition came true since the call above. ready
    // can run many times, so it must bear repetition.
    if (Clock::now() > end) return ready();
  }
}

std::optional<std::string> onPath(const std::string& name) {
  const char* p = std::getenv("PATH");
  std::stringstream dirs(p ? p : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry, which a shell takes as the current folder, is skipped.
    if (dir.empty()) continue;
    std::string f = dir + "/" + name;
    if (::access(f.c_str(), X_OK) == 0) return f;
  }
  return std::nullopt;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  // Empty fields in the middle are kept, but an empty last one is lost: "a\t\tb" gives three
  // fields and "a\t" gives one. A notify record with an empty final hint thus has four fields, not
  // five.
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

Child::Child(const std::vector<std::string>& argv, const EnvChanges& changes, const std::string& outFile,
             int passFd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // Changed variables are left out here and added below only if they have a value, so nullopt
    // removes one and an override does not appear twice.
    if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [key, value] : changes)
    if (value) env.push_back(key + "=" + *value);
  std::vector<char*> args, envp;
  // The pointers lead into argv and env, which must not change until the spawn call has returned.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Has to follow the opening of descriptor 1, so that errors land in the same file as the output.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&fa, passFd, kPassedFd);  // clears close-on-exec
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none;
  sigemptyset(&none);
  // The child would otherwise inherit the calling thread's blocked signals, and a signal sent to
  // it could stay pending.
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK);
  // posix_spawnp returns its error and may leave the pid unspecified, so -1 is stored to make
  // started() false.
  if (posix_spawnp(&pid_, args[0], &fa, &at, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&at);
  posix_spawn_file_actions_destroy(&fa);
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Child::signal(int sig) const {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (pid_ > 0 && !status_) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      // A child killed by SIGKILL, signal 9, gives 137, as in a shell.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    // Tested after waitpid, so wait(0ms) still notices a child that has already ended.
    if (Clock::now() > end) break;
    std::this_thread::sleep_for(10ms);
  }
  return status_;
}

}  // namespace tamsel::testing
