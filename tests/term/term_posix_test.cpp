// Start, the child's TryWait and Kill, and Command on POSIX systems, with small shell
// scripts as children.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "support/support.h"
#include "term/posix.h"
#include "term/term.h"

namespace tamsel::term {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

template <class T, class U>
T valueOr(const Result<T>& r, U fallback) {
  return r ? *r : T(fallback);
}

// Reads Reader to its end; nullopt if it has not ended within the limit (then the child's
// tree is killed so the test does not hang).
std::optional<std::string> drain(Proc& p, std::chrono::seconds limit = 60s) {
  auto reader = p.Reader;
  auto all = std::async(std::launch::async, [reader] {
    std::string out;
    char buf[4096];
    while (true) {
      auto n = reader->Read(buf, sizeof buf);
      if (!n || *n == 0) break;
      out.append(buf, *n);
    }
    return out;
  });
  if (all.wait_for(limit) == std::future_status::ready) return all.get();
  Kill(p.Pid);
  all.wait();
  return std::nullopt;
}

// Reads until the output holds want (or the stream ends).
std::string readUntil(Proc& p, const std::string& want) {
  std::string out;
  char buf[4096];
  while (out.find(want) == std::string::npos) {
    auto n = p.Reader->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

Result<Proc> shell(const TempDir& dir, const std::string& script, std::vector<std::string> args = {}) {
  dir.write("script.sh", script, 0755);
  return Start(dir.path(), dir / "script.sh", args);
}

// True while a process with this pid exists and is not a zombie.
bool alive(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  size_t close = s.rfind(')');
  return close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
}

std::string environOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

std::vector<pid_t> liveWithMark(const std::string& mark) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    pid_t pid = atoi(e->d_name);
    if (pid > 0 && alive(pid) && ("\0" + environOf(pid) + std::string(1, '\0')).find('\0' + mark + '\0') != std::string::npos)
      out.push_back(pid);
  }
  closedir(d);
  return out;
}

pid_t pidFile(const TempDir& dir, const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    std::string s = testing::slurp(dir / name);
    if (!s.empty() && s.back() == '\n') return std::stoi(s);
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(Start, OutputArrivesInOrderAndComplete) {
  TempDir dir;
  auto p = shell(dir, "#!/bin/sh\ni=1\nwhile [ $i -le 3000 ]; do echo \"line $i\"; i=$((i+1)); done\nprintf 'last'\n");
  ASSERT_TRUE(p) << p.error().message();
  auto out = drain(*p);
  ASSERT_TRUE(out);
  std::string want;
  for (int i = 1; i <= 3000; ++i) want += "line " + std::to_string(i) + "\n";
  want += "last";
  EXPECT_EQ(*out, want);  // "\n" arrives as written: no CR is added
  EXPECT_EQ(p->Wait(), 0);
}

TEST(Start, ExitCodes) {
  const std::pair<std::string, int64_t> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}, {"kill -KILL $$", 128 + 9}};
  for (const auto& [script, code] : cases) {
    TempDir dir;
    auto p = shell(dir, "#!/bin/sh\necho hi\n" + script + "\n");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_TRUE(drain(*p)) << script;
    EXPECT_EQ(p->Wait(), code) << script;
    EXPECT_EQ(p->Wait(), code) << script << " (second Wait)";
  }
}

TEST(Start, ArgumentsArriveIntact) {
  TempDir dir;
  auto p = shell(dir, "#!/bin/sh\nprintf '[%s]\\n' \"$@\"\n", {"", "a b", "c\"d", "e\\f", " "});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(drain(*p).value_or("?"), "[]\n[a b]\n[c\"d]\n[e\\f]\n[ ]\n");
  EXPECT_EQ(p->Wait(), 0);
}

TEST(Start, RunsInItsOwnTerminalAndFolder) {
  TempDir dir;
  dir.mkdir("work");
  testing::EnvGuard env;
  env.set("TAMSEL", "1");
  auto p = Start(dir / "work", "sh",
                 {"-c", "stty size; pwd; echo \"T=$TAMSEL\"; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo tty;"
                        " [ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader"});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(drain(*p).value_or("?"), "50 250\n" + dir / "work" + "\nT=1\ntty\nleader\n");
  EXPECT_EQ(p->Wait(), 0);
}

