// A real C project built as ports build: the setup runs `cmake -G Ninja` and `cmake --build`,
// in the real window under Xvfb. The work screen's bar follows Ninja's status line step by
// step, whether Tamsel was started from a desktop menu (no TERM) or from a terminal; the
// build log has every step; the build ends on the done screen, whose Play button runs what
// was built. Each compile waits for the test, so the pictures see the build's middle.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "support/real_window.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the fixture's helpers, probes and button positions

const std::string kRepo = "Mossgrove/ninjademo";  // as in testdata/ninja/launcher.json
const std::string kCommit = E2E_NINJA_COMMIT;
const std::string kData = std::string(E2E_TESTDATA) + "/ninja";

// Ten parts, each a source and a header, and main.c: eleven compiles and a link, twelve steps
// of Ninja's. At twelve steps the bar moves 69 units a step, more than barAtStep's tolerance
// (the sweep's 60 units and the edge), so each picture tells its step from the next.
constexpr int kParts = 10;
constexpr int kSteps = kParts + 2;

std::string partName(int i) { return std::string(i < 10 ? "part0" : "part") + std::to_string(i); }

// The project's sources, CMakeLists.txt and its compiler launcher.
std::vector<ProjectFile> cProject() {
  std::vector<ProjectFile> files{{"tools/gate-cc.sh", slurp(kData + "/gate-cc.sh"), true}};
  std::string sources, includes, calls;
  for (int i = 1; i <= kParts; ++i) {
    std::string part = partName(i);
    files.push_back({"include/" + part + ".h", "#pragma once\nint " + part + "(void);\n"});
    files.push_back({"src/" + part + ".c", "#include \"" + part + ".h\"\n\nint " + part + "(void) { return " +
                                               std::to_string(i) + "; }\n"});
    sources += " src/" + part + ".c";
    includes += "#include \"" + part + ".h\"\n";
    calls += "  sum += " + part + "();\n";
  }
  // What was built shows that it runs: it writes the sum of its parts where the test looks.
  files.push_back({"src/main.c", "#include <stdio.h>\n#include <stdlib.h>\n" + includes + "\nint main(void) {\n  int sum = 0;\n" +
                                     calls + "  char path[4096];\n"
                                     "  snprintf(path, sizeof path, \"%s/played\", getenv(\"E2E_CONTROL\"));\n"
                                     "  FILE* f = fopen(path, \"w\");\n  if (!f) return 1;\n"
                                     "  fprintf(f, \"the demo ran: %d\\n\", sum);\n  return fclose(f) != 0;\n}\n"});
  files.push_back({"CMakeLists.txt", "cmake_minimum_required(VERSION 3.13)\nproject(ninjademo C)\nadd_executable(demo src/main.c" +
                                         sources + ")\ntarget_include_directories(demo PRIVATE include)\n"});
  return files;
}

class NinjaWindow : public WindowTest {
 protected:
  NinjaWindow()
      : WindowTest({TAMSEL_NINJA_EXE, "Ninja Trial", kRepo, kCommit, kData + "/setup.sh", E2E_ARTIFACTS, cProject()}) {}

  void SetUp() override {
    for (const char* tool : {"cmake", "ninja", "cc"})
      if (!onPath(tool))
        GTEST_SKIP() << tool << " is not on PATH: scripts/install-deps.sh installs cmake, ninja-build and g++";
    WindowTest::SetUp();
  }

  // The compile waiting for the test's word, once there is one.
  std::string waitingCompile() const {
    for (const auto& e : fs::directory_iterator(control)) {
      std::string name = e.path().filename();
      if (name.rfind("waiting-", 0) == 0 && !exists("go-" + name.substr(8))) return name.substr(8);
    }
    return "";
  }

  // Started with the given TERM (none: as from a desktop menu), a whole build, one compile
  // at a time; the bar after each compile shows the steps Ninja has finished.
  void buildFollowingNinja(const std::optional<std::string>& term) {
    chosenBefore();
    ASSERT_NO_FATAL_FAILURE(launch({{"TERM", term}, {"COLUMNS", "80"}, {"LINES", "24"}}));
    ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
    click(kPrimary);
    ASSERT_TRUE(screen("work screen", onWork));
    for (int step = 1; step < kSteps; ++step) {
      std::string compile;
      ASSERT_TRUE(until("compile " + std::to_string(step) + " to wait", [&] { return !(compile = waitingCompile()).empty(); }));
      if (step == 1) {
        ASSERT_TRUE(screen("the bar at its least while the first compile waits",
                           [](const Shot& s) { return barAtStep(s, 1, kSteps); }));
      }
      touch("go-" + compile);
      // The last compile leaves the link, which nothing holds: the build may end at once.
      if (step == kSteps - 1) break;
      ASSERT_TRUE(screen("step " + std::to_string(step) + " of " + std::to_string(kSteps) + " done",
                         [step](const Shot& s) { return barAtStep(s, step, kSteps); }));
    }
    ASSERT_TRUE(screen("done screen", onDone));
    EXPECT_EQ(slurp(control + "/terminal"), "xterm-256color|250|50\n");
    expectEveryStepInTheLog();

    click(kPlay);
    ASSERT_TRUE(until("what was built to run", [&] { return !slurp(control + "/played").empty(); }));
    EXPECT_EQ(slurp(control + "/played"), "the demo ran: " + std::to_string(kParts * (kParts + 1) / 2) + "\n");
    closeWindow();
    EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
  }

  // Ninja's status line, redrawn in place on the terminal, reaches the build log a redraw a
  // line: every step is there, in order.
  void expectEveryStepInTheLog() {
    std::string logPath;
    for (const auto& e : fs::directory_iterator(builds + "/logs"))
      if (e.path().extension() == ".log") logPath = e.path();  // beside it: the folder's lock
    std::string log = slurp(logPath);
    std::regex status(R"(\n\[(\d+)/(\d+)\] ([^\n]*))");
    std::vector<int> seen;
    for (std::sregex_iterator it(log.begin(), log.end(), status), end; it != end; ++it) {
      EXPECT_EQ((*it)[2], std::to_string(kSteps)) << (*it)[0];
      seen.push_back(std::stoi((*it)[1]));
    }
    for (int step = 1; step <= kSteps; ++step)
      EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end()) << "no [" << step << "/" << kSteps << "] in\n" << log;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << log;
    EXPECT_NE(log.find("\n[" + std::to_string(kSteps) + "/" + std::to_string(kSteps) + "] Linking C executable demo\n"),
              std::string::npos)
        << log;
  }
};

TEST_F(NinjaWindow, StartedFromADesktopMenuTheBarFollowsNinja) { buildFollowingNinja(std::nullopt); }

TEST_F(NinjaWindow, StartedFromATerminalTheBarFollowsNinja) { buildFollowingNinja("xterm-256color"); }

}  // namespace
}  // namespace tamsel
