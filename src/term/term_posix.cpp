// Start on POSIX systems: the child runs in a pseudo terminal of 250x50 as the leader of its
// own session; its output reaches Tamsel through the terminal's master side.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "term/posix.h"
#include "term/term.h"

namespace tamsel::term {
namespace {

using posix::Fd;
using posix::osError;

// What Reader and Writer share with the waiter. One descriptor serves both directions, so it
// is closed only when both streams are closed and no read or write is using it.
struct Pty {
  std::mutex mu;
  Fd master;      // non-blocking
  Fd wake;        // eventfd: readable once the child has ended or a stream was closed
  bool ended = false;
  bool readerClosed = false, writerClosed = false;
  bool eof = false;
  int busy = 0;

  void signalWake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
  }
  // Called with mu held.
  void closeIfUnused() {
    if (readerClosed && writerClosed && busy == 0) master.reset();
  }
  void close(bool reader) {
    std::lock_guard lock(mu);
    (reader ? readerClosed : writerClosed) = true;
    signalWake();
    closeIfUnused();
  }
};

// Marks a read or write in progress for as long as it lives.
class Busy {
 public:
  explicit Busy(Pty& p) : p_(p) {}
  ~Busy() {
    std::lock_guard lock(p_.mu);
    --p_.busy;
    p_.closeIfUnused();
  }

 private:
  Pty& p_;
};

class ConOut : public Stream {
 public:
  explicit ConOut(std::shared_ptr<Pty> p) : p_(std::move(p)) {}
  Result<size_t> Read(char* buf, size_t n) override;
  Result<size_t> Write(const char*, size_t) override { return Error("write conout: bad file descriptor"); }
  void Close() override { p_->close(true); }

 private:
  std::shared_ptr<Pty> p_;
  // The last read took less than it could: the terminal was most likely empty then, so the
  // next read waits first instead of finding that out with a read of its own. A setup that
  // prints a line now and then costs one system call less a line (reader thread only).
  bool emptied_ = false;
};

class ConIn : public Stream {
 public:
  explicit ConIn(std::shared_ptr<Pty> p) : p_(std::move(p)) {}
  Result<size_t> Read(char*, size_t) override { return Error("read conin: bad file descriptor"); }
  Result<size_t> Write(const char* buf, size_t n) override;
  void Close() override { p_->close(false); }

 private:
  std::shared_ptr<Pty> p_;
};

Result<size_t> ConOut::Read(char* buf, size_t n) {
  Pty& p = *p_;
  {
    std::lock_guard lock(p.mu);
    if (p.readerClosed) return Error("read conout: file already closed");
    if (p.eof || n == 0) return size_t{0};
    ++p.busy;
  }
  Busy busy(p);
  pollfd fds[2] = {{p.master.get(), POLLIN, 0}, {p.wake.get(), POLLIN, 0}};
  if (std::exchange(emptied_, false) && ::poll(fds, 2, -1) < 0 && errno != EINTR) return osError("read conout", errno);
  while (true) {
    bool ended;
    {
      std::lock_guard lock(p.mu);
      if (p.readerClosed) return Error("read conout: file already closed");
      ended = p.ended;  // taken before the read, so nothing written before the end is missed
    }
    ssize_t r = ::read(p.master.get(), buf, n);
    if (r > 0) {
      emptied_ = static_cast<size_t>(r) < n;
      return static_cast<size_t>(r);
    }
    int err = r == 0 ? EIO : errno;
    if (err == EINTR) continue;
    // EIO: no process holds the terminal any more. EAGAIN once the child has ended: all it
    // wrote has been taken (a read flushes the terminal's pending input before it says
    // EAGAIN), and what leftover background processes write is not waited for.
    if (err == EIO || (err == EAGAIN && ended)) {
      std::lock_guard lock(p.mu);
      p.eof = true;
      return size_t{0};
    }
    if (err != EAGAIN) return osError("read conout", err);
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return osError("read conout", errno);
  }
}

Result<size_t> ConIn::Write(const char* buf, size_t n) {
  Pty& p = *p_;
  {
    std::lock_guard lock(p.mu);
    if (p.writerClosed) return Error("write conin: file already closed");
    ++p.busy;
  }
  Busy busy(p);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(p.master.get(), buf + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return osError("write conin", errno);
    {
      std::lock_guard lock(p.mu);
      if (p.writerClosed) return Error("write conin: file already closed");
      if (p.ended) return Error("write conin: the program has ended");
    }
    pollfd fds[2] = {{p.master.get(), POLLOUT, 0}, {p.wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return osError("write conin", errno);
  }
  return n;
}

// A pseudo terminal pair of kColumns x kRows that passes "\n" through as written (no
// ONLCR): a CR LF pair split between two reads would otherwise empty a transcript line.
struct PtyPair {
  Fd master, slave;
};

Result<PtyPair> openPty() {
  PtyPair p;
  p.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!p.master.valid()) return osError("posix_openpt", errno);
  if (::grantpt(p.master.get()) != 0 || ::unlockpt(p.master.get()) != 0) return osError("unlockpt", errno);
  char name[128];
  if (int e = ::ptsname_r(p.master.get(), name, sizeof name); e != 0) return osError("ptsname", e);
  p.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!p.slave.valid()) return osError(std::string("open ") + name, errno);
  termios t;
  if (::tcgetattr(p.slave.get(), &t) != 0) return osError("tcgetattr", errno);
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  t.c_iflag |= IUTF8;
  if (::tcsetattr(p.slave.get(), TCSANOW, &t) != 0) return osError("tcsetattr", errno);
  winsize ws{};
  ws.ws_col = kColumns;
  ws.ws_row = kRows;
  if (::ioctl(p.slave.get(), TIOCSWINSZ, &ws) != 0) return osError("TIOCSWINSZ", errno);
  TAMSEL_TRY_ASSIGN(p.master, posix::aboveStdio(std::move(p.master)));
  TAMSEL_TRY_ASSIGN(p.slave, posix::aboveStdio(std::move(p.slave)));
  int fl = ::fcntl(p.master.get(), F_GETFL);
  if (fl < 0 || ::fcntl(p.master.get(), F_SETFL, fl | O_NONBLOCK) != 0) return osError("fcntl", errno);
  return p;
}

// The terminal every setup sees, whatever terminal Tamsel itself was started from, or none:
// the VT terminal the Windows pseudo console presents, at the size of the pseudo terminal.
// Build tools decide by TERM how they print (Ninja redraws one status line on a terminal
// that TERM names, and prints a line per step without it; compilers and git colour their
// output or not), so the user's own TERM would make the same setup behave differently when
// Tamsel is started from a desktop menu and from a terminal.
std::vector<std::string> terminalEnv() {
  return {"TERM=xterm-256color", "COLUMNS=" + std::to_string(kColumns), "LINES=" + std::to_string(kRows)};
}

// What the child reports through the close-on-exec pipe when it cannot run the program.
struct ChildFailure {
  int stage;  // 0 setting up the terminal, 1 chdir, 2 exec
  int err;
};

// Everything the child needs, prepared before fork: after fork only async-signal-safe
// calls are allowed, since another thread may have held a lock at the moment of the fork.
struct Exec {
  const char* path;
  const char* dir;
  char** argv;
  char** envp;
  int slave;
  int report;
};

[[noreturn]] void childFail(int report, int stage, int err) {
  ChildFailure f{stage, err};
  [[maybe_unused]] ssize_t n = ::write(report, &f, sizeof f);
  ::_exit(127);
}

[[noreturn]] void runChild(const Exec& e) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);  // SIGKILL etc. just fail
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::setsid() < 0) childFail(e.report, 0, errno);
  if (::ioctl(e.slave, TIOCSCTTY, 0) != 0) childFail(e.report, 0, errno);
  for (int fd = 0; fd < 3; ++fd)
    if (::dup2(e.slave, fd) < 0) childFail(e.report, 0, errno);
