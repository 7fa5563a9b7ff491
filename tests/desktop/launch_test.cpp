// Launch files: the play pattern over real folders, starting a launcher, and handing a path
// to the system's opener (a stand-in xdg-open first on PATH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/launchers.h"
#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;
using testing::slurp;
using testing::TempDir;

// Waits until the file holds `lines` complete lines; false when that takes too long.
bool waitForLines(const std::string& path, size_t lines) {
  for (int i = 0; i < 2000; ++i) {
    std::string s = slurp(path);
    if (!s.empty() && s.back() == '\n' && size_t(std::count(s.begin(), s.end(), '\n')) >= lines) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Tree {
  std::vector<std::string> files, dirs;
  std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
};

struct PatternCase {
  const char* what;
  std::string play;
  Tree tree;                      // below the build folder
  std::vector<std::string> want;  // relative to the build folder
};

class FindLaunchers : public ::testing::Test {
 protected:
  FindLaunchers() {
    f.app().st.Root = root();
    build = f.app().repoDir();
  }
  std::string root() const { return f.dir / "root"; }
  void make(const Tree& t) const {
    for (const auto& d : t.dirs) f.dir.mkdir("root/demo/" + d);
    for (const auto& p : t.files) f.dir.write("root/demo/" + p, "echo\n");
    for (const auto& [name, to] : t.links) {
      f.dir.mkdir("root/demo");
      ASSERT_EQ(::symlink(to.c_str(), (build + "/" + name).c_str()), 0) << name;
    }
  }
  std::vector<std::string> under(const std::vector<std::string>& rel) const {
    std::vector<std::string> out;
    for (const auto& r : rel) out.push_back(build + "/" + r);
    return out;
  }

  AppFixture f;
  std::string build;
};

TEST_F(FindLaunchers, PatternTable) {
  const std::vector<PatternCase> cases = {
      {"extensions in any case; no dot means no extension", "*",
       {{"a.SH", "b.Command", "c.sh.txt", "run", "sh", "d.bat", "e.Sh"}, {}, {}},
       {"a.SH", "b.Command", "e.Sh"}},
      {"a folder that matches is a launcher too", "* (recomp).*",
       {{"Game (recomp).sh", "Game (recomp).txt", "notes.sh"}, {"tools (recomp).sh"}, {}},
       {"Game (recomp).sh", "tools (recomp).sh"}},
      {"byte order: upper case first", "*.sh", {{"b.sh", "B.sh", "a.sh", "_.sh"}, {}, {}},
       {"B.sh", "_.sh", "a.sh", "b.sh"}},
      {"names are compared with their case", "Game*.sh", {{"Game1.sh", "game2.sh", "GAME3.sh"}, {}, {}},
       {"Game1.sh"}},
      {"? and classes", "run?.[sS][hH]", {{"run1.sh", "run2.SH", "run10.sh", "run3.sx"}, {}, {}},
       {"run1.sh", "run2.SH"}},
      {"an empty pattern names the build folder itself", "", {{"a.sh"}, {}, {}}, {}},
      {"a plain path names itself", "bin/run.sh", {{"bin/run.sh", "bin/other.sh"}, {}, {}}, {"bin/run.sh"}},
      {"a plain path that is not there", "gone.sh", {{"here.sh"}, {}, {}}, {}},
      {"a dangling link counts, plainly named or matched", "*.sh", {{}, {}, {{"link.sh", "nowhere"}}},
       {"link.sh"}},
      {"a plain name of a dangling link", "link.sh", {{}, {}, {{"link.sh", "nowhere"}}}, {"link.sh"}},
      {"the folder part is expanded first", "*/bin/*.sh",
       {{"x/bin/a.sh", "y/bin/b.sh", "y/lib/c.sh", "z.sh", "w/bin"}, {}, {}},
       {"x/bin/a.sh", "y/bin/b.sh"}},
      {"sorted by whole path, not in the order the folders were walked", "*/run.sh",
       {{"a/run.sh", "a-b/run.sh"}, {}, {}},
       {"a-b/run.sh", "a/run.sh"}},
      {"a malformed last element matches nothing", "[*.sh", {{"[a.sh", "a.sh"}, {}, {}}, {}},
      {"a malformed folder part matches nothing", "x[/*.sh", {{"x[/a.sh"}, {}, {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root());
    make(c.tree);
    f.app().m.Play = c.play;
    f.app().launchers = {"stale"};
    f.app().findLaunchers();
    EXPECT_EQ(f.app().launchers, under(c.want));
  }
}

TEST_F(FindLaunchers, MissingBuildFolderGivesNothing) {
  f.app().m.Play = "*.sh";
  f.app().findLaunchers();
  EXPECT_TRUE(f.app().launchers.empty());
}

TEST_F(FindLaunchers, PatternCharactersInTheRootArePatternCharacters) {
  // The root "r[1]" as a pattern names the folder "r1", not itself.
  f.dir.write("r[1]/demo/a (recomp).sh", "");
  f.dir.write("r1/demo/b (recomp).sh", "");
  f.app().st.Root = f.dir / "r[1]";
  f.app().findLaunchers();
  EXPECT_EQ(f.app().launchers, std::vector<std::string>{f.dir / "r1/demo/b (recomp).sh"});
}

TEST_F(FindLaunchers, ASecondCallForgetsDeletedLaunchers) {
  make({{"A (recomp).sh", "B (recomp).sh"}, {}, {}});
  f.app().findLaunchers();
  ASSERT_EQ(f.app().launchers, under({"A (recomp).sh", "B (recomp).sh"}));
  ASSERT_EQ(::unlink((build + "/A (recomp).sh").c_str()), 0);
  f.app().findLaunchers();
  EXPECT_EQ(f.app().launchers, under({"B (recomp).sh"}));
}

TEST(Play, StartsALauncherWithSpacesInItsFolderEachTimeItIsPressed) {
  AppFixture f;
  // The launcher records where it runs and how it was named, one line per start.
  f.dir.write("games/My Demo/Demo Quest (recomp).sh", "printf '%s|%s\\n' \"$(pwd)\" \"$0\" >> played.txt\n");
  std::string folder = f.dir / "games/My Demo";
  std::string launcher = folder + "/Demo Quest (recomp).sh";
  f.app().msg = "earlier message";
  f.app().play(launcher);
  f.app().play(launcher);
  ASSERT_TRUE(waitForLines(folder + "/played.txt", 2));
  std::string line = folder + "|" + launcher + "\n";
  EXPECT_EQ(slurp(folder + "/played.txt"), line + line);
  EXPECT_EQ(f.app().msg, "earlier message");
}

TEST(Play, ALauncherThatCannotStartSaysSo) {
  // /bin/sh cannot be taken away, so the start is made to fail another way: the launcher's
  // folder (the child's working folder) is gone, as when the build folder was deleted after
  // the list was made.
  AppFixture f;
  f.app().play(f.dir / "gone/Demo Quest (recomp).sh");
  EXPECT_EQ(f.app().msg.rfind("Could not start it: ", 0), 0u) << f.app().msg;
  EXPECT_GT(f.app().msg.size(), std::string("Could not start it: ").size());
}

// On Windows a launcher's name reaches cmd's start quoted, through one variable expansion; the
// quoting is plain text work, so it is checked here as well as in the Windows cross-check.
TEST(CmdStart, NamesAreQuotedWholeOrRefused) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Game (recomp).cmd", "\"Game (recomp).cmd\""},
      {"a&b|c<d>e.cmd", "\"a&b|c<d>e.cmd\""},
      {"x^y %PATH% !z! ;=,.bat", "\"x^y %PATH% !z! ;=,.bat\""},
      {"Ünïcödé 日本.cmd", "\"Ünïcödé 日本.cmd\""},
      {"say \"hi\".cmd", std::nullopt},  // would end the quoted stretch early
      {"two\nlines.cmd", std::nullopt},   // would end cmd's line
      {"tab\there.cmd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(desktop::cmdQuoted(name), want) << name;
  EXPECT_EQ(desktop::startArgs(), (std::vector<std::string>{"/c", "start", "", "%TAMSEL_LAUNCHER%"}));
}

TEST(Open, HandsTheTextToTheOpenerUnchanged) {
  TempDir bin;
  std::string log = bin / "args.txt";
  bin.write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + ".tmp'\n" +
                            "/bin/mv '" + log + ".tmp' '" + log + "'\n", 0755);
  testing::EnvGuard env({{"PATH", bin.path()}});
  open("/some folder/with 'quotes' & $signs");
  ASSERT_TRUE(waitForLines(log, 1));
  EXPECT_EQ(slurp(log), "/some folder/with 'quotes' & $signs\n");

  // Without an opener nothing happens and nothing is thrown.
  env.set("PATH", bin / "empty");
  open("https://example.invalid/");
}

}  // namespace
}  // namespace tamsel