// The terminal a setup sees is the same however Tamsel was started: from a desktop menu
// (no TERM at all), from a terminal of any kind and size, or from a dumb one.
TEST(Start, TheTerminalIsTheSameHoweverTamselWasStarted) {
  using Env = std::map<std::string, std::optional<std::string>>;
  const Env starts[] = {
      {{"TERM", std::nullopt}, {"COLUMNS", std::nullopt}, {"LINES", std::nullopt}},
      {{"TERM", "xterm-256color"}, {"COLUMNS", "80"}, {"LINES", "24"}},
      {{"TERM", "dumb"}, {"COLUMNS", std::nullopt}, {"LINES", "7"}},
      {{"TERM", "screen"}, {"COLUMNS", "132"}, {"LINES", std::nullopt}},
  };
  for (const Env& start : starts) {
    SCOPED_TRACE(start.at("TERM").value_or("(no TERM)"));
    TempDir dir;
    testing::EnvGuard env(start);
    // tput: what a tool that reads the terminal's description makes of it.
    auto p = Start(dir.path(), "sh",
                   {"-c", "printf '%s|%s|%s\\n' \"${TERM-unset}\" \"${COLUMNS-unset}\" \"${LINES-unset}\"; tput cols; tput lines"});
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(drain(*p).value_or("?"), "xterm-256color|250|50\n250\n50\n");
    EXPECT_EQ(p->Wait(), 0);
  }
}

TEST(Start, WriterReachesTheChild) {
  TempDir dir;
  auto p = Start(dir.path(), "sh", {"-c", "stty -echo; echo ready; read a; echo \"got:$a\""});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_NE(readUntil(*p, "ready\n").find("ready"), std::string::npos);
  ASSERT_TRUE(p->Write("hello\n", 6));  // a Proc writes to its Writer
  EXPECT_EQ(drain(*p).value_or("?"), "got:hello\n");
  EXPECT_EQ(p->Wait(), 0);
  EXPECT_FALSE(p->Reader->Read(nullptr, 0)) << "Wait closes the streams";
}

TEST(Start, BackgroundProcessDoesNotKeepReaderOpen) {
  TempDir dir;
  // The sleeper ignores the hangup, keeps the terminal as its output and outlives the script.
  auto p = shell(dir, "#!/bin/sh\n"
                      "sh -c 'trap \"\" HUP; echo $$ > sleeper.pid; exec sleep 1000' &\n"
                      "while [ ! -s sleeper.pid ]; do sleep 0.01; done\n"
                      "echo started\n");
  ASSERT_TRUE(p) << p.error().message();
  auto out = drain(*p, 20s);
  ASSERT_TRUE(out) << "Reader stayed open after the script ended";
  EXPECT_EQ(*out, "started\n");
  EXPECT_EQ(p->Wait(), 0);
  pid_t sleeper = pidFile(dir, "sleeper.pid");
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(alive(sleeper));
  Kill(p->Pid);  // the script is gone, but Kill still finds what it left behind
  EXPECT_FALSE(alive(sleeper));
}

TEST(Kill, EndsTheWholeTree) {
  TempDir dir;
  auto p = shell(dir,
                 "#!/bin/sh\n"
                 "sleep 1000 &\n"
                 "echo $! > child.pid\n"
                 // A grandchild in a session of its own whose parent is already gone.
                 "sh -c 'setsid sh -c \"echo \\$\\$ > gc.pid; exec sleep 1000\" &'\n"
                 // One that left the group and whose parent stays.
                 "sh -c 'perl -e \"setpgrp(0, 0); exec qw(sleep 1000)\" & echo $! > pg.pid; wait' &\n"
                 "while [ ! -s gc.pid ] || [ ! -s pg.pid ]; do sleep 0.05; done\n"
                 "echo \"ready $TAMSEL_RUN.\"\n"
                 "exec sleep 1000\n");
  ASSERT_TRUE(p) << p.error().message();
  std::string out = readUntil(*p, ".\n");
  ASSERT_EQ(out.rfind("ready ", 0), 0u) << out;
  std::string mark = "TAMSEL_RUN=" + out.substr(6, out.size() - 8);
  ASSERT_GT(mark.size(), 12u);
  pid_t child = pidFile(dir, "child.pid"), gc = pidFile(dir, "gc.pid"), pg = pidFile(dir, "pg.pid");
  for (pid_t pid : {child, gc, pg}) ASSERT_TRUE(alive(pid)) << pid;
  EXPECT_GE(liveWithMark(mark).size(), 5u);

  Kill(p->Pid);
  for (pid_t pid : {static_cast<pid_t>(p->Pid), child, gc, pg}) EXPECT_FALSE(alive(pid)) << pid;
  EXPECT_EQ(liveWithMark(mark), std::vector<pid_t>{});
  ASSERT_TRUE(drain(*p, 20s));
  EXPECT_EQ(p->Wait(), 128 + 9);
}

