// The executable as a user meets it: options, the start record, fatal start-up errors and
// where the launcher log lives. Runs without a display, so no window or message box opens.
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::Finished;
using testing::runProgram;
using testing::slurp;
using testing::TempDir;

class Program : public ::testing::Test {
 protected:
  TempDir dir;
  std::map<std::string, std::optional<std::string>> env{
      {"HOME", dir / "home"},          {"XDG_CONFIG_HOME", dir / "config"},
      {"TMPDIR", dir.path()},          {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt}};
  std::string log() const { return slurp(dir / "config/tamsel/launcher.log"); }
  Finished run(std::vector<std::string> argv) { return runProgram(argv, env); }
};

const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )";

TEST_F(Program, HelpAndBadOptionsLogNothing) {
  Finished help = run({TAMSEL_EXE, "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-shots"), std::string::npos);
  for (const char* bad : {"-nope", "-build=maybe", "--shots"}) {
    Finished f = run({TAMSEL_EXE, bad});
    EXPECT_EQ(f.status, 2) << bad;
    EXPECT_NE(f.err.find("Usage"), std::string::npos) << bad;
  }
  EXPECT_EQ(log(), "");
}

TEST_F(Program, BrokenManifestStopsThroughFatal) {
  Finished f = run({TAMSEL_BROKEN_EXE});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err.rfind("launcher.json: ", 0), 0u) << f.err;
  std::regex want(stamp + "start " + TAMSEL_BROKEN_EXE + R"( v0\.2\.0 \(0123456789abcdef0123456789abcdef01234567\)\n)" +
                  stamp + "stopped: launcher.json: [^\n]+\n");
  EXPECT_TRUE(std::regex_match(log(), want)) << log();

  Finished all = run({TAMSEL_BROKEN_EXE, "-all"});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err.rfind("catalog.json: ", 0), 0u) << all.err;
}

TEST_F(Program, ReadOnlyLogStillEndsWithStatusOne) {
  dir.write("config/tamsel/launcher.log", "old\n", 0444);
  Finished f = run(testing::withPermissionsApplying({TAMSEL_BROKEN_EXE}));
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(log(), "old\n");
}

TEST_F(Program, WithoutAConfigFolderTheLogGoesToTheTemporaryFolder) {
  env["HOME"] = std::nullopt;
  env["XDG_CONFIG_HOME"] = std::nullopt;
  Finished f = run({TAMSEL_BROKEN_EXE});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(slurp(dir / "tamsel/launcher.log").find("stopped: launcher.json: "), std::string::npos);
}

TEST_F(Program, StartRecordsAppendAcrossRuns) {
  for (int run = 0; run < 2; ++run) {
    Finished f = this->run({TAMSEL_EXE, "-shots", dir / "shots"});
    ASSERT_EQ(f.status, 0) << f.err;
  }
  std::string line = stamp + "start " + TAMSEL_EXE + " v0\\.2\\.0 \\(" + TAMSEL_COMMIT_VALUE + "\\)\n";
  EXPECT_TRUE(std::regex_match(log(), std::regex(line + line))) << log();
}

}  // namespace
}  // namespace tamsel
