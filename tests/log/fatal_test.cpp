// The launcher log's records, and the guard turning an unexpected failure into a fatal error.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/process.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::EnvGuard;
using testing::inChild;
using testing::slurp;
using testing::TempDir;

class LauncherLog : public ::testing::Test {
 protected:
  TempDir dir;
  EnvGuard env{{{"XDG_CONFIG_HOME", dir / "config"}, {"HOME", dir / "home"},
                {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};
  std::string log() { return slurp(dir / "config/tamsel/launcher.log"); }
};

const char* stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )";

TEST_F(LauncherLog, RecordsAppendWithTimeStampsAndMayHoldLineFeeds) {
  EXPECT_EQ(logPath(), dir / "config/tamsel/launcher.log");
  note("setup exit {}: {}", -2, "");
  note("two\nlines");
  std::regex want(std::string(stamp) + "setup exit -2: \n" + stamp + "two\nlines\n");
  EXPECT_TRUE(std::regex_match(log(), want)) << log();
}

TEST_F(LauncherLog, UncaughtExceptionOnAThreadIsAPanicThenFatal) {
  EXPECT_EXIT(
      {
        guard();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::ExitedWithCode(1), "boom");
  std::string got = log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(got, m, std::regex(std::string("^") + stamp + "panic: boom\n"))) << "[" << got << "]";
  // The stack dump follows on lines of its own, then the fatal record.
  EXPECT_TRUE(std::regex_search(got, std::regex(std::string("\n") + stamp + "stopped: boom\n$"))) << got;
  EXPECT_GT(std::count(got.begin(), got.end(), '\n'), 3);
}

TEST_F(LauncherLog, FatalNamesTheLogAndExitsWithOne) {
  EXPECT_EXIT(fatal(Error("launcher.json: bad")), ::testing::ExitedWithCode(1), "launcher.json: bad");
  EXPECT_TRUE(std::regex_match(log(), std::regex(std::string(stamp) + "stopped: launcher.json: bad\n"))) << log();
}

// A store to a page that may not be written: a real fault, not a null pointer that the
// undefined-behaviour sanitizer would catch before the fault happens.
void badStore() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

volatile int depth = 1;
int recurse(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  return depth ? recurse(n + 1) + pad[0] : 0;
}

// A fault ends the process as the fault would have, at once, after writing the panic record
// with the stack and the stopped record. The handler needs no lock and no free stack: a
// thread that holds the standard error stream's lock for ever, or a stack overflow (on the
// main thread or on a worker), does not keep it from writing and ending.
TEST_F(LauncherLog, ACrashWritesItsRecordAndEnds) {
  struct Case {
    const char* name;
    std::function<void()> crash;
  } cases[] = {
      {"a bad memory access", badStore},
      {"while another thread holds stderr",
       [] {
         std::atomic<bool> held{false};
         std::thread([&] {
           ::flockfile(stderr);
           held = true;
           for (;;) ::pause();
         }).detach();
         while (!held) std::this_thread::yield();
         badStore();
       }},
      {"a stack overflow", [] { (void)recurse(0); }},
      {"a stack overflow on a worker", [] {
         std::thread([] {
           guardThread();
           (void)recurse(0);
         }).join();
       }},
      {"a raised signal", [] { ::raise(SIGILL); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((dir / "config/tamsel/launcher.log").c_str());
    auto status = inChild(
        [&] {
          guard();
          c.crash();
        },
        std::chrono::seconds(20));  // it takes well under a second; a hang shows as none at all
    ASSERT_TRUE(status) << "the process hung";
    EXPECT_TRUE(WIFSIGNALED(*status)) << *status;
    std::string what = WTERMSIG(*status) == SIGILL ? "illegal instruction" : "segmentation fault";
    EXPECT_EQ(WTERMSIG(*status) == SIGILL || WTERMSIG(*status) == SIGSEGV, true) << WTERMSIG(*status);
    std::string got = log();
    EXPECT_TRUE(std::regex_search(got, std::regex(std::string("^") + stamp + "panic: " + what + "\n"))) << got;
    EXPECT_TRUE(std::regex_search(got, std::regex(std::string("\n") + stamp + "stopped: " + what + "\n$"))) << got;
    EXPECT_GT(std::count(got.begin(), got.end(), '\n'), 3) << got;  // the stack dump between
  }
}

}  // namespace
}  // namespace tamsel
