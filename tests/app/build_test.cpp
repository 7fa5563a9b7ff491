// Whole builds against a loopback stand-in for the code-hosting service: downloads, the setup
// in its terminal, the outcome on the screens, the logs, cancelling and refused folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/os.h"
#include "log/log.h"
#include "term/term.h"
#include "net/zip_maker.h"
#include "support/build_fixture.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;
using testing::count;
using testing::slurp;
using testing::ZipEntry;

// A setup that reports progress, sees its arguments and leaves a launch file. Its "Setup
// stopped:" line does not matter: a build that ends with 0 and a launch file succeeded.
const char* kGoodSetup = R"(echo "[1/2] Checking the game"
printf 'args: %s|%s\n' "$1" "$2"
echo "Setup stopped: nothing, really"
echo "[2/2] Making the launcher"
: > "Demo (recomp).sh"
exit 0
)";

std::string randomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

bool pidGone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (all.empty()) return true;
  size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';  // dead, not yet reaped
}

class Build : public testing::BuildFixture {};

TEST_F(Build, FullBuildEndsOnTheDoneScreen) {
  // The project comes in pieces over a few seconds, so the download shows its progress.
  HttpResponse slow;
  slow.piece = 48 * 1024;
  slow.pause = 700ms;
  slow.body = projectZip(kGoodSetup, {ZipEntry::file("blob.bin", randomBytes(200 * 1024))});
  srv.serve(archivePath("Mossgrove/demo"), slow);
  srv.serve("/Mossgrove/tools/archive/v1.zip",
            testing::zipBytes(fx.dir / "t.zip", {ZipEntry::file("tools-v1/tool.txt", "tool")}));
  app().m.Sources = {{"Mossgrove/tools", "v1", "tools"}};
  app().st.Picked = {"gamma", "alpha"};

  app().build();
  EXPECT_EQ(app().scr, scWork);
  {
    std::lock_guard lock(app().mu);
    EXPECT_EQ(app().stepText, "Getting the recomp's source");
  }
  // While the project downloads, the current line shows the amount received so far.
  std::regex figure(R"(  (\d+) kB of (\d+) kB)");
  bool sawPartial = false;
  ASSERT_TRUE(fx.stepUntil([&] {
    std::lock_guard lock(app().mu);
    std::smatch mm;
    if (std::regex_match(app().lines.back(), mm, figure) && mm[1] != mm[2]) sawPartial = true;
    return app().pid != 0 || count(launcherLog(), "setup exit ") > 0;
  }, 60000));
  EXPECT_TRUE(sawPartial);
  ASSERT_TRUE(waitBuilds(1));

  EXPECT_EQ(app().scr, scDone);
  EXPECT_EQ(app().st.Built, app().commit);
  auto saved = readState(slurp(app().stPath), state{});
  EXPECT_EQ(saved.value.Built, app().commit);
  EXPECT_EQ(app().launchers, std::vector<std::string>{app().repoDir() + "/Demo (recomp).sh"});
  EXPECT_TRUE(fileExists(app().st.Root + "/tools/tool.txt"));
  {
    std::lock_guard lock(app().mu);
    EXPECT_EQ(app().step, 2);
    EXPECT_EQ(app().steps, 2);
    EXPECT_EQ(app().stepText, "Making the launcher");
    EXPECT_EQ(app().pid, 0);
  }
  std::string game = app().st.Game;
  std::string t = transcript();
  EXPECT_NE(t.find("Downloading Mossgrove/demo (" + app().commit + ")\n  "), std::string::npos) << t;
  EXPECT_NE(t.find("Downloading Mossgrove/tools (v1)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\n> sh setup.sh " + game + " alpha,gamma\n"), std::string::npos) << t;
  EXPECT_NE(t.find("args: " + game + "|alpha,gamma\n"), std::string::npos) << t;

  // The build log: header, the same text with only the final download figure, trailer.
  std::string name = "demo-";
  ASSERT_EQ(app().logPath.rfind(app().st.Root + "/logs/" + name, 0), 0u) << app().logPath;
  EXPECT_TRUE(std::regex_match(app().logPath.substr(app().logPath.size() - 19), std::regex(R"(\d{8}-\d{6}\.log)")));
  std::string log = slurp(app().logPath);
  std::string header = "Tamsel installer: Mossgrove/demo at " + app().commit + ", " + os::name() + "/" + os::arch() +
                       "\ngame: " + game + "\nbuilding in: " + app().repoDir() + "\n";
  EXPECT_EQ(log.substr(0, header.size()), header);
  std::smatch mm;
  ASSERT_TRUE(std::regex_search(log, mm, std::regex("Downloading Mossgrove/demo \\(" + app().commit +
                                                    "\\)\n  (\\d+) kB of (\\d+) kB\nDownloading Mossgrove/tools")))
      << log;
  EXPECT_EQ(mm[1], mm[2]);
  EXPECT_EQ(count(log, " kB of "), 2u) << log;  // the final figure of each download, nothing between
  EXPECT_TRUE(std::regex_search(log, std::regex("\\[2/2\\] Making the launcher\n\n== exit code 0 after \\d+s\n$"))) << log;

  // The launcher log names the build log; the reason came from the setup's own line.
  EXPECT_NE(launcherLog().find("setup exit 0: Nothing, really (its output: " + app().logPath + ")\n"), std::string::npos)
      << launcherLog();
}

