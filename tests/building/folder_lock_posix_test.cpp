// One build per build folder: the lock in the build root's logs, what a second Tamsel sees
// while another builds there, and build logs that never share a name.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "base/disk.h"
#include "base/files.h"
#include "base/text.h"
#include "building/build_log.h"
#include "support/build_fixture.h"
#include "support/child.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::count;
using testing::slurp;
using testing::TempDir;

// Another process holding the lock, as another Tamsel's build would: util-linux's flock takes
// the same kind of lock on a descriptor that the shell then hands to sleep, so the lock lives
// and dies with the one process the test kills.
std::unique_ptr<Child> otherHolder(const std::string& lockFile, const std::string& out) {
  std::filesystem::create_directories(std::filesystem::path(lockFile).parent_path());
  return std::make_unique<Child>(
      std::vector<std::string>{"sh", "-c", "exec 9>>\"$0\" && flock 9 && exec sleep 300", lockFile},
      testing::EnvChanges{}, out);
}

std::optional<bool> tryLock(const std::string& dir, const std::string& name) {
  auto folder = disk::Folder::open(dir);
  if (!folder) return std::nullopt;
  auto lock = folder->tryLock(name);
  if (!lock) return std::nullopt;
  return lock->has_value();
}

TEST(FolderLock, HeldUntilItsHolderGoesHoweverItGoes) {
  TempDir dir;
  auto folder = disk::Folder::open(dir.path());
  ASSERT_TRUE(folder.ok());
  {
    auto first = folder->tryLock("demo.lock");
    ASSERT_TRUE(first.ok() && first->has_value()) << (first ? "" : first.error().message());
    EXPECT_EQ(tryLock(dir.path(), "demo.lock"), std::optional<bool>(false));  // even in this process
  }
  EXPECT_EQ(tryLock(dir.path(), "demo.lock"), std::optional<bool>(true));

  // A holder that dies leaves nothing behind: the system drops its lock.
  auto other = otherHolder(dir / "demo.lock", dir / "flock.out");
  ASSERT_TRUE(testing::eventually([&] { return tryLock(dir.path(), "demo.lock") == std::optional<bool>(false); }));
  other->signal(SIGKILL);
  other->wait(10s);
  EXPECT_EQ(tryLock(dir.path(), "demo.lock"), std::optional<bool>(true));
}

TEST(FolderLock, ALinkInItsPlaceIsReplacedNotFollowed) {
  TempDir dir;
  dir.write("elsewhere/target", "keep");
  ASSERT_EQ(::symlink((dir / "elsewhere/target").c_str(), (dir / "demo.lock").c_str()), 0);
  EXPECT_EQ(tryLock(dir.path(), "demo.lock"), std::optional<bool>(true));
  EXPECT_FALSE(testing::isLink(dir / "demo.lock"));
  EXPECT_EQ(slurp(dir / "elsewhere/target"), "keep");
}

// Builds started within one second, or a name some other program took: each log is new.
TEST(BuildLogNames, ATakenNameGetsASuffixAndIsNeverWrittenThrough) {
  TempDir dir;
  dir.write("outside", "keep");
  dir.mkdir("root/logs");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "root/logs/demo-20250101-120000-3.log").c_str()), 0);
  std::vector<std::string> names;
  std::vector<std::unique_ptr<BuildLog>> logs;
  for (int i = 0; i < 4; ++i) {
    logs.push_back(BuildLog::open(dir / "root", "demo-20250101-120000"));
    ASSERT_TRUE(logs.back());
    logs.back()->write("build " + std::to_string(i));
    names.push_back(std::filesystem::path(logs.back()->path()).filename());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"demo-20250101-120000.log", "demo-20250101-120000-2.log",
                                             "demo-20250101-120000-4.log", "demo-20250101-120000-5.log"}));
  logs.clear();
  EXPECT_EQ(slurp(dir / "root/logs/demo-20250101-120000.log"), "build 0");
  EXPECT_EQ(slurp(dir / "outside"), "keep");
}

class FolderTaken : public testing::BuildFixture {};

