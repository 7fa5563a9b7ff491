// Desktop shortcuts on Linux: desktop entries written byte for byte into a temporary home and
// the desktop folder a stand-in xdg-user-dir names, and the slug that names them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "desktop/launchers.h"
#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;
using testing::slurp;
using testing::TempDir;

TEST(Slug, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Game (recomp)", "my-game-recomp"},
      {"ABC123", "abc123"},
      {"--a  b--", "a-b"},
      {"Über Spiel", "ber-spiel"},   // accented letters are not a-z
      {"ÄÖÜ (日本)", ""},             // nothing left at all
      {"ÀB", "b"},                    // lower-cased first: "àb"
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(slug(in), want) << in;
}

class Shortcuts : public ::testing::Test {
 protected:
  Shortcuts() {
    // Only the stand-in tools are on PATH, so the real xdg-user-dir is never asked.
    f.env.set("PATH", bin.path());
    f.app().launchers = {odd() + "/Demo Quest (recomp).sh", f.dir / "plain/Other.command"};
  }
  // A folder name holding everything a desktop entry must escape.
  std::string odd() const { return f.dir / "odd \"q\" $HOME `x` 100% \\ back"; }
  std::string apps() const { return f.dir / "home/.local/share/applications"; }
  std::string desk() const { return f.dir / "home/Desk top"; }
  // A stand-in xdg-user-dir that prints text for DESKTOP (and fails for anything else).
  void userDir(const std::string& text) const {
    bin.write("xdg-user-dir", "#!/bin/sh\n[ \"$1\" = DESKTOP ] || exit 2\nprintf '%s' '" + text + "'\n", 0755);
  }
  // The entry expected for the odd launcher; the temporary folder's path holds no character
  // that needs escaping, so it appears as it is.
  std::string oddEntry() const {
    std::string t = f.dir.path();
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Demo Quest (recomp)\n"
           "Exec=\"" + t + "/odd \\\\\"q\\\\\" \\\\$HOME \\\\`x\\\\` 100%% \\\\\\\\ back/Demo Quest (recomp).sh\"\n" +
           "Path=" + t + "/odd \"q\" $HOME `x` 100% \\\\ back\n" +
           "Terminal=false\n";
  }
  std::string plainEntry() const {
    std::string t = f.dir.path();
    return "[Desktop Entry]\nType=Application\nName=Other\nExec=\"" + t + "/plain/Other.command\"\nPath=" + t +
           "/plain\nTerminal=false\n";
  }
  // Presses the button and waits for its outcome: the shortcuts are made on a worker, and
  // the status line says so at a later tick.
  void make() {
    f.app().msg.clear();
    f.app().desktop();
    ASSERT_TRUE(f.stepUntil([&] { return !f.app().msg.empty(); }));
  }
  static unsigned mode(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  void expectEntries(const std::string& folder) const {
    SCOPED_TRACE(folder);
    EXPECT_EQ(slurp(folder + "/demo-demo-quest-recomp.desktop"), oddEntry());
    EXPECT_EQ(slurp(folder + "/demo-other.desktop"), plainEntry());
    EXPECT_EQ(mode(folder + "/demo-demo-quest-recomp.desktop"), 0755u);
    EXPECT_EQ(mode(folder + "/demo-other.desktop"), 0755u);
  }

  AppFixture f;
  TempDir bin;
};

const char* const kMade = "The shortcuts are in your applications menu and on the desktop.";

TEST_F(Shortcuts, EntriesGoToTheMenuAndTheDesktopEscapedByteForByte) {
  f.dir.mkdir("home/Desk top");
  userDir("  " + desk() + " \n");
  make();
  EXPECT_EQ(f.app().msg, kMade);
  expectEntries(apps());
  expectEntries(desk());
}

// The PATH this program started with; the fixtures narrow it to the stand-ins.
const std::string kOuterPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";

TEST_F(Shortcuts, TheEscapedEntryPassesTheValidator) {
  std::string withPath = "PATH='" + kOuterPath + "' ";
  if (std::system((withPath + "command -v desktop-file-validate >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed";
  make();
  std::string file = apps() + "/demo-demo-quest-recomp.desktop";
  ASSERT_TRUE(std::ifstream(file).good());
  // The temporary folder's path holds no single quote, so it can stand in single quotes.
  EXPECT_EQ(std::system((withPath + "desktop-file-validate '" + file + "'").c_str()), 0);
}

TEST_F(Shortcuts, PressingAgainReplacesWhatIsThereAndMakesItExecutable) {
  f.dir.write("home/.local/share/applications/demo-other.desktop", "old and longer than the new content\n" +
                                                                       std::string(400, 'x'), 0600);
  make();
  make();
  EXPECT_EQ(f.app().msg, kMade);
  expectEntries(apps());
}

TEST_F(Shortcuts, WithoutADesktopFolderOnlyTheMenuGetsThem) {
  for (const char* how : {"missing folder", "no xdg-user-dir", "xdg-user-dir fails"}) {
    SCOPED_TRACE(how);
    std::string h = how;
    ::unlink((bin / "xdg-user-dir").c_str());
    if (h == "missing folder") userDir(desk());  // printed but not there
    if (h == "xdg-user-dir fails") bin.write("xdg-user-dir", "#!/bin/sh\nprintf '" + f.dir.path() + "'\nexit 1\n", 0755);
    make();
    EXPECT_EQ(f.app().msg, kMade);
    expectEntries(apps());
    EXPECT_FALSE(std::ifstream(desk() + "/demo-other.desktop").good());
    EXPECT_FALSE(std::ifstream(f.dir / "demo-other.desktop").good());
  }
}

TEST_F(Shortcuts, AnUnwritableMenuFolderStopsEverything) {
  // A file where the folder should be: no folder can be made and no entry written there,
  // even for root (the tests may run as root, where permissions do not stop a write).
  f.dir.write("home/.local/share/applications", "in the way");
  f.dir.mkdir("home/Desk top");
  userDir(desk());
  make();
  EXPECT_EQ(f.app().msg, "Could not make the shortcuts: open " + apps() + "/demo-demo-quest-recomp.desktop: Not a directory");
  EXPECT_FALSE(std::ifstream(desk() + "/demo-demo-quest-recomp.desktop").good());
}

TEST_F(Shortcuts, LaunchersWithTheSameSlugShareOneEntryAndTheLaterWins) {
  f.app().launchers = {f.dir / "a/Demo Quest (recomp).sh", f.dir / "b/demo quest RECOMP.command"};
  make();
  std::string entry = slurp(apps() + "/demo-demo-quest-recomp.desktop");
  EXPECT_NE(entry.find("Name=demo quest RECOMP\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace tamsel
