// Kill, TryWait and pid reuse on Windows: once a child of Start has ended its pid may pass to
// another process, so Kill must not aim taskkill at it; while the child runs, Kill must.
#include <windows.h>

#include <chrono>
#include <future>

#include "term/term.h"
#include "windows/check.h"

using namespace tamsel;

namespace {

// Counts the processes this program starts from now on, through a job object that holds it
// and reports each new process to a completion port.
class NewProcesses {
 public:
  NewProcesses() {
    job_ = CreateJobObjectW(nullptr, nullptr);
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT acp{job_, port_};
    ok_ = job_ && port_ &&
          SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &acp, sizeof acp) &&
          AssignProcessToJobObject(job_, GetCurrentProcess());
    if (ok_) count();  // this program's own entry
  }
  ~NewProcesses() {
    if (port_) CloseHandle(port_);
    // The job stays with this program until it ends; it limits nothing.
  }
  bool ok() const { return ok_; }
  // New processes reported since the last call (a report may lag a little behind).
  int count() {
    int n = 0;
    DWORD msg;
    ULONG_PTR key;
    LPOVERLAPPED ov;
    while (GetQueuedCompletionStatus(port_, &msg, &key, &ov, 200))
      if (msg == JOB_OBJECT_MSG_NEW_PROCESS) ++n;
    return n;
  }

 private:
  HANDLE job_ = nullptr, port_ = nullptr;
  bool ok_ = false;
};

// One job for the whole program: a process joins only one.
NewProcesses& newProcesses() {
  static NewProcesses started;
  return started;
}

std::string drain(term::Proc& p) {
  std::string out;
  char buf[4096];
  while (true) {
    auto n = p.Reader->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

}  // namespace

TEST_CASE(kill_leaves_the_pid_of_an_ended_child_alone) {
  check::TempDir dir;
  NewProcesses& started = newProcesses();
  if (!started.ok()) SKIP("this system does not report new processes of a job to a completion port");

  auto ended = term::Start(dir.path(), check::selfPath(), {"--child", "exit", "0"});
  REQUIRE(ended);
  drain(*ended);
  CHECK_EQ(ended->Wait(), 0);
  started.count();
  term::Kill(ended->Pid);  // its pid is free now and may be anyone's
  CHECK_EQ(started.count(), 0);

  auto running = term::Start(dir.path(), check::selfPath(), {"--child", "sleep"});
  REQUIRE(running);
  auto reading = std::async(std::launch::async, [&] { return drain(*running); });
  started.count();
  term::Kill(running->Pid);  // still ours: taskkill goes after it (with a console host, maybe)
  CHECK(started.count() >= 1);
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(running->Pid))) {
    TerminateProcess(h, 1);  // Wine's taskkill cannot end it (see kill_ends_the_tree)
    CloseHandle(h);
  }
  reading.wait();
  running->Wait();
}

TEST_CASE(trywait_and_kill_act_on_the_child_of_the_proc) {
  check::TempDir dir;
  NewProcesses& started = newProcesses();
  if (!started.ok()) SKIP("this system does not report new processes of a job to a completion port");

  int64_t pid;
  {
    auto p = term::Start(dir.path(), check::selfPath(), {"--child", "sleep"});
    REQUIRE(p);
    auto reading = std::async(std::launch::async, [&] { return drain(*p); });
    CHECK(!p->TryWait());
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(p->Pid))) {
      TerminateProcess(h, 7);
      CloseHandle(h);
    }
    reading.wait();
    CHECK_EQ(p->Wait(), 7);
    CHECK(p->TryWait() == std::optional<int64_t>(7));
    started.count();
    p->Kill();  // ended: no taskkill
    CHECK_EQ(started.count(), 0);
    pid = p->Pid;
  }
  term::Kill(pid);  // its Proc is gone, and its pid may be anyone's: no taskkill either
  CHECK_EQ(started.count(), 0);
}
