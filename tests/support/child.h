// Programs a whole-program test starts and watches: a child in the background with its output
// in a file, killed and reaped at the end if it still runs; and polling for a condition.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

using namespace std::chrono_literals;
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Generous limits: the machine may be loaded. Every wait polls and ends as soon as it can.
constexpr auto kWait = 30s;
constexpr auto kPoll = 100ms;

// Polls until ready() holds or the limit passes.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = kWait);

// The program's path in PATH, when it is there and may be run.
std::optional<std::string> onPath(const std::string& name);

// Text cut at line feeds, and a line cut at tabs.
std::vector<std::string> lines(const std::string& text);
std::vector<std::string> fields(const std::string& line);

class Child {
 public:
  // env changes the inherited environment (nullopt removes a variable); standard output and
  // error go to outFile; passFd, when given, reaches the child as descriptor kPassedFd.
  Child(const std::vector<std::string>& argv, const EnvChanges& changes, const std::string& outFile,
        int passFd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  static constexpr int kPassedFd = 9;
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // The exit status (128 + signal when killed), or nothing while it still runs after limit.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace tamsel::testing
