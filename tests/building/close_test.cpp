// Closing the window at awkward moments (during a download, during a setup) and work that
// can block for long (killing a setup, asking the system for the desktop folder): the window
// goes on updating, closes on request, and leaves no partial archive and no false record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <list>
#include <random>
#include <thread>

#include "app/app.h"
#include "building/run.h"
#include "start/frames.h"
#include "start/start.h"
#include "base/files.h"
#include "support/zip_maker.h"
#include "support/build_fixture.h"
#include "term/term.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using testing::count;
using testing::HttpResponse;
using testing::slurp;
using testing::ZipEntry;

// A stand-in for work that hangs until the test lets it go, or until a watchdog does, so a
// test that fails cannot hang for ever. It tells how long it was held.
class Hang {
 public:
  explicit Hang(std::chrono::seconds watchdog = 30s) : deadline_(std::chrono::steady_clock::now() + watchdog) {}
  void wait() {
    entered_ = true;
    while (!released_ && std::chrono::steady_clock::now() < deadline_) std::this_thread::sleep_for(5ms);
  }
  void release() { released_ = true; }
  bool entered() const { return entered_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> released_{false}, entered_{false};
};

// How long one tick (with its draw) takes: a tick held by blocking work shows here.
std::chrono::milliseconds timed(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

class Close : public testing::BuildFixture {
 protected:
  void SetUp() override {
    BuildFixture::SetUp();
    fx.dir.mkdir("tmp");
    tmpEnv.set("TMPDIR", fx.dir / "tmp");
  }
  void TearDown() override {
    for (auto& h : hangs) h.release();
    BuildFixture::TearDown();
  }
  // The download's temporary archives in the temporary folder.
  size_t partialArchives() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(fx.dir / "tmp"))
      n += e.path().filename().string().rfind("recomp-", 0) == 0;
    return n;
  }
  // Waits, without ticking (the loop has ended), until the build log tells how it ended.
  bool buildLogEnds(const std::string& what, std::chrono::seconds limit = 30s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (slurp(app().logPath).find(what) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  bool setupRunning() {
    std::lock_guard lock(app().mu);
    return app().pid != 0 && app().step == 1;
  }

  testing::EnvGuard tmpEnv;
  // Owned here, not by a test's body: TearDown releases them after the body has returned.
  std::list<Hang> hangs;
};

const char* kWaitingSetup = "echo \"[1/2] Waiting\"\nsleep 300\n";

TEST_F(Close, DuringADownloadEndsItAndRemovesThePartialArchive) {
  HttpResponse stall;  // part of the archive, then nothing for as long as the server lives
  std::mt19937 gen(2);
  std::string noise(100 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(gen());  // does not shrink in the archive
  stall.body = projectZip("touch ran\n", {ZipEntry::file("blob.bin", noise)});
  stall.stallAt = 20 * 1024;
  srv.serve(archivePath("Mossgrove/demo"), stall);
  app().build();
  // The file exists a moment before the build thread makes it known to the record (a busy
  // machine showed that moment): the close comes once both are so.
  auto known = [&] {
    std::lock_guard lock(app().mu);
    return app().partials.size() == 1;
  };
  ASSERT_TRUE(fx.stepUntil([&] { return partialArchives() == 1 && known(); })) << transcript();

  fx.engine().requestClose();
  EXPECT_TRUE(fx.engine().tick());
  EXPECT_EQ(partialArchives(), 0u);  // gone before the process would end
  EXPECT_TRUE(app().settle(5s));
  // The build thread sees the stop at its next progress check, long before the stall limit.
  ASSERT_TRUE(buildLogEnds("\n== the window was closed after "));
  EXPECT_EQ(partialArchives(), 0u);
  EXPECT_EQ(launcherLog().find("setup exit "), std::string::npos) << launcherLog();
  EXPECT_EQ(slurp(app().logPath).find("== exit code"), std::string::npos);
  EXPECT_FALSE(fileExists(app().repoDir() + "/ran"));
}

bool pidGone(int64_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// A close is not a failure of the setup: the setup is killed for it, and nothing records an
// exit code, however soon the build thread reaches its end (each round a fresh program).
TEST_F(Close, DuringASetupRecordsNoFailure) {
  serveProject(kWaitingSetup);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto made = newApp(false);
    ASSERT_TRUE(made.ok());
    App& a = **made;
    ui::HeadlessEngine engine(1.0);
    a.engine = &engine;
    engine.setSize(LW, LH);
    AppFrames frames(a);
    engine.attach(frames);
    a.st.Game = fx.dir / "game";
    a.st.Root = fx.dir / "recomp";
    a.build();
    int64_t pid = 0;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until && !pid;) {
      engine.tick();
      engine.draw();
      std::lock_guard lock(a.mu);
      if (a.step == 1) pid = a.pid;
    }
    ASSERT_NE(pid, 0);
    engine.requestClose();
    EXPECT_TRUE(engine.tick());
    ASSERT_TRUE(a.settle(15s));  // the kill is done
    EXPECT_TRUE(pidGone(pid));
    auto until = std::chrono::steady_clock::now() + 30s;
    while (slurp(a.logPath).find("\n== the window was closed after ") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    std::string log = slurp(a.logPath);
    EXPECT_NE(log.find("\n== the window was closed after "), std::string::npos) << log;
    EXPECT_EQ(log.find("== exit code"), std::string::npos) << log;
    made->reset();  // its build thread has ended
  }
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

// Kill can take seconds (taskkill on Windows): a cancel shows the start screen at once, the
// window goes on ticking while the kill runs, and closes on request meanwhile.
TEST_F(Close, AHangingKillHoldsNeitherTheWindowNorItsClose) {
  Hang& hang = hangs.emplace_back();
  std::atomic<int> kills{0};
  app().killTree = [&](int64_t pid) {
    ++kills;
    hang.wait();
    term::Kill(pid);
  };
  serveProject(kWaitingSetup);
  app().build();
  ASSERT_TRUE(fx.stepUntil([&] { return setupRunning(); }, 60000));

  auto took = timed([&] { fx.click(784, 538); });  // "Cancel"
  EXPECT_LT(took, 10s);
  EXPECT_EQ(app().scr, scStart);
  EXPECT_EQ(app().msg, "Stopped. Build again to carry on: finished steps are kept.");
  ASSERT_TRUE(fx.stepUntil([&] { return hang.entered(); }));
  int64_t frame = app().frame;
  for (int i = 0; i < 5; ++i) EXPECT_LT(timed([&] { fx.step(); }), 10s);
  EXPECT_EQ(app().frame, frame + 5);

  fx.engine().requestClose();
  bool ended = false;
  EXPECT_LT(timed([&] { ended = fx.engine().tick(); }), 10s);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(app().settle(100ms));  // the kill still runs
  hang.release();
  EXPECT_TRUE(app().settle(15s));
  EXPECT_EQ(kills, 1);
  // The window closed before the cancelled build had ended: it records no outcome.
  ASSERT_TRUE(buildLogEnds("\n== the window was closed after "));
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

TEST_F(Close, AHangingKillAtTheCloseStillClosesTheWindow) {
  Hang& hang = hangs.emplace_back();
  app().killTree = [&](int64_t pid) {
    hang.wait();
    term::Kill(pid);
  };
  serveProject(kWaitingSetup);
  app().build();
  ASSERT_TRUE(fx.stepUntil([&] { return setupRunning(); }, 60000));
  fx.engine().requestClose();
  bool ended = false;
  EXPECT_LT(timed([&] { ended = fx.engine().tick(); }), 10s);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(app().settle(100ms));
  hang.release();
  EXPECT_TRUE(app().settle(15s));
  ASSERT_TRUE(buildLogEnds("\n== the window was closed after "));
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

// Making shortcuts asks xdg-user-dir for the desktop; a stand-in that hangs holds neither the
// window nor its close, and once it answers the status line says what it always says.
TEST_F(Close, AHangingDesktopQueryHoldsNeitherTheWindowNorItsClose) {
  std::string bin = fx.dir / "bin", release = fx.dir / "release";
  fx.dir.write("bin/xdg-user-dir",
               "#!/bin/sh\ni=0\nwhile [ ! -e '" + release + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
               "echo \"$HOME/Desktop\"\n",
               0755);
  fx.dir.mkdir("home/Desktop");
  testing::EnvGuard path({{"PATH", bin + ":" + std::getenv("PATH")}});
  fx.dir.write("recomp/demo/Demo (recomp).sh", "");
  app().findLaunchers();
  ASSERT_EQ(app().launchers.size(), 1u);
  app().show(scDone);
  fx.step();

  for (bool closeMeanwhile : {false, true}) {
    SCOPED_TRACE(closeMeanwhile);
    std::filesystem::remove(release);
    app().msg.clear();
    auto took = timed([&] { fx.click(739, 217); });  // "Add shortcuts to the desktop"
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(app().msg.empty());
    for (int i = 0; i < 5; ++i) EXPECT_LT(timed([&] { fx.step(); }), 10s);
    if (closeMeanwhile) {
      fx.engine().requestClose();
      bool ended = false;
      EXPECT_LT(timed([&] { ended = fx.engine().tick(); }), 10s);
      EXPECT_TRUE(ended);
      fx.dir.write("release", "");
    } else {
      fx.dir.write("release", "");
      ASSERT_TRUE(fx.stepUntil([&] { return !app().msg.empty(); }));
      EXPECT_EQ(app().msg, "The shortcuts are in your applications menu and on the desktop.");
      EXPECT_TRUE(fileExists(fx.dir / "home/Desktop/demo-demo-recomp.desktop"));
    }
  }
}

}  // namespace
}  // namespace tamsel
