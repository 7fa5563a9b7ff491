// Builds under load and faults: a setup that floods its terminal, a setup that never ends, a
// server that stops sending, a disk that fills up while unpacking, and state files that cannot
// be read or written. Each must end in a state the user can act on, with nothing left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "log/log.h"
#include "support/zip_maker.h"
#include "support/build_fixture.h"
#include "support/sanitizers.h"
#include "term/term.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;
using testing::ZipEntry;

// Sanitized builds run the same cases with less volume: they look for memory and thread
// faults, which a quarter of a gigabyte shows as well as a whole one, at several times the
// cost per byte. AddressSanitizer also holds freed memory back in a quarantine of 256 MB, so
// resident memory says nothing about leaks there (LeakSanitizer checks those instead).
constexpr bool kSanitized = TAMSEL_TEST_ASAN || TAMSEL_TEST_TSAN;
constexpr bool kAsan = TAMSEL_TEST_ASAN;

const char* kLaunchFile = ": > \"Demo (recomp).sh\"\n";

int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

int64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

// The processes whose working folder is dir or below it: every process a setup starts
// inherits the build folder, wherever it moves in the process tree.
std::vector<std::string> processesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return out;
  while (dirent* e = ::readdir(proc.get())) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::error_code ec;
    std::string cwd = std::filesystem::read_symlink(std::string("/proc/") + e->d_name + "/cwd", ec).string();
    if (!ec && (cwd == dir || cwd.rfind(dir + "/", 0) == 0)) out.push_back(e->d_name);
  }
  return out;
}

class Faults : public testing::BuildFixture {};

// A setup that prints a gigabyte: the transcript keeps its newest 5000 lines, memory does not
// grow with the output, the build log gets all of it, and the window goes on updating and
// drawing the newest lines while it streams.
TEST_F(Faults, FloodOfOutputKeepsTheTranscriptBoundedAndTheWindowTicking) {
  const int64_t total = kSanitized ? (256LL << 20) : (1LL << 30);
  constexpr int kBlocks = 100;
  const std::string line(99, 'x');  // 100 bytes with its line feed
  const int64_t perBlock = total / kBlocks / 100;
  serveProject(fmt::format("i=0\n"
                           "while [ $i -lt {0} ]; do\n"
                           "  i=$((i+1))\n"
                           "  echo \"[$i/{0}] Streaming\"\n"
                           "  yes '{1}' | head -n {2}\n"
                           "done\n{3}",
                           kBlocks, line, perBlock, kLaunchFile));
  app().build();
  {
    std::lock_guard lock(app().mu);
    app().details = true;  // the transcript is drawn on every frame
  }

  size_t mostLines = 0;
  int64_t baseline = -1, peak = 0;
  int ticksWhileStreaming = 0, stepsSeen = 0;
  int64_t lastStep = -1;
  bool done = fx.stepUntil([&] {
    int64_t step;
    {
      std::lock_guard lock(app().mu);
      mostLines = std::max(mostLines, app().lines.size());
      step = app().step;
    }
    // Memory is measured from the point where the transcript is full and every buffer of the
    // pipeline has been made; from there on it must stay flat.
    if (baseline < 0 && step >= 5) baseline = residentBytes();
    if (baseline >= 0 && step < kBlocks) {
      peak = std::max(peak, residentBytes());
      ++ticksWhileStreaming;
      if (step != lastStep) ++stepsSeen, lastStep = step;
    }
    return launcherLog().find("setup exit ") != std::string::npos;
  }, 900000);
  ASSERT_TRUE(done) << transcript();
  fx.step();

  std::printf("streamed %lld MB: %d ticks and %d progress steps seen while streaming, resident memory %+lld MB\n",
              static_cast<long long>(total >> 20), ticksWhileStreaming, stepsSeen,
              static_cast<long long>((peak - baseline) >> 20));
  EXPECT_EQ(app().scr, scDone) << reason();
  EXPECT_LE(mostLines, 5000u);
  {
    std::lock_guard lock(app().mu);
    EXPECT_EQ(app().lines.size(), 5000u);
    EXPECT_EQ(app().lines[app().lines.size() - 2], line);
    EXPECT_EQ(app().step, kBlocks);
  }
  EXPECT_GE(fileSize(app().logPath), total * 95 / 100);  // the log has it all
  // The window kept going while the output streamed: many ticks, each drawing the newest
  // lines, and the progress moved under its eyes.
  EXPECT_GE(ticksWhileStreaming, 50);
  EXPECT_GE(stepsSeen, 10);
  if (!kAsan) {
    EXPECT_LT(peak - baseline, 64LL << 20) << "resident memory grew with the output";
  }
}

