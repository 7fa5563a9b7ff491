// Whole builds against a loopback stand-in for the code-hosting service: downloads, the setup
// in its terminal, the outcome on the screens, the logs, cancelling and refused folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/os.h"
#include "log/log.h"
#include "term/term.h"
#include "support/zip_maker.h"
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
  // The final figure of each download, nothing between (the tools' archive is counted in bytes).
  EXPECT_EQ(count(log, " kB of ") + count(log, " bytes of "), 2u) << log;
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
  const std::string noLauncher = "The setup ended without an error, but no launch file matching \"* (recomp).*\" was found in " +
                                 app().repoDir() + ".";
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
      // Success by its exit code, but nothing to play and no word of why: the reason says
      // what was looked for, and where.
      {"exit 0 without a launch file or a reason", [](Build& b) { b.serveProject("echo built\nexit 0\n"); },
       noLauncher, "built\n"},
      {"exit 0 with a file the pattern names but no launch file",
       [](Build& b) { b.serveProject(": > 'Demo (recomp).txt'\nexit 0\n"); }, noLauncher, ""},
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
  EXPECT_EQ(count(log, "setup exit 0: " + noLauncher + " (its output: "), 2u) << log;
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
    bool stopped;   // the build's own stop flag: a cancel
    screen during;  // what the screen shows meanwhile does not decide
    std::string reason;  // set before finish
    std::string want;
    screen after;
    bool launchFile = false;  // the build folder holds one
  };
  // A success without a launch file is a failure, and says what was looked for, and where.
  const std::string noLauncher = "The setup ended without an error, but no launch file matching \"* (recomp).*\" was found in " +
                                 app().repoDir() + ".";
  std::vector<Row> rows = {
      {{"Setup stopped: first", "Error: Setup stopped:  disk full  ", ""}, 3, false, scWork, "", "Disk full", scFail},
      {{"Setup stopped: earlier", "Setup stopped:", "more"}, 4, false, scWork, "", "The setup ended with exit code 4.", scFail},
      {{"Setup stopped: élan vital"}, 1, false, scWork, "", "Élan vital", scFail},
      {{"Setup stopped: 3 files missing"}, 1, false, scWork, "", "3 files missing", scFail},
      {{""}, 0, false, scWork, "", noLauncher, scFail},
      {{""}, 0, false, scWork, "", "", scDone, true},
      {{"Setup stopped: "}, 0, false, scWork, "", noLauncher, scFail},
      {{""}, 4294967295, false, scWork, "", "The setup ended with exit code 4294967295.", scFail},
      {{"Setup stopped: ignored"}, -1, false, scWork, "could not download it.", "Could not download it.", scFail},
      {{"working"}, 7, true, scStart, "", "The setup ended with exit code -2.", scStart},
      {{"working"}, 137, true, scWork, "", "The setup ended with exit code -2.", scWork},
      {{"working"}, 8, false, scPick, "", "The setup ended with exit code 8.", scFail},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    app().lines.assign(r.lines.begin(), r.lines.end());
    app().reason = r.reason;
    app().scr = r.during;
    BuildRun run(app());
    *run.stop = r.stopped;
    app().pid = 99999999;
    app().start = Clock::now() - 75s;
    std::string path = fx.dir / "finish.log";
    auto log = BuildLog::open(path);
    run.logPath = path;
    std::string launcher = app().repoDir() + "/Demo (recomp).sh";
    if (r.launchFile) fx.dir.write(launcher.substr(fx.dir.path().size() + 1), "");
    run.finish(r.code, log.get());
    EXPECT_EQ(app().pid, 0);
    EXPECT_EQ(app().reason, r.want);
    int64_t code = r.stopped ? -2 : r.code;
    EXPECT_TRUE(std::regex_match(slurp(path), std::regex(fmt::format("\n== exit code {} after 1m1[5-9]s\n", code))))
        << slurp(path);
    std::string note = fmt::format("setup exit {}: {} (its output: {})\n", code, r.want, path);
    EXPECT_EQ(launcherLog().substr(launcherLog().size() - note.size()), note);
    fx.step();
    EXPECT_EQ(app().scr, r.after);
    std::filesystem::remove(launcher);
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

// A source without a repository (a null in the manifest's list) is named by its place.
TEST_F(Build, SourcesWithoutARepositoryAreNamedByTheirPlace) {
  struct Row {
    std::string repo;
    std::vector<source> sources;
    std::string reason;
  } rows[] = {
      {"Mossgrove/demo", {source{}}, "Refused to download source 1 of the manifest: it names no repository."},
      {"Mossgrove/demo", {{"Mossgrove/tools", "v1", "tools"}, {"", "", "elsewhere"}},
       "Refused to download source 2 of the manifest: it names no repository."},
      {"", {}, "Refused to download the project: it names no repository."},
  };
  size_t ended = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reason);
    app().m.Repo = r.repo;
    app().m.Sources = r.sources;
    app().build();
    ASSERT_TRUE(waitBuilds(++ended));
    EXPECT_EQ(app().scr, scFail);
    EXPECT_EQ(reason(), r.reason);
    EXPECT_NE(transcript().find(r.reason + "\n"), std::string::npos) << transcript();
  }
  EXPECT_TRUE(srv.requests().empty());
}

