// The crash path on POSIX systems: a handler for the fault signals that runs on an alternate
// stack, writes the launcher log's records with write(2) and backtrace_symbols_fd into a log
// opened beforehand, then lets the signal's default action end the process. No message box:
// nothing that could take a lock the faulting code holds is safe there.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "log/crash.h"

namespace tamsel::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

int logFd = -1;
int32_t zoneOffset = 0;

const char* describe(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGFPE: return "arithmetic fault";
    case SIGILL: return "illegal instruction";
    default: return "fatal signal";
  }
}

void put(int fd, const char* s, size_t n) {
  while (fd >= 0 && n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}
void put(int fd, const char* s) { put(fd, s, std::strlen(s)); }

// One record's start: the time stamp and a space.
void stamp(int fd) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char buf[kStampSize + 1];
  size_t n = formatStamp(buf, now.tv_sec, zoneOffset);
  buf[n++] = ' ';
  put(fd, buf, n);
}

extern "C" void onCrash(int sig, siginfo_t*, void*) {
  // A second thread that faults meanwhile waits for the first to end the process.
  static std::atomic_flag busy = ATOMIC_FLAG_INIT;
  if (busy.test_and_set()) {
    for (;;) ::pause();
  }
  const char* what = describe(sig);
  stamp(logFd);
  put(logFd, "panic: ");
  put(logFd, what);
  put(logFd, "\n");
  void* frames[64];
  int n = ::backtrace(frames, 64);
  if (logFd >= 0) ::backtrace_symbols_fd(frames, n, logFd);
  stamp(logFd);
  put(logFd, "stopped: ");
  put(logFd, what);
  put(logFd, "\n");
  put(STDERR_FILENO, what);
  put(STDERR_FILENO, "\n");

  // The default action ends the process (with a core dump where the system keeps them).
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // delivered on return; a fault would also strike again there
}

// The alternate stack of one thread, given back when the thread ends.
struct AltStack {
  void* mem = nullptr;
  ~AltStack() {
    if (!mem) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    std::free(mem);
  }
};

}  // namespace

void prepareThread() {
  thread_local AltStack alt;
  if (alt.mem) return;
  // backtrace_symbols_fd needs a few pages; the system's minimum may be less than that.
  size_t size = std::max<size_t>(64 * 1024, SIGSTKSZ);
  alt.mem = std::malloc(size);
  if (!alt.mem) return;
  stack_t ss{};
  ss.ss_sp = alt.mem;
  ss.ss_size = size;
  if (::sigaltstack(&ss, nullptr) != 0) {
    std::free(alt.mem);
    alt.mem = nullptr;
  }
}

void install(const std::string& logPath) {
  // Kept open for the life of the process: opening it in the handler is not safe.
  logFd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) zoneOffset = static_cast<int32_t>(local.tm_gmtoff);
  // The first backtrace loads the unwinder, which allocates: done here, not in the handler.
  void* frames[4];
  (void)::backtrace(frames, 4);
  prepareThread();

  struct sigaction sa{};
  sa.sa_sigaction = onCrash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace tamsel::crash