// A setup that never ends, busy writing output, cancelled from the work screen: the build ends
// as cancelled and no process of the setup is left, whatever it started.
TEST_F(Faults, EndlessSetupIsCancelledFromTheWorkScreen) {
  serveProject(R"(setsid sh -c 'while :; do sleep 1; done' &
( while :; do echo "child"; sleep 0.01; done ) &
n=0
while :; do n=$((n+1)); echo "[1/2] Working forever $n"; done
)");
  app().build();
  ASSERT_TRUE(fx.stepUntil([&] {
    std::lock_guard lock(app().mu);
    return app().step == 1 && app().pid != 0;
  }, 60000)) << transcript();
  ASSERT_TRUE(fx.stepUntil([&] { return processesIn(app().repoDir()).size() >= 3; }, 30000));

  fx.click(784, 538);  // Cancel
  EXPECT_EQ(app().scr, scStart);
  EXPECT_EQ(app().msg, "Stopped. Build again to carry on: finished steps are kept.");
  // The kill runs on a worker while the window goes on ticking.
  EXPECT_TRUE(fx.stepUntil([&] { return processesIn(app().repoDir()).empty(); }, 30000));
  ASSERT_TRUE(waitBuilds(1, 120000));
  EXPECT_EQ(app().scr, scStart);
  EXPECT_NE(launcherLog().find("setup exit -2: "), std::string::npos) << launcherLog();
  EXPECT_TRUE(processesIn(app().repoDir()).empty());
}

// Closing the window while an endless setup runs ends the loop and the setup's whole tree.
TEST_F(Faults, ClosingTheWindowEndsAnEndlessSetup) {
  serveProject("setsid sh -c 'while :; do sleep 1; done' &\necho \"[1/1] Waiting\"\nwhile :; do sleep 1; done\n");
  app().build();
  ASSERT_TRUE(fx.stepUntil([&] {
    std::lock_guard lock(app().mu);
    return app().step == 1 && app().pid != 0;
  }, 60000)) << transcript();
  ASSERT_TRUE(fx.stepUntil([&] { return processesIn(app().repoDir()).size() >= 2; }, 30000));

  fx.engine().requestClose();
  EXPECT_TRUE(fx.step());  // the loop ends at once; the kill runs on a worker
  EXPECT_TRUE(app().settle(std::chrono::seconds(15)));  // what the program waits for before it ends
  EXPECT_TRUE(processesIn(app().repoDir()).empty());
}

// A server that stops sending in the middle of the archive: the build gives up after the
// stall limit, on the failure screen, and no setup runs.
TEST_F(Faults, StalledServerFailsTheBuild) {
  std::string blob(256 * 1024, '\0');
  std::mt19937 gen(3);
  for (auto& c : blob) c = static_cast<char>(gen());
  HttpResponse stall;
  stall.stallAt = 64 * 1024;
  serveProject("touch ran\n" + std::string(kLaunchFile), stall, {ZipEntry::file("blob.bin", blob)});
  app().stallSeconds = 1;

  app().build();
  ASSERT_TRUE(waitBuilds(1, 60000));
  EXPECT_EQ(app().scr, scFail);
  EXPECT_EQ(reason(), "Could not download Mossgrove/demo. Check the internet connection and try again.");
  EXPECT_NE(transcript().find("downloading Mossgrove/demo: no data arrived for 1 second"), std::string::npos)
      << transcript();
  EXPECT_NE(launcherLog().find("setup exit -1: "), std::string::npos) << launcherLog();
  EXPECT_FALSE(fileExists(app().repoDir() + "/ran"));
}

