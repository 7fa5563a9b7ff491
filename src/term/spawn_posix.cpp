// Program lookup, child environments and Command on POSIX systems: helpers run through
// posix_spawn in a session of their own (no controlling terminal, like a hidden window).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "base/files.h"
#include "term/posix.h"
#include "term/term.h"

extern char** environ;

namespace tamsel::term {
namespace posix {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Error osError(const std::string& what, int err) { return Error(what + ": " + std::strerror(err), ErrorDomain::posix, err); }

Result<Fd> aboveStdio(Fd fd) {
  if (fd.get() > 2) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return osError("fcntl", errno);
  return Fd(moved);
}

std::vector<std::string> environWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& entry : extra) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;  // not a KEY=value entry
    std::string_view key(entry.data(), eq + 1);          // "KEY="
    bool replaced = false;
    for (auto it = env.begin(); it != env.end();) {
      if (std::string_view(*it).substr(0, key.size()) != key) {
        ++it;
      } else if (!replaced) {
        *it++ = entry;
        replaced = true;
      } else {
        it = env.erase(it);  // a duplicate of the key would shadow or be shadowed
      }
    }
    if (!replaced) env.push_back(entry);
  }
  return env;
}

std::vector<char*> cArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string newRunId() {
  std::random_device rd;
  uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

int64_t exitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

}  // namespace posix

using posix::Fd;

Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;  // a path: exec reports what is wrong
  Error notFound("exec: \"" + name + "\": executable file not found in $PATH");
  if (name.empty()) return notFound;
  // Without PATH, the system folders; relative entries (and the empty one, which means the
  // current folder) are skipped, so a file dropped in the working folder is never run.
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "/usr/bin:/bin";
  while (true) {
    size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string file = std::string(dir) + "/" + name;
      struct stat st;
      if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
        return file;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return notFound;
}

struct Cmd::Impl {
  pid_t pid = -1;
  Fd out;  // read end of the captured standard output
  bool waited = false;
  int64_t code = 0;
  std::optional<Error> cut;  // the output could not be read to its end

  // Nobody waits for a helper that was only started: reap it in the background so it does
  // not linger as a zombie. Its output pipe, if any, closes first.
  ~Impl() {
    if (pid <= 0 || waited) return;
    out.reset();
    std::thread([p = pid] {
      int st;
      while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
};

Cmd::Cmd(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)), impl_(std::make_unique<Impl>()) {}
Cmd::Cmd(Cmd&&) noexcept = default;
Cmd& Cmd::operator=(Cmd&&) noexcept = default;
Cmd::~Cmd() = default;

namespace {

// The attributes of every helper: default signal handling, nothing blocked, its own session.
struct SpawnAttr {
  posix_spawnattr_t a;
  SpawnAttr() {
    posix_spawnattr_init(&a);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&a, &none);
    posix_spawnattr_setsigdefault(&a, &all);
    posix_spawnattr_setflags(&a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

struct FileActions {
  posix_spawn_file_actions_t f;
  FileActions() { posix_spawn_file_actions_init(&f); }
  ~FileActions() { posix_spawn_file_actions_destroy(&f); }
};

}  // namespace

Status Cmd::start() {
  if (impl_->pid > 0) return Error("exec: already started");
  TAMSEL_TRY_ASSIGN(std::string path, lookPath(program_));
  // posix_spawn reports a missing working folder as if the program were missing; say which.
  if (!Dir.empty() && !isDir(Dir)) return posix::osError("chdir " + Dir, ENOENT);

  Fd readEnd, writeEnd;
  if (CaptureOutput) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return posix::osError("pipe", errno);
    readEnd.reset(p[0]);
    writeEnd.reset(p[1]);
  }
  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.f, 0, "/dev/null", O_RDONLY, 0);
  if (CaptureOutput)
    posix_spawn_file_actions_adddup2(&fa.f, writeEnd.get(), 1);
  else
    posix_spawn_file_actions_addopen(&fa.f, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa.f, 2, "/dev/null", O_WRONLY, 0);
  if (!Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa.f, Dir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&fa.f, 3);  // nothing of Tamsel's leaks in
  SpawnAttr attr;

  std::vector<std::string> argv{program_};
  argv.insert(argv.end(), args_.begin(), args_.end());
  std::vector<std::string> env = posix::environWith(Env);
  auto cargv = posix::cArray(argv);
  auto cenv = posix::cArray(env);
  pid_t pid;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa.f, &attr.a, cargv.data(), cenv.data());
  if (rc != 0) return posix::osError("fork/exec " + path, rc);
  impl_->pid = pid;
  impl_->out = std::move(readEnd);
  impl_->waited = false;
  pid_ = pid;
  return {};
}

Result<int64_t> Cmd::wait() {
  if (impl_->pid <= 0) return Error("exec: not started");
  if (impl_->waited) return impl_->cut ? Result<int64_t>(*impl_->cut) : impl_->code;
  int readErr = 0;
  if (impl_->out.valid()) {
    // All of it before reaping: a child blocked on a full pipe would never end.
    char buf[65536];
    while (true) {
      ssize_t n = ::read(impl_->out.get(), buf, sizeof buf);
      if (n > 0) {
        output_.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        readErr = errno;
        break;
      }
    }
    // Closing the pipe also ends a child that still writes (it gets SIGPIPE), so the wait
    // below cannot hang on output nobody reads any more.
    impl_->out.reset();
  }
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(impl_->pid, &st, 0)) < 0 && errno == EINTR) {
  }
  impl_->waited = true;
  if (r < 0) return posix::osError("wait", errno);
  impl_->code = posix::exitCode(st);
  // Output cut short is not the program's answer: say so rather than pass on a part of it.
  if (readErr) impl_->cut = posix::osError("read output of " + program_, readErr);
  if (impl_->cut) return *impl_->cut;
  return impl_->code;
}

Result<int64_t> Cmd::run() {
  if (auto s = start(); !s) return s.error();
  return wait();
}

Cmd Command(std::string program, std::vector<std::string> args) {
  return Cmd(std::move(program), std::move(args));
}

}  // namespace tamsel::term
