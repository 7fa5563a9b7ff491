// Kill on POSIX systems: SIGKILL to a started child and to everything it started.
//
// Where /proc reads as Linux lays it out (Linux, and systems that mount a Linux-style /proc
// there), the whole tree is found by the run mark in the environment, by session and group,
// and by parentage, so processes that left the session or were reparented go as well.
// Elsewhere (macOS and the BSDs, which have no such /proc) Kill ends the child's process
// group: everything it started that did not make a group or session of its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "term/posix.h"
#include "term/term.h"

namespace tamsel::term {
namespace posix {
namespace {

struct Run {
  std::string mark;  // "TAMSEL_RUN=<id>"
  bool reaped = false;
};

// Held while Kill signals and while a waiter reaps, so a pid Kill signals is never one the
// system has already handed to an unrelated process.
std::mutex runsMu;
std::map<pid_t, Run>& runs() {
  static std::map<pid_t, Run> m;  // one entry per started setup; a reused pid replaces its entry
  return m;
}

struct ProcInfo {
  pid_t pid, ppid, pgrp, session;
  char state;
  unsigned long long started;  // with pid, names one process even if the pid is reused later
};

using Member = std::pair<pid_t, unsigned long long>;

// Reads a whole small /proc file; empty when it is gone or not ours to read.
std::string readProc(const std::string& rel) {
  std::string out;
  Fd fd(::open((procRoot + rel).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return out;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

bool parseStat(pid_t pid, ProcInfo& p) {
  std::string s = readProc("/" + std::to_string(pid) + "/stat");
  size_t close = s.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return false;
  int ppid, pgrp, session;
  char state;
  unsigned long long started;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime
  // cstime priority nice threads itrealvalue starttime
  if (std::sscanf(s.c_str() + close + 1,
                  " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &state, &ppid, &pgrp, &session, &started) != 5)
    return false;
  p = {pid, ppid, pgrp, session, state, started};
  return true;
}

std::vector<ProcInfo> listProcs() {
  std::vector<ProcInfo> out;
  DIR* d = ::opendir(procRoot.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    ProcInfo p;
    if (*end == 0 && pid > 0 && parseStat(static_cast<pid_t>(pid), p)) out.push_back(p);
  }
  ::closedir(d);
  return out;
}

bool carriesMark(pid_t pid, const std::string& mark) {
  std::string env = readProc("/" + std::to_string(pid) + "/environ");
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (std::string_view(env).substr(at, end - at) == mark) return true;
    at = end + 1;
  }
  return false;
}

bool dead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// One look at /proc: adds to family every process that belongs to the tree of pid, and
// returns those of them that are still alive.
std::set<pid_t> findTree(pid_t pid, const Run* run, bool firstRound, std::set<Member>& family) {
  std::vector<ProcInfo> procs = listProcs();
  std::set<pid_t> tree;
  // A pid (and its session and group ids) can only be trusted while it is not yet reaped:
  // for our own runs the registry says so; for another pid only its first sighting counts.
  bool trustPid = run ? !run->reaped : firstRound;
  for (const auto& p : procs) {
    if ((trustPid && (p.pid == pid || p.session == pid || p.pgrp == pid)) ||
        family.count({p.pid, p.started}) || (run && carriesMark(p.pid, run->mark)))
      tree.insert(p.pid);
  }
  // Descendants that still hang below a member, whatever their session, group or environment.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& p : procs)
      if (!tree.count(p.pid) && tree.count(p.ppid)) grew = tree.insert(p.pid).second || grew;
  }
  std::set<pid_t> live;
  for (const auto& p : procs) {
    if (!tree.count(p.pid) || p.pid == ::getpid()) continue;
    family.insert({p.pid, p.started});
    if (!dead(p.state)) live.insert(p.pid);
  }
  return live;
}

// Whether /proc can be read as Linux lays it out: this process's own entry parses.
bool procWorks() {
  ProcInfo self;
  return parseStat(::getpid(), self);
}

}  // namespace

std::string procRoot = "/proc";

void registerRun(pid_t pid, const std::string& runId) {
  std::lock_guard lock(runsMu);
  runs()[pid] = Run{std::string(kRunVar) + "=" + runId, false};
}

int64_t reapRun(pid_t pid) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(runsMu);
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  if (auto it = runs().find(pid); it != runs().end()) it->second.reaped = true;
  return r == pid ? exitCode(st) : 0;
}

}  // namespace posix

namespace {

using clock = std::chrono::steady_clock;

// Without /proc: SIGKILL to the child's process group (the child leads it: Start makes it a
// session leader), again until the child is reaped, so members forked just before a signal
// go too; then a wait (probing only) until the group is empty. The group id is signalled
// only while the child is not reaped, or once for a pid Start never gave.
void killGroup(pid_t pid) {
  auto deadline = clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(2);
  bool signalled = false;
  for (bool first = true;; first = false) {
    {
      std::lock_guard lock(posix::runsMu);
      auto it = posix::runs().find(pid);
      bool registered = it != posix::runs().end();
      if (registered ? !it->second.reaped : first) {
        bool group = ::killpg(pid, SIGKILL) == 0;
        ::kill(pid, SIGKILL);  // a child that left its own group still goes
        if (!group || !registered) return;
        signalled = true;
      } else if (!signalled || ::killpg(pid, 0) != 0) {
        return;  // the group is empty: all of it is gone
      }
    }
    if (clock::now() > deadline) return;  // stuck in the kernel; nothing more a signal can do
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

void Kill(int64_t pid64) {
  if (pid64 <= 0 || pid64 > INT32_MAX || pid64 == ::getpid()) return;
  auto pid = static_cast<pid_t>(pid64);
  if (!posix::procWorks()) return killGroup(pid);
  auto deadline = clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(2);
  // Kill what is found, look again, until nothing of the tree is alive: a process that forked
  // just before its signal arrived leaves a child that the next look finds. Two empty looks
  // in a row end it, since a process in the middle of exec briefly shows no environment.
  std::set<posix::Member> family;
  int empty = 0;
  for (bool first = true;; first = false) {
    {
      std::lock_guard lock(posix::runsMu);
      auto it = posix::runs().find(pid);
      std::optional<posix::Run> run;
      if (it != posix::runs().end()) run = it->second;
      std::set<pid_t> live = posix::findTree(pid, run ? &*run : nullptr, first, family);
      if (live.empty() && ++empty == 2) return;
      if (!live.empty()) empty = 0;
      for (pid_t p : live) ::kill(p, SIGKILL);
    }
    if (clock::now() > deadline) return;  // stuck in the kernel; nothing more a signal can do
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace tamsel::term