TEST_F(Build, BadGameFolderDoesNothing) {
  for (std::string folder : {std::string(), fx.dir / "nowhere", fx.dir / "recomp"}) {
    app().st.Game = folder;
    app().msg = "kept";
    app().build();
    EXPECT_EQ(app().scr, scStart);
    EXPECT_EQ(app().msg, "kept");
    EXPECT_TRUE(app().logPath.empty());
    EXPECT_FALSE(isDir(app().st.Root + "/logs"));
    EXPECT_FALSE(fileExists(app().stPath));
  }
  EXPECT_TRUE(srv.requests().empty());
}

// The ways a build fails, each with a real download and setup where it gets that far.
TEST_F(Build, FailureRows) {
  struct Row {
    const char* name;
    std::function<void(Build&)> arrange;
    std::string reason;      // exactly, before the test's own checks
    std::string transcript;  // a part of it
  };
  const std::string noSetup = "This installer has no setup command for " + os::name() + ".";
  std::vector<Row> rows = {
      {"download fails", [](Build&) {},
       "Could not download Mossgrove/demo. Check the internet connection and try again.",
       "downloading Mossgrove/demo: 404 Not Found\n"},
      {"no setup for this system, although a default one exists",
       [](Build& b) {
         b.serveProject("exit 0\n");
         b.app().m.Setup = {{os::name(), {}}, {"default", {"sh", "setup.sh"}}};
       },
       noSetup, ""},
      {"no setup at all", [](Build& b) {
         b.serveProject("exit 0\n");
         b.app().m.Setup = {{"some-other-system", {"sh", "setup.sh"}}};
       }, noSetup, ""},
      {"setup cannot start", [](Build& b) {
         b.serveProject("exit 0\n");
         b.app().m.Setup = {{"default", {"tamsel-no-such-program", "{game}"}}};
       }, "Could not start the setup: ", "\n> tamsel-no-such-program "},
      {"non-zero exit with a reason line",
       [](Build& b) { b.serveProject("echo 'Setup stopped: first'\necho 'Error: Setup stopped:  disk full  '\nexit 3\n"); },
       "Disk full", "Error: Setup stopped:  disk full  \n"},
      {"non-zero exit without one", [](Build& b) { b.serveProject("echo working\nexit 5\n"); },
       "The setup ended with exit code 5.", "working\n"},
      {"exit 0 without a launch file", [](Build& b) { b.serveProject("echo 'Setup stopped: the tools did not install'\n"); },
       "The tools did not install", ""},
  };
  const manifest base = app().m;
  size_t ended = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app().m = base;
    srv.serve(archivePath("Mossgrove/demo"), HttpResponse{.status = 404});
    row.arrange(*this);
    app().build();
    ASSERT_TRUE(waitBuilds(++ended));
    EXPECT_EQ(app().scr, scFail);
    if (row.reason.back() == ' ') {
      EXPECT_EQ(reason().rfind(row.reason, 0), 0u) << reason();
    } else {
      EXPECT_EQ(reason(), row.reason);
    }
    EXPECT_NE(transcript().find(row.transcript), std::string::npos) << transcript();
    EXPECT_TRUE(app().st.Built.empty());
  }
  // Every failure reached the launcher log with its code.
  std::string log = launcherLog();
  EXPECT_EQ(count(log, "setup exit -1: "), 4u) << log;
  EXPECT_NE(log.find("setup exit 3: Disk full (its output: "), std::string::npos);
  EXPECT_NE(log.find("setup exit 0: The tools did not install (its output: "), std::string::npos);
}

TEST_F(Build, WithoutABuildLog) {
  fx.dir.write("recomp/logs", "a file where the log folder belongs");
  serveProject("exit 0\n");
  app().m.Setup = {};
  app().build();
  ASSERT_TRUE(waitBuilds(1));
  EXPECT_EQ(app().logPath.rfind(app().st.Root + "/logs/demo-", 0), 0u);
  EXPECT_NE(transcript().find("Downloading Mossgrove/demo"), std::string::npos);
  std::string line = "setup exit -1: This installer has no setup command for " + os::name() + ".\n";
  EXPECT_EQ(launcherLog().substr(launcherLog().size() - line.size()), line);
}