// An archive under a kilobyte counts its bytes instead of showing "0 kB of 0 kB".
TEST_F(Build, SmallDownloadsCountTheirBytes) {
  std::string zip = projectZip("exit 0\n");
  ASSERT_LT(zip.size(), 1000u);
  srv.serve(archivePath("Mossgrove/demo"), zip);
  app().build();
  ASSERT_TRUE(waitBuilds(1));
  std::string figure = fmt::format("\n  {0} bytes of {0} bytes\n", zip.size());
  EXPECT_NE(slurp(app().logPath).find(figure), std::string::npos) << slurp(app().logPath);
  EXPECT_NE(transcript().find(figure), std::string::npos) << transcript();
}

// A state that cannot be saved (here a folder stands where the file goes) is not shown, but
// leaves a record: at the build's start and at its successful end, which loses `Built`.
TEST_F(Build, AStateThatCannotBeSavedIsRecorded) {
  fx.dir.mkdir("config/tamsel/demo.json/in-the-way");
  ASSERT_EQ(app().stPath, fx.dir / "config/tamsel/demo.json");
  serveProject(kGoodSetup);
  app().build();
  ASSERT_TRUE(waitBuilds(1));
  EXPECT_EQ(app().scr, scDone);
  EXPECT_EQ(count(launcherLog(), "state not saved: "), 2u) << launcherLog();
  EXPECT_NE(launcherLog().find(app().stPath), std::string::npos) << launcherLog();
}

// The setup's terminal as a script of reads: each step one read, nothing a failed read; after
// the last, the end of the stream, or with failForEver reads that keep failing.
struct Script : term::Stream {
  std::vector<std::optional<std::string>> steps;
  size_t at = 0;
  bool failForEver = false;
  Result<size_t> Read(char* buf, size_t n) override {
    if (at == steps.size()) {
      if (failForEver) return Error("read conout: Input/output error");
      return size_t{0};
    }
    auto& step = steps[at++];
    if (!step) return Error("read conout: Interrupted for a while");
    size_t k = std::min(n, step->size());
    std::memcpy(buf, step->data(), k);
    return k;
  }
  Result<size_t> Write(const char*, size_t n) override { return n; }
  void Close() override {}
};

// Reading the setup's output: a failed read is tried again, and only the end of the stream
// ends the output; a read that keeps failing is an error for the caller.
TEST_F(Build, AFailedReadIsNotTheEndOfTheOutput) {
  auto script = std::make_shared<Script>();
  script->steps = {std::string("one\n"), std::nullopt, std::nullopt, std::string("two\n"), std::nullopt,
                   std::string("three")};
  term::Proc proc;
  proc.Reader = script;
  BuildRun run(app());
  EXPECT_TRUE(readOutput(run, proc, nullptr));
  EXPECT_EQ(transcript(), "one\ntwo\nthree\n");

  script->steps = {std::string("\nfour\n")};
  script->at = 0;
  script->failForEver = true;
  Status read = readOutput(run, proc, nullptr);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "read conout: Input/output error");
  EXPECT_NE(transcript().find("four\n"), std::string::npos);
}

