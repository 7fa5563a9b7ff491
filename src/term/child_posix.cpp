// The child of Start on POSIX systems: reaped by a waiter, waited for, and killed with
// SIGKILL together with everything it started.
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
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "term/posix.h"
#include "term/term.h"

namespace tamsel::term {
namespace posix {
namespace {

// The children of Start by pid; a pid reused by a later Start replaces its entry. The mark
// outlives the child: Kill(pid) of a child whose Proc is gone still ends what it left running.
struct Known {
  std::weak_ptr<Proc::Child> child;
  std::string mark;
};
std::mutex childrenMu;
std::map<pid_t, Known>& children() {
  static std::map<pid_t, Known> m;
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
// returns those of them that are still alive. Without trustPid, the pid, its session and its
// group count for nothing: they may be another process's by now.
std::set<pid_t> findTree(pid_t pid, const std::string& mark, bool trustPid, std::set<Member>& family) {
  std::vector<ProcInfo> procs = listProcs();
  std::set<pid_t> tree;
  for (const auto& p : procs) {
    if ((trustPid && (p.pid == pid || p.session == pid || p.pgrp == pid)) ||
        family.count({p.pid, p.started}) || (!mark.empty() && carriesMark(p.pid, mark)))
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

// A pid (and its session and group ids) can only be trusted while it is not yet reaped: for
// a child of Start its record says so; for another pid only its first sighting counts.
bool pidTrusted(const Proc::Child& c, bool firstRound) { return c.mark.empty() ? firstRound : !c.reaped; }

using clock = std::chrono::steady_clock;

// Without /proc: SIGKILL to the child's process group (the child leads it: Start makes it a
// session leader), again until the child is reaped, so members forked just before a signal
// go too; then a wait (probing only) until the group is empty.
void killGroup(Proc::Child& c) {
  auto deadline = clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(2);
  bool signalled = false;
  for (bool first = true;; first = false) {
    {
      std::lock_guard lock(c.mu);
      if (pidTrusted(c, first)) {
        bool group = ::killpg(c.pid, SIGKILL) == 0;
        ::kill(c.pid, SIGKILL);  // a child that left its own group still goes
        if (!group || c.mark.empty()) return;
        signalled = true;
      } else if (!signalled || ::killpg(c.pid, 0) != 0) {
        return;  // the group is empty: all of it is gone
      }
    }
    if (clock::now() > deadline) return;  // stuck in the kernel; nothing more a signal can do
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

std::string procRoot = "/proc";

void registerChild(const std::shared_ptr<Proc::Child>& child) {
  std::lock_guard lock(childrenMu);
  children()[child->pid] = Known{child, child->mark};
}

}  // namespace posix

int64_t Proc::Child::reap() {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mu);
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  reaped = true;
  code = r == pid ? posix::exitCode(st) : 0;
  ended.notify_all();
  return code;
}

void Proc::Child::kill() {
  if (!posix::procWorks()) return posix::killGroup(*this);
  auto deadline = posix::clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(2);
  // Kill what is found, look again, until nothing of the tree is alive: a process that forked
  // just before its signal arrived leaves a child that the next look finds. Two empty looks
  // in a row end it, since a process in the middle of exec briefly shows no environment.
  std::set<posix::Member> family;
  int empty = 0;
  for (bool first = true;; first = false) {
    {
      std::lock_guard lock(mu);
      std::set<pid_t> live = posix::findTree(pid, mark, posix::pidTrusted(*this, first), family);
      if (live.empty() && ++empty == 2) return;
      if (!live.empty()) empty = 0;
      for (pid_t p : live) ::kill(p, SIGKILL);
    }
    if (posix::clock::now() > deadline) return;  // stuck in the kernel; nothing more a signal can do
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

int64_t Proc::Wait() {
  int64_t code;
  {
    std::unique_lock lock(child->mu);
    child->ended.wait(lock, [&] { return child->reaped; });
    code = child->code;
  }
  Reader->Close();
  Writer->Close();
  return code;
}

std::optional<int64_t> Proc::TryWait() {
  std::lock_guard lock(child->mu);
  if (!child->reaped) return std::nullopt;
  return child->code;
}

void Proc::Kill() { child->kill(); }

void Kill(int64_t pid64) {
  if (pid64 <= 0 || pid64 > INT32_MAX || pid64 == ::getpid()) return;
  Proc::Child stranger;  // what is known of a pid without a live child of Start
  stranger.pid = static_cast<pid_t>(pid64);
  std::shared_ptr<Proc::Child> child;
  {
    std::lock_guard lock(posix::childrenMu);
    if (auto it = posix::children().find(stranger.pid); it != posix::children().end()) {
      child = it->second.child.lock();
      // Without its Proc, it was reaped long ago: only what carries its mark is still its.
      stranger.mark = it->second.mark;
      stranger.reaped = true;
    }
  }
  child ? child->kill() : stranger.kill();
}

}  // namespace tamsel::term
