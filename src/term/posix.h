// Pieces the POSIX runner files share: an owned descriptor, the environment and argument
// arrays handed to exec, and the child of Start as Wait, TryWait and Kill know it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "term/term.h"

namespace tamsel::term::posix {

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// "what: <system message>", keeping the error number.
Error osError(const std::string& what, int err);

// Moves fd to a number above 2 (close-on-exec), so that making a child's standard streams
// can never overwrite it even when Tamsel itself was started with one of 0..2 closed.
Result<Fd> aboveStdio(Fd fd);

// The current environment with each "KEY=value" of extra replacing the entry of its key,
// or added at the end when the key is new.
std::vector<std::string> environWith(const std::vector<std::string>& extra);

// A null-terminated array of pointers into strings, which must outlive it.
std::vector<char*> cArray(std::vector<std::string>& strings);

// The environment entry that marks every process of one started run.
constexpr const char* kRunVar = "TAMSEL_RUN";
std::string newRunId();

// Records a child of Start under its pid, for Kill(pid) to find while a Proc holds it.
void registerChild(const std::shared_ptr<Proc::Child>& child);

// Where Kill looks for processes: "/proc". A test points it at a folder without one to act
// as a system that has none.
extern std::string procRoot;

// Exit code from a waitpid status, as shells report it.
int64_t exitCode(int status);

}  // namespace tamsel::term::posix

namespace tamsel::term {

// A child of Start: its pid, the run mark all of its processes carry (found even after some
// of them left its session or were reparented), and whether the pid was reaped, from which
// moment the system may hand it to an unrelated process.
struct Proc::Child {
  pid_t pid = 0;
  std::string mark;  // "TAMSEL_RUN=<id>"; empty for a pid Start never gave
  std::mutex mu;     // held while reaping and while kill signals: kill never signals a pid handed on
  std::condition_variable ended;
  bool reaped = false;
  int64_t code = 0;  // once reaped

  // Blocks until the child has ended, then reaps it and returns its exit code (128 + n for
  // signal n; 0 when it cannot be read).
  int64_t reap();
  void kill();
};

}  // namespace tamsel::term