#if defined(SYS_close_range)
  // Whatever Tamsel's other threads opened without close-on-exec stays out of the setup.
  ::syscall(SYS_close_range, 3U, ~0U, 1U << 2 /* CLOSE_RANGE_CLOEXEC */);
#endif
  if (e.dir[0] && ::chdir(e.dir) != 0) childFail(e.report, 1, errno);
  ::execve(e.path, e.argv, e.envp);
  childFail(e.report, 2, errno);
}

// Forks the child with all signals blocked, so no handler of Tamsel's runs in it before the
// dispositions are reset. Returns the pid, or the failure the child reported.
Result<pid_t> forkChild(const Exec& e, Fd& reportRead, Fd& reportWrite) {
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) runChild(e);
  int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return osError("fork", forkErr);
  reportWrite.reset();
  ChildFailure f{};
  ssize_t n;
  while ((n = ::read(reportRead.get(), &f, sizeof f)) < 0 && errno == EINTR) {
  }
  if (n == 0) return pid;  // the pipe closed on exec: the program runs
  int st;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof f)) return Error("fork/exec: the child failed before exec");
  static const char* const stages[] = {"setting up the terminal", "chdir ", "fork/exec "};
  std::string what = stages[f.stage == 1 ? 1 : f.stage == 2 ? 2 : 0];
  if (f.stage == 1) what += e.dir;
  if (f.stage == 2) what += e.path;
  return osError(what, f.err);
}

}  // namespace

Result<Proc> Start(const std::string& dir, const std::string& name, const std::vector<std::string>& args) {
  TAMSEL_TRY_ASSIGN(std::string path, lookPath(name));
  TAMSEL_TRY_ASSIGN(PtyPair pair, openPty());
  int pfd[2];
  if (::pipe2(pfd, O_CLOEXEC) != 0) return osError("pipe", errno);
  Fd reportRead(pfd[0]);
  TAMSEL_TRY_ASSIGN(Fd reportWrite, posix::aboveStdio(Fd(pfd[1])));
  auto pty = std::make_shared<Pty>();
  pty->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!pty->wake.valid()) return osError("eventfd", errno);

  std::string mark = std::string(posix::kRunVar) + "=" + posix::newRunId();
  std::vector<std::string> extra = terminalEnv();
  extra.push_back(mark);
  std::vector<std::string> env = posix::environWith(extra);
  std::vector<std::string> argv{name};
  argv.insert(argv.end(), args.begin(), args.end());
  auto cargv = posix::cArray(argv);
  auto cenv = posix::cArray(env);
  Exec e{path.c_str(), dir.c_str(), cargv.data(), cenv.data(), pair.slave.get(), reportWrite.get()};
  TAMSEL_TRY_ASSIGN(pid_t pid, forkChild(e, reportRead, reportWrite));
  pair.slave.reset();  // the child's copies alone keep the terminal's slave side open
  pty->master = std::move(pair.master);
  auto child = std::make_shared<Proc::Child>();
  child->pid = pid;
  child->mark = std::move(mark);
  posix::registerChild(child);

  std::thread([pty, child] {
    child->reap();
    std::lock_guard lock(pty->mu);
    pty->ended = true;
    pty->signalWake();
  }).detach();

  Proc proc;
  proc.Reader = std::make_shared<ConOut>(pty);
  proc.Writer = std::make_shared<ConIn>(pty);
  proc.Pid = pid;
  proc.child = std::move(child);
  return proc;
}

}  // namespace tamsel::term