// finish alone: the reason it settles, the code it reports and the screen it leads to.
TEST_F(Build, FinishSettlesTheReason) {
  struct Row {
    std::vector<std::string> lines;
    int64_t code;
    screen during;
    std::string reason;  // set before finish
    std::string want;
    screen after;
  };
  std::vector<Row> rows = {
      {{"Setup stopped: first", "Error: Setup stopped:  disk full  ", ""}, 3, scWork, "", "Disk full", scFail},
      {{"Setup stopped: earlier", "Setup stopped:", "more"}, 4, scWork, "", "The setup ended with exit code 4.", scFail},
      {{"Setup stopped: élan vital"}, 1, scWork, "", "Élan vital", scFail},
      {{"Setup stopped: 3 files missing"}, 1, scWork, "", "3 files missing", scFail},
      {{""}, 0, scWork, "", "", scFail},
      {{""}, 4294967295, scWork, "", "The setup ended with exit code 4294967295.", scFail},
      {{"Setup stopped: ignored"}, -1, scWork, "could not download it.", "Could not download it.", scFail},
      {{"working"}, 7, scStart, "", "The setup ended with exit code -2.", scStart},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    app().lines.assign(r.lines.begin(), r.lines.end());
    app().reason = r.reason;
    app().scr = r.during;
    app().pid = 99999999;
    app().start = Clock::now() - 75s;
    std::string path = fx.dir / "finish.log";
    auto log = BuildLog::open(path);
    app().logPath = path;
    app().finish(r.code, log.get());
    EXPECT_EQ(app().pid, 0);
    EXPECT_EQ(app().reason, r.want);
    int64_t code = r.during == scWork ? r.code : -2;
    EXPECT_TRUE(std::regex_match(slurp(path), std::regex(fmt::format("\n== exit code {} after 1m1[5-9]s\n", code))))
        << slurp(path);
    std::string note = fmt::format("setup exit {}: {} (its output: {})\n", code, r.want, path);
    EXPECT_EQ(launcherLog().substr(launcherLog().size() - note.size()), note);
    fx.step();
    EXPECT_EQ(app().scr, r.after);
  }
}

TEST_F(Build, RefusesFoldersOutsideTheRoot) {
  struct Row {
    std::string repo;
    std::vector<source> sources;
  };
  std::vector<Row> rows = {
      {"Mossgrove/demo", {{"Mossgrove/tools", "v1", "../escape"}}},
      {"Mossgrove/demo", {{"Mossgrove/tools", "v1", "/tmp/tamsel-absolute"}}},
      {"Mossgrove/demo", {{"Mossgrove/tools", "v1", ""}}},
      {"Mossgrove/demo", {{"Mossgrove/tools", "v1", "."}}},
      {"Mossgrove/demo", {{"Mossgrove/tools", "v1", "tools/../.."}}},
      {"Mossgrove/..", {}},
      {"", {}},
  };
  serveProject(kGoodSetup);
  size_t ended = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.repo + (r.sources.empty() ? "" : " " + r.sources[0].Dir));
    app().m.Repo = r.repo;
    app().m.Sources = r.sources;
    app().build();
    ASSERT_TRUE(waitBuilds(++ended));
    EXPECT_EQ(app().scr, scFail);
    EXPECT_EQ(reason().rfind("Refused to download ", 0), 0u) << reason();
    EXPECT_NE(reason().find("does not lie inside the build root"), std::string::npos) << reason();
  }
  EXPECT_TRUE(srv.requests().empty());  // nothing was downloaded, not even the project
  EXPECT_EQ(count(launcherLog(), "setup exit -1: Refused to download "), rows.size());
  EXPECT_FALSE(isDir(fx.dir / "escape"));
  EXPECT_FALSE(isDir("/tmp/tamsel-absolute"));
  // The refused name still gets its log inside the logs folder.
  EXPECT_EQ(app().logPath.rfind(app().st.Root + "/logs/build-", 0), 0u) << app().logPath;
}

TEST_F(Build, CancelDuringDownload) {
  // The server sends part of the archive and then nothing, for as long as it lives.
  HttpResponse stall;
  stall.body = projectZip("touch ran\n", {ZipEntry::file("blob.bin", randomBytes(100 * 1024))});
  stall.stallAt = 20 * 1024;
  srv.serve(archivePath("Mossgrove/demo"), stall);

  app().build();
  ASSERT_TRUE(fx.stepUntil([&] { return srv.hits(archivePath("Mossgrove/demo")) > 0; }));
  std::this_thread::sleep_for(300ms);  // well into the transfer
  auto before = std::chrono::steady_clock::now();
  app().cancel();
  EXPECT_EQ(app().scr, scStart);
  EXPECT_EQ(app().msg, "Stopped. Build again to carry on: finished steps are kept.");
  ASSERT_TRUE(waitBuilds(1, 20000));
  // Aborted at once, long before the stall limit would have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
  EXPECT_EQ(app().scr, scStart);
  EXPECT_NE(launcherLog().find("setup exit -2: "), std::string::npos) << launcherLog();
  EXPECT_EQ(transcript().find("\n> "), std::string::npos) << transcript();  // no setup started
  EXPECT_FALSE(fileExists(app().repoDir() + "/ran"));
  EXPECT_NE(transcript().find("cancelled"), std::string::npos) << transcript();
}