// A pseudo console ends its lines with CR LF, and a pair may be split between two reads: the
// line before it stays a line, so a "Setup stopped:" line still gives the failure its reason.
// A carriage return that is no pair's half (a redrawn status line) still replaces its line,
// even as the last byte of a read or of the whole output.
TEST_F(Build, ACrLfSplitBetweenReadsStillEndsTheLine) {
  const std::string stopped = "Setup stopped: the game is not in /g";
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> reads;
    std::string transcript;
    std::string reason;  // after an exit code of 3
    int64_t step = 0, steps = 0;
  } cases[] = {
      {"split after the reason", {"[1/2] Checking\r\n" + stopped + "\r", "\n"}, "[1/2] Checking\n" + stopped + "\n\n",
       "The game is not in /g", 1, 2},
      {"split with a failed read and the console's escapes between the halves",
       {stopped + "\r\x1b[?25h", std::nullopt, "\x1b[?25l", "\nmore\r", "\n"}, stopped + "\nmore\n\n",
       "The game is not in /g"},
      {"a status line redrawn by carriage returns ending each read", {"[1/3] one\r", "[2/3] two\r", "[3/3] three\n"},
       "[3/3] three\n\n", "The setup ended with exit code 3.", 3, 3},
      {"a carriage return ending the output still replaces the line", {"[1/2] one\r"}, "\n",
       "The setup ended with exit code 3.", 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(app().mu);
      app().lines.assign(1, std::string());  // a new build's empty current line
      app().reason.clear();
      app().step = app().steps = 0;
    }
    auto script = std::make_shared<Script>();
    script->steps = c.reads;
    term::Proc proc;
    proc.Reader = script;
    BuildRun run(app());
    ASSERT_TRUE(readOutput(run, proc, nullptr));
    EXPECT_EQ(transcript(), c.transcript);
    EXPECT_EQ(app().step, c.step);
    EXPECT_EQ(app().steps, c.steps);
    run.finish(3, nullptr);
    EXPECT_EQ(reason(), c.reason);
  }
}

// The end of a cancelled build is decided by its own stop flag: whatever the UI thread does
// to the screen meanwhile (the list of all games, another project, a screen button), the
// build ends as cancelled and leaves the screen alone. Run under ThreadSanitizer too: every
// write of the screen takes the lock the build's end holds.
TEST_F(Build, CancelThenLeaveTheScreenAtOnce) {
  serveProject("echo \"[1/2] Waiting\"\nsleep 300\n");
  const manifest project = app().m;
  std::vector<std::function<void()>> leave = {
      [&] { app().toPicker(); },
      [&] { app().load(project); },
      [&] { app().show(scChoose); },
  };
  size_t ended = 0;
  for (size_t i = 0; i < leave.size(); ++i) {
    SCOPED_TRACE(i);
    app().m = project;
    app().st.Game = fx.dir / "game";
    app().st.Root = fx.dir / "recomp";
    app().build();
    ASSERT_TRUE(fx.stepUntil([&] {
      std::lock_guard lock(app().mu);
      return app().pid != 0 && app().step == 1;
    }, 60000));
    app().cancel();
    leave[i]();  // at once, without a tick between
    screen shown = app().scr;
    // No tick until the build has ended: nothing orders the two threads but the lock.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (count(launcherLog(), "setup exit ") <= ended && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(count(launcherLog(), "setup exit -2: "), ++ended) << launcherLog();
    fx.step();
    EXPECT_EQ(app().scr, shown);
  }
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
  // The kill runs on a worker; the window goes on meanwhile.
  EXPECT_TRUE(fx.stepUntil([&] { return std::all_of(pids.begin(), pids.end(), pidGone); }));
  for (const auto& p : pids) EXPECT_TRUE(pidGone(p)) << p;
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
