// The launcher log's records, and the guard turning an unexpected failure into a fatal error.
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::EnvGuard;
using testing::slurp;
using testing::TempDir;

// Each test gets its own config folder, so the log starts out absent and a pattern can account for
// the whole file.
class LauncherLog : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay declared after dir: members are initialized in declaration order, and these values
  // are built from dir.
  EnvGuard env{{{"XDG_CONFIG_HOME", dir / "config"}, {"HOME", dir / "home"},
                {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};
  std::string log() { return slurp(dir / "config/tamsel/launcher.log"); }
};

// Ends in a space, so a record's text can be appended directly to the pattern.
const char* stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )";

TEST_F(LauncherLog, RecordsAppendWithTimeStampsAndMayHoldLineFeeds) {
  EXPECT_EQ(logPath(), dir / "config/tamsel/launcher.log");
  note("setup exit {}: {}", -2, "");
  note("two\nlines");
  // regex_match has to consume the whole log: the empty second argument still leaves "-2: " with
  // its space, and "lines" gets no stamp of its own.
  std::regex want(std::string(stamp) + "setup exit -2: \n" + stamp + "two\nlines\n");
  EXPECT_TRUE(std::regex_match(log(), want)) << log();
}

TEST_F(LauncherLog, UncaughtExceptionOnAThreadIsAPanicThenFatal) {
  // EXPECT_EXIT runs the block in a child process, so guard() and the exit leave the test process
  // alone; the log file is how the child's records reach the checks below.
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
  // The panic and stopped records account for two line feeds, so more than three means the dump
  // added at least two.
  EXPECT_GT(std::count(got.begin(), got.end(), '\n'), 3);
}

TEST_F(LauncherLog, FatalNamesTheLogAndExitsWithOne) {
  EXPECT_EXIT(fatal(Error("launcher.json: bad")), ::testing::ExitedWithCode(1), "launcher.json: bad");
  // Matching the whole file also shows that a direct fatal() writes no panic record or stack dump.
  EXPECT_TRUE(std::regex_match(log(), std::regex(std::string(stamp) + "stopped: launcher.json: bad\n"))) << log();
}

}  // namespace
}  // namespace tamsel