// A small file system of its own, mounted for the test and unmounted after it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

// The build root fills up while the sources unpack: the build fails with the file system's
// own error in the transcript and the log, and nothing is reported as built.
TEST_F(Faults, FullDiskDuringUnpacking) {
  fx.dir.mkdir("recomp");
  SmallDisk disk(app().st.Root);
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a 1 MB tmpfs here (" << disk.error()
                 << "); mounting needs root or CAP_SYS_ADMIN, which this run does not have";
  std::string blob(3 * 1024 * 1024, '\0');  // does not compress, so it cannot fit in 1 MB
  std::mt19937 gen(5);
  for (auto& c : blob) c = static_cast<char>(gen());
  serveProject("touch ran\n" + std::string(kLaunchFile), {}, {ZipEntry::file("blob.bin", blob)});

  app().build();
  ASSERT_TRUE(waitBuilds(1, 120000));
  EXPECT_EQ(app().scr, scFail);
  EXPECT_EQ(reason(), "Could not download Mossgrove/demo. Check the internet connection and try again.");
  EXPECT_NE(transcript().find(std::strerror(ENOSPC)), std::string::npos) << transcript();
  EXPECT_NE(launcherLog().find("setup exit -1: "), std::string::npos) << launcherLog();
  EXPECT_FALSE(fileExists(app().repoDir() + "/ran"));
  EXPECT_TRUE(app().st.Built.empty());
}

// State files that cannot be read or written: start-up still works with the defaults, and a
// save that cannot happen fails quietly, leaving nothing half-written behind.
TEST_F(Faults, BrokenStateFiles) {
  struct Case {
    const char* name;
    std::function<void(testing::TempDir&)> plant;  // in the fixture's folder
    bool saves;                                     // whether a save can succeed
  };
  const std::string state = "config/tamsel/demo.json";
  const Case cases[] = {
      {"not JSON", [&](testing::TempDir& d) { d.write(state, "\x01\xff{ root: nope"); }, true},
      {"half JSON", [&](testing::TempDir& d) { d.write(state, R"({"root": "/elsewhere", )"); }, true},
      {"wrong types", [&](testing::TempDir& d) { d.write(state, R"({"root": 5, "built": ["x"], "picked": "a"})"); },
       true},
      {"a folder", [&](testing::TempDir& d) { d.mkdir(state + "/inside"); }, false},
      {"below a file", [&](testing::TempDir& d) { d.write("config/tamsel", "a file where the folder goes"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(fx.dir / "config");
    fx.dir.mkdir("config");
    c.plant(fx.dir);

    auto made = newApp(false);
    ASSERT_TRUE(made.ok()) << made.error().message();
    App& a = **made;
    EXPECT_EQ(a.st.Root, fx.dir / "home/recomp");
    EXPECT_TRUE(a.st.Game.empty());
    EXPECT_TRUE(a.st.Built.empty());
    EXPECT_TRUE(a.st.Picked.empty());
    EXPECT_EQ(a.scr, scStart);

    a.st.Built = "abc";
    EXPECT_EQ(a.save().ok(), c.saves);
    EXPECT_TRUE(a.msg.empty());
    auto back = readFile(fx.dir / state);
    EXPECT_EQ(back.ok() && back->find("\"built\": \"abc\"") != std::string::npos, c.saves);
    // No temporary file of the failed save stays beside the state file.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(fx.dir / "config/tamsel", ec))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace tamsel