TEST_F(Build, CancelDuringSetupEndsTheWholeTree) {
  // The setup starts a child, a grandchild and a process in a session of its own, then waits.
  serveProject(R"(sleep 300 &
echo $! > child.pid
sh -c 'sleep 300 & echo $! > grandchild.pid; wait' &
setsid sleep 300 &
echo $! > escaped.pid
echo $$ > setup.pid
while [ ! -s grandchild.pid ]; do sleep 0.05; done
echo "[1/2] Waiting"
wait
)");
  app().build();
  ASSERT_TRUE(fx.stepUntil([&] {
    std::lock_guard lock(app().mu);
    return app().step == 1 && app().pid != 0;
  }, 60000));
  std::vector<std::string> pids;
  for (auto f : {"setup.pid", "child.pid", "grandchild.pid", "escaped.pid"}) {
    std::string p = slurp(app().repoDir() + "/" + f);
    while (!p.empty() && p.back() == '\n') p.pop_back();
    ASSERT_FALSE(p.empty()) << f;
    EXPECT_FALSE(pidGone(p)) << f;
    pids.push_back(p);
  }
  // The build log is on disk while the build runs: the user may open it at any time.
  EXPECT_NE(slurp(app().logPath).find("[1/2] Waiting"), std::string::npos);
  app().cancel();
  EXPECT_EQ(app().scr, scStart);
  for (const auto& p : pids) EXPECT_TRUE(pidGone(p)) << p;  // Kill returns once they are gone
  ASSERT_TRUE(waitBuilds(1));
  EXPECT_EQ(app().scr, scStart);
  EXPECT_NE(launcherLog().find("setup exit -2: The setup ended with exit code -2. (its output: " + app().logPath + ")"),
            std::string::npos) << launcherLog();

  // Building again after the cancel runs to its end as usual.
  serveProject(kGoodSetup);
  app().build();
  ASSERT_TRUE(waitBuilds(2));
  EXPECT_EQ(app().scr, scDone);
  EXPECT_EQ(transcript().find("Waiting"), std::string::npos);
}

// A build started right after a cancel, while the cancelled build's thread is still ending:
// nothing of the older build reaches the newer one's transcript, reason, screen or log.
TEST_F(Build, NewBuildRightAfterCancel) {
  std::atomic<int> asked{0};
  std::string good = projectZip(kGoodSetup);
  srv.on(archivePath("Mossgrove/demo"), [&](const testing::HttpRequest&) {
    HttpResponse r;
    r.body = good;
    if (asked++ == 0) r.stallAt = 10;  // the first build's download hangs
    return r;
  });

  app().build();
  ASSERT_TRUE(fx.stepUntil([&] { return asked.load() > 0; }));
  std::this_thread::sleep_for(200ms);
  std::string firstLog = app().logPath;
  app().cancel();
  app().build();  // at once: the first thread has not seen the cancel yet
  ASSERT_TRUE(waitBuilds(2));

  EXPECT_EQ(app().scr, scDone);
  EXPECT_EQ(app().st.Built, app().commit);
  std::string t = transcript();
  EXPECT_EQ(t.find("cancelled"), std::string::npos) << t;
  EXPECT_EQ(count(t, "Downloading Mossgrove/demo"), 1u) << t;
  EXPECT_EQ(reason(), "Nothing, really");
  std::string log = slurp(app().logPath);
  EXPECT_EQ(count(log, "Tamsel installer: "), 1u) << log;
  EXPECT_EQ(log.find("cancelled"), std::string::npos) << log;
  EXPECT_NE(log.find("== exit code 0 after"), std::string::npos) << log;
  std::string launcher = launcherLog();
  // Normally "replaced by a newer build"; a first thread that ended before the second build
  // began (a long pause of this thread) reports an ordinary cancel.
  EXPECT_NE(launcher.find("setup exit -2: "), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("setup exit 0: Nothing, really"), std::string::npos) << launcher;
  // The first build's own log, when it got a name of its own, tells its end.
  if (firstLog != app().logPath) {
    EXPECT_NE(slurp(firstLog).find("== exit code -2 after"), std::string::npos);
  }
}

}  // namespace
}  // namespace tamsel
