// The all-games executable (built with all = "true"): it opens on the list, and -all=false
// turns the list off. Seen through the screenshot tour, which runs without a display.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::Finished;
using testing::runProgram;
using testing::TempDir;

std::vector<std::string> pictures(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AllMode, OpensOnTheListUnlessTurnedOff) {
  TempDir dir;
  std::map<std::string, std::optional<std::string>> env{
      {"HOME", dir / "home"}, {"XDG_CONFIG_HOME", dir / "config"}, {"TMPDIR", dir.path()},
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

  // The list is never left by the tour: one picture, then the end.
  Finished list = runProgram({TAMSEL_ALL_EXE, "-shots", dir / "list"}, env);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(pictures(dir / "list"), std::vector<std::string>{"screen-0.png"});

  // Single-game mode walks through the project's screens (the test project has targets).
  Finished single = runProgram({TAMSEL_ALL_EXE, "-all=false", "-shots", dir / "single"}, env);
  ASSERT_EQ(single.status, 0) << single.err;
  std::vector<std::string> want;
  for (int i = 0; i < 7; ++i) want.push_back("screen-" + std::to_string(i) + ".png");
  EXPECT_EQ(pictures(dir / "single"), want);
}

}  // namespace
}  // namespace tamsel