// Another Tamsel builds in this folder: the build does not start, nothing is written (state,
// log, sources) and the status line says why; once the other is done, it builds.
TEST_F(FolderTaken, ASecondWindowsBuildDoesNotStart) {
  serveProject(": > 'Demo (recomp).sh'\n");
  std::string lockFile = app().st.Root + "/logs/demo.lock";
  auto other = otherHolder(lockFile, fx.dir / "flock.out");
  ASSERT_TRUE(testing::eventually([&] { return tryLock(app().st.Root + "/logs", "demo.lock") == std::optional<bool>(false); }));

  app().build();
  EXPECT_EQ(app().scr, scStart);
  EXPECT_EQ(app().msg, "This project is being built in another Tamsel window.");
  EXPECT_TRUE(app().logPath.empty());
  EXPECT_FALSE(fileExists(app().stPath));
  for (int i = 0; i < 5; ++i) fx.step();
  EXPECT_EQ(srv.hits(archivePath("Mossgrove/demo")), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app().st.Root + "/logs"), {}), 1);  // the lock alone
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos);

  other->signal(SIGKILL);
  other->wait(10s);
  app().build();
  EXPECT_EQ(app().scr, scWork);
  EXPECT_TRUE(app().msg.empty());
  ASSERT_TRUE(waitBuilds(1));
  EXPECT_EQ(app().scr, scDone);
  // Held for as long as the build used the folder, and let go at its end.
  EXPECT_EQ(tryLock(app().st.Root + "/logs", "demo.lock"), std::optional<bool>(true));
}

class NoFolderLock : public testing::BuildFixture {};

// No lock can be had at all (a read-only root, a file system without locks): the build runs
// unlocked, as designed, and the launcher log says why, for whoever wonders later how two
// builds came to share the folder.
TEST_F(NoFolderLock, TheBuildRunsAndTheLauncherLogSaysWhy) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const std::string& logs)> prepare;
    std::string error;  // the failure, with <logs> for the logs folder
  } cases[] = {
      {"a file where the logs folder goes", [](const std::string& logs) { std::ofstream(logs) << "in the way"; },
       "mkdir <logs>: Not a directory"},
      {"a logs folder that cannot be written",
       [](const std::string& logs) {
         fs::create_directories(logs);
         fs::permissions(logs, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "open <logs>/demo.lock: Permission denied"},
  };
  serveProject(": > 'Demo (recomp).sh'\n");
  size_t builds = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = app().st.Root = fx.dir / ("root" + std::to_string(builds));
    const std::string logs = root + "/logs";
    fs::create_directories(root);
    c.prepare(logs);
    {
      testing::PermissionsApply asAnyUser;
      ASSERT_TRUE(asAnyUser.active()) << "cannot run without root's permission override here";
      app().build();
    }
    EXPECT_EQ(app().scr, scWork);
    ASSERT_TRUE(waitBuilds(++builds));
    EXPECT_EQ(app().scr, scDone);
    const std::string line = "build folder not locked; the build goes on without it: ";
    EXPECT_EQ(count(launcherLog(), line), builds) << launcherLog();
    EXPECT_NE(launcherLog().find(line + replaceAll(c.error, "<logs>", logs) + "\n"), std::string::npos) << launcherLog();
    fs::permissions(logs, fs::perms::owner_all);
  }
}

// A build of this window that is still ending does not keep a new one out: the two share the
// lock, and another Tamsel finds the folder taken all the while.
TEST_F(FolderTaken, ANewBuildOfThisWindowSharesTheLockOfTheOneEnding) {
  serveProject("echo \"[1/2] Waiting\"\nsleep 300\n");
  app().build();
  ASSERT_TRUE(fx.stepUntil([&] {
    std::lock_guard lock(app().mu);
    return app().pid != 0;
  }, 60000));
  std::string first = app().logPath;
  app().cancel();
  app().build();  // at once, while the first build's thread still ends
  EXPECT_EQ(app().scr, scWork);
  EXPECT_TRUE(app().msg.empty());
  EXPECT_NE(app().logPath, first);
  EXPECT_EQ(tryLock(app().st.Root + "/logs", "demo.lock"), std::optional<bool>(false));
  ASSERT_TRUE(waitBuilds(1));  // the first one's end
  EXPECT_EQ(tryLock(app().st.Root + "/logs", "demo.lock"), std::optional<bool>(false));
  app().cancel();
  ASSERT_TRUE(waitBuilds(2));
  EXPECT_EQ(tryLock(app().st.Root + "/logs", "demo.lock"), std::optional<bool>(true));
}

}  // namespace
}  // namespace tamsel
