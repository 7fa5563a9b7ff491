// Game-file matching over real temporary folders: hasFile, isGame and filesText.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "detect/game.h"
#include "manifest/manifest.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::TempDir;

// One folder with a file at the top, a file in a subfolder, a folder whose name looks like a
// game file, links to a folder and to a file, and a name with non-ASCII capitals.
class GameFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("GAME.EXE", "x");
    dir.write("sub/inner.bin", "x");
    dir.mkdir("saves.dat");
    dir.write("\xc3\x84RGER.DAT", "x");  // ÄRGER.DAT
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "dirlink.lnk").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "GAME.EXE").c_str(), (dir / "filelink.bin").c_str()), 0);
  }
  TempDir dir;
};

TEST_F(GameFolder, HasFile) {
  struct {
    std::string entry;
    bool want;
  } cases[] = {
      {"GAME.EXE", true},
      {"game.exe", false},           // plain paths are looked up as written
      {"sub", false},                // a folder is not a file
      {"saves.dat", false},
      {"sub/inner.bin", true},
      {"sub\\inner.bin", true},      // either separator
      {"sub//./inner.bin", true},
      {"sub/../GAME.EXE", true},
      {"sub/missing.bin", false},
      {"filelink.bin", true},        // plain paths follow links
      {"dirlink.lnk", false},
      {"*.exe", true},               // patterns ignore case both ways
      {"game.EX?", true},
      {"G[A-C]ME.*", true},
      {"[^g]*.exe", false},
      {"*.bin", true},               // the link to a file
      {"dirlink.*", true},           // a link is not followed for the folder test
      {"saves.*", false},            // a folder whose name matches does not count
      {"inner.*", false},            // patterns never look into subfolders
      {"sub/*.bin", false},
      {"sub\\*.bin", false},
      {"*/inner.bin", false},
      {"\xc3\xa4rger.dat", false},   // plain: the file is written in capitals
      {"\xc3\xa4r*", true},          // är* finds ÄRGER.DAT
      {"[\xc3\xa0-\xc3\xa5]RGER.DAT", true},  // [à-å] holds ä, the lower case of Ä
      {"[\xc3\x80-\xc3\x85]rger.dat", true},  // [À-Å] is folded to [à-å]
      {"[^\xc3\x84]rger.dat", false},
      {"", false},                   // the folder itself, which is not a file
      {"|", false},
      {"||", false},
      {"missing.txt|sub/inner.bin", true},
      {"[|GAME.EXE", true},          // a malformed alternative beside a good one
      {"*.exe|[", true},
      {"[]|[a", false},
      {"[", false},
      {"nothing|*.none|", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasFile(dir.path(), c.entry), c.want) << c.entry;
}

TEST_F(GameFolder, MissingFolderMatchesNothing) {
  for (const char* entry : {"*", "GAME.EXE", "*.exe|GAME.EXE"}) {
    EXPECT_FALSE(hasFile(dir / "missing", entry)) << entry;
    EXPECT_FALSE(hasFile("", entry)) << entry;
  }
}

TEST_F(GameFolder, IsGame) {
  struct {
    std::vector<std::string> files;
    std::string folder;
    bool want;
  } cases[] = {
      {{}, "", false},
      {{"GAME.EXE"}, "", false},
      {{}, dir / "does/not/exist", true},  // no required files: any non-empty path
      {{}, "relative", true},
      {{"GAME.EXE"}, dir.path(), true},
      {{"GAME.EXE", "*.dat", "sub/inner.bin"}, dir.path(), true},
      {{"GAME.EXE", "*.zip"}, dir.path(), false},
      {{"*.zip", "GAME.EXE"}, dir.path(), false},
      {{"*.zip|*.exe", "missing|sub\\inner.bin"}, dir.path(), true},
      {{""}, dir.path(), false},
      {{"GAME.EXE"}, dir / "sub", false},
  };
  for (const auto& c : cases) {
    manifest m;
    m.Game.Files = c.files;
    EXPECT_EQ(m.isGame(c.folder), c.want) << "folder " << c.folder << ", " << c.files.size() << " entries";
  }
}

TEST_F(GameFolder, NoticesFilesAppearingAndVanishing) {
  // Nothing may be cached: the start screen asks again on every frame.
  manifest m;
  m.Game.Files = {"*.pak", "data/main.bin"};
  EXPECT_FALSE(m.isGame(dir.path()));
  dir.write("Game.PAK", "x");
  EXPECT_FALSE(m.isGame(dir.path()));
  dir.write("data/main.bin", "x");
  EXPECT_TRUE(m.isGame(dir.path()));
  ASSERT_EQ(::unlink((dir / "Game.PAK").c_str()), 0);
  EXPECT_FALSE(m.isGame(dir.path()));
}

TEST(UnreadableFolder, PatternsFailWhilePlainPathsAreStillLookedUp) {
  TempDir dir;
  dir.write("locked/data.pak", "x");
  dir.write("listless/data.pak", "x");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "listless").c_str(), 0311), 0);  // may be entered, not listed
  testing::PermissionsApply asAnyUser;
  ASSERT_TRUE(asAnyUser.active()) << "cannot run without root's permission override here";

  EXPECT_FALSE(hasFile(dir / "locked", "*.pak"));
  EXPECT_FALSE(hasFile(dir / "locked", "data.pak"));
  EXPECT_FALSE(hasFile(dir / "listless", "*.pak"));
  EXPECT_FALSE(hasFile(dir / "listless", "data.*|*.pak"));
  EXPECT_TRUE(hasFile(dir / "listless", "data.*|data.pak"));
  EXPECT_TRUE(hasFile(dir / "listless", "data.pak"));
}

TEST(FilesText, JoinsEntriesAndAlternatives) {
  struct {
    std::vector<std::string> files;
    std::string want;
  } cases[] = {
      {{"GAME.EXE|game.exe|setup.exe", "data.pak"}, "GAME.EXE or setup.exe and data.pak"},
      {{"*.wad"}, "*.wad"},
      {{}, ""},
      {{"a.exe|a.exe.bak"}, "a.exe or a.exe.bak"},
      {{"a||b"}, "a or  or b"},                   // an empty alternative stays as an empty piece
      {{"a||b|"}, "a or  or b"},                  // ...once
      {{"a|A|b|B|a"}, "a or b"},
      {{"\xc3\x84.pak|\xc3\xa4.PAK"}, "\xc3\x84.pak"},  // Ä.pak and ä.PAK differ only in case
      {{"x", "X"}, "x and X"},                    // each entry is compared afresh
      {{"", ""}, " and "},
      {{"|"}, ""},
  };
  for (const auto& c : cases) {
    manifest m;
    m.Game.Files = c.files;
    EXPECT_EQ(m.filesText(), c.want);
  }
}

}  // namespace
}  // namespace tamsel