// A system without /proc (macOS, the BSDs): Kill ends the child's process group, which
// holds what it started unless a process made a group or session of its own.
TEST(Kill, WithoutProcTheProcessGroupGoes) {
  TempDir dir;
  struct ProcRoot {
    std::string old = posix::procRoot;
    ~ProcRoot() { posix::procRoot = old; }
  } restore;
  posix::procRoot = dir / "no-proc";
  auto p = shell(dir,
                 "#!/bin/sh\n"
                 "sleep 1000 &\n"
                 "echo $! > child.pid\n"
                 "setsid sh -c 'echo $$ > own.pid; exec sleep 1000' &\n"
                 "while [ ! -s own.pid ]; do sleep 0.05; done\n"
                 "echo ready.\n"
                 "exec sleep 1000\n");
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(readUntil(*p, ".\n"), "ready.\n");
  pid_t child = pidFile(dir, "child.pid"), own = pidFile(dir, "own.pid");
  for (pid_t pid : {child, own}) ASSERT_TRUE(alive(pid)) << pid;

  Kill(p->Pid);
  for (pid_t pid : {static_cast<pid_t>(p->Pid), child}) EXPECT_FALSE(alive(pid)) << pid;
  EXPECT_TRUE(alive(own)) << "a session of its own is out of the group's reach";
  ::kill(own, SIGKILL);
  ASSERT_TRUE(drain(*p, 20s));
  EXPECT_EQ(p->Wait(), 128 + 9);
}

// TryWait and Kill act on their own child. Once it has ended, its pid, session and group
// count for nothing to its Kill, even with a later child of Start under the same pid; Kill(pid)
// serves that later child.
TEST(Proc, TryWaitAndKillKeepToTheirOwnChild) {
  TempDir dir;
  // What the script leaves in its group, without its mark and no longer below it, stands for
  // a process that took over its pid.
  auto p = shell(dir, "#!/bin/sh\n"
                      "env -u TAMSEL_RUN sh -c 'trap \"\" HUP; echo $$ > left.pid; exec sleep 1000' &\n"
                      "while [ ! -s left.pid ]; do sleep 0.01; done\n"
                      "echo ready.\n"
                      "read x\n"
                      "exit 3\n");
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_NE(readUntil(*p, ".\n").find("ready."), std::string::npos);
  pid_t left = pidFile(dir, "left.pid");
  ASSERT_TRUE(alive(left));
  EXPECT_EQ(p->TryWait(), std::nullopt);
  ASSERT_TRUE(p->Write("\n", 1));
  ASSERT_TRUE(drain(*p, 20s));
  EXPECT_EQ(p->Wait(), 3);
  EXPECT_EQ(p->TryWait(), std::optional<int64_t>(3));

  auto later = std::make_shared<Proc::Child>();
  later->pid = static_cast<pid_t>(p->Pid);
  later->mark = "TAMSEL_RUN=later";
  posix::registerChild(later);
  p->Kill();
  EXPECT_TRUE(alive(left)) << "the ended child's Kill went after its pid";
  Kill(p->Pid);
  EXPECT_FALSE(alive(left)) << "Kill(pid) did not reach the child now under that pid";
  ::kill(left, SIGKILL);
}

TEST(Kill, VanishedPidReturnsQuietly) {
  TempDir dir;
  auto p = Start(dir.path(), "true", {});
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(drain(*p));
  EXPECT_EQ(p->Wait(), 0);
  Kill(p->Pid);
  Kill(0);
  Kill(-1);
  Kill(int64_t{1} << 40);
  Kill(4194303);  // above every pid in use here, most likely; must not hang either way
}

TEST(Start, Errors) {
  TempDir dir;
  dir.write("data.txt", "not a program\n", 0644);
  dir.write("here-only", "#!/bin/sh\necho should not run\n", 0755);
  auto missing = Start(dir.path(), "tamsel-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("executable file not found"), std::string::npos);

  auto notExec = Start(dir.path(), dir / "data.txt", {});
  ASSERT_FALSE(notExec);
  EXPECT_EQ(notExec.error().code(), EACCES) << notExec.error().message();

  auto noFolder = Start(dir / "missing", "true", {});
  ASSERT_FALSE(noFolder);
  EXPECT_NE(noFolder.error().message().find("chdir"), std::string::npos) << noFolder.error().message();

  // A bare name is never looked for in the current folder, even when PATH says so.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    testing::EnvGuard env;
    env.set("PATH", ".::bin:/usr/bin:/bin");
    EXPECT_FALSE(lookPath("here-only"));
    EXPECT_FALSE(Start(dir.path(), "here-only", {}));
    EXPECT_EQ(valueOr(lookPath("sh"), ""), "/usr/bin/sh");
    EXPECT_EQ(valueOr(lookPath("./here-only"), ""), "./here-only");
  }
  ASSERT_EQ(chdir(cwd), 0);

  // A relative path is taken from the working folder, as the child sees it.
  auto rel = Start(dir.path(), "./here-only", {});
  ASSERT_TRUE(rel) << rel.error().message();
  EXPECT_EQ(drain(*rel).value_or("?"), "should not run\n");
  EXPECT_EQ(rel->Wait(), 0);
}

TEST(Command, CaptureEnvironmentAndFolder) {
  TempDir dir;
  testing::EnvGuard env;
  env.set("TAMSEL_TEST_OLD", "old");
  Cmd c = Command("sh", {"-c", "echo out; echo err >&2; pwd; echo \"$TAMSEL_TEST_OLD $TAMSEL_TEST_NEW\";"
                               " env | grep -c '^TAMSEL_TEST_OLD='; exit 7"});
  c.CaptureOutput = true;
  c.Dir = dir.path();
  c.Env = {"TAMSEL_TEST_OLD=replaced", "TAMSEL_TEST_NEW=added"};
  auto code = c.run();
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(c.output(), "out\n" + dir.path() + "\nreplaced added\n1\n");
  EXPECT_EQ(valueOr(c.wait(), -1), 7) << "a second wait gives the same code";
}

// The descriptors open in this process, without the one that lists them.
std::set<int> openDescriptors() {
  std::set<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = d ? ::readdir(d) : nullptr)
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(d)) out.insert(std::atoi(e->d_name));
  if (d) ::closedir(d);
  return out;
}

// Output cut short by a read error must not pass for the program's whole answer.
TEST(Command, OutputCutByAReadErrorIsAnError) {
  auto before = openDescriptors();
  Cmd c = Command("sh", {"-c", "echo first; sleep 0.2; echo second"});
  c.CaptureOutput = true;
  ASSERT_TRUE(c.start());
  // The one new descriptor is the read end of the output pipe. A folder in its place makes
  // every read fail (EISDIR), as a failing device would.
  std::vector<int> added;
  for (int fd : openDescriptors())
    if (!before.count(fd)) added.push_back(fd);
  ASSERT_EQ(added.size(), 1u);
  int pipe = added[0];
  int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::dup3(folder, pipe, O_CLOEXEC), pipe);
  ::close(folder);
  auto code = c.wait();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().message(), "read output of sh: Is a directory");
  EXPECT_FALSE(c.wait()) << "a second wait reports it again";
}

TEST(Command, ExitCodesAndErrors) {
  EXPECT_EQ(valueOr(Command("sh", {"-c", "kill -KILL $$"}).run(), -1), 128 + 9);
  EXPECT_EQ(valueOr(Command("true", {}).run(), -1), 0);
  Cmd quiet = Command("sh", {"-c", "echo nobody reads this; read x; exit 4"});  // stdin is /dev/null
  EXPECT_EQ(valueOr(quiet.run(), -1), 4);
  EXPECT_EQ(quiet.output(), "");

  // A helper that was started and never waited for is reaped, not left as a zombie.
  pid_t started;
  {
    Cmd c = Command("true", {});
    ASSERT_TRUE(c.start());
    started = static_cast<pid_t>(c.pid());
  }
  bool reaped = false;
  for (int i = 0; i < 1000 && !reaped; ++i, std::this_thread::sleep_for(10ms))
    reaped = access(("/proc/" + std::to_string(started)).c_str(), F_OK) != 0;
  EXPECT_TRUE(reaped);

  Cmd missing = Command("tamsel-no-such-program", {});
  EXPECT_FALSE(missing.start());
  EXPECT_FALSE(missing.wait()) << "nothing was started";
  TempDir dir;
  dir.write("data.txt", "x", 0644);
  Cmd notExec = Command(dir / "data.txt", {});
  auto s = notExec.start();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code(), EACCES);
}

}  // namespace
}  // namespace tamsel::term
