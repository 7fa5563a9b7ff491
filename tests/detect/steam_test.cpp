// The search for an installed game: libraryfolders.vdf reading, the Steam folders in search
// order under a fake home folder, and the registry-before-Steam order of findGame (with a
// registry reader of the test's own, since this system has no registry).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "detect/game.h"
#include "manifest/manifest.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::EnvGuard;
using testing::TempDir;
using strings = std::vector<std::string>;

constexpr const char* kSteamPath = "HKCU\\Software\\Valve\\Steam\\SteamPath";
constexpr const char* kInstallPath = "HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath";

TEST(VdfLibraries, ReadsThePathKeys) {
  struct {
    std::string text;
    strings want;
  } cases[] = {
      {R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"apps"		{ "228980"		"1234" }
	}
	"1"
	{
		"path"		"D:\\Games\\SteamLibrary"
	}
	"2"
	{
		"path"
			"/mnt/games/steam"
	}
})",
       {"C:\\Program Files (x86)\\Steam", "D:\\Games\\SteamLibrary", "/mnt/games/steam"}},
      {R"("path" "E:\\\Odd")", {"E:\\\\Odd"}},  // three backslashes: one pair, one left
      {R"("Path" "C:\\Steam" "PATH" "D:\\Steam")", {}},
      {R"("path" "say"hi")", {"say"}},  // a value stops at its first quote
      {R"("path" "" "path" "F:\\Lib")", {"F:\\Lib"}},
      {R"("path""G:\\Lib" "mypath" "H:\\Lib" "path" "I:\\Lib")", {"I:\\Lib"}},
      {"", {}},
      {"\"path\" \"unterminated", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vdfLibraries(c.text), c.want) << c.text;
}

// A fake home folder with no Steam in it and no XDG_DATA_HOME, so nothing of the real user's
// is ever looked at.
class SteamHome : public ::testing::Test {
 protected:
  SteamHome() : env({{"HOME", home.path()}, {"XDG_DATA_HOME", std::nullopt}}) {}

  // A Steam folder whose libraryfolders.vdf lists the given libraries.
  void steam(const std::string& folder, const strings& libs) {
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < libs.size(); ++i)
      vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libs[i] + "\"\n\t}\n";
    home.write(folder + "/steamapps/libraryfolders.vdf", vdf + "}\n");
  }

  TempDir home;
  TempDir other;
  EnvGuard env;
};

valueReader noRegistry() {
  return [](const std::string&) { return std::string(); };
}

TEST_F(SteamHome, TriesTheLinuxFoldersInOrder) {
  const strings folders = {
      ".local/share/Steam",
      ".steam/steam",
      ".steam/root",
      ".steam/debian-installation",
      ".var/app/com.valvesoftware.Steam/.local/share/Steam",
      ".var/app/com.valvesoftware.Steam/.steam/steam",
      "snap/steam/common/.local/share/Steam",
  };
  // Made in reverse so that no listing order of the file system can pass for the right one.
  for (size_t i = folders.size(); i-- > 0;) steam(folders[i], {"/lib/" + std::to_string(i)});
  strings want;
  for (size_t i = 0; i < folders.size(); ++i) {
    want.push_back(home / folders[i]);
    want.push_back("/lib/" + std::to_string(i));
  }
  EXPECT_EQ(steamLibraries(noRegistry()), want);
  EXPECT_EQ(steamLibraries(), want);  // the real registry reader has nothing here
}

TEST_F(SteamHome, SkipsMissingFoldersAndKeepsEveryListedLibrary) {
  home.mkdir(".steam/root");  // no library file: only the folder itself
  steam(".var/app/com.valvesoftware.Steam/.steam/steam", {"/gone", "/gone", "/lib"});
  home.write(".steam/steam", "a file, not a folder");
  EXPECT_EQ(steamLibraries(noRegistry()),
            (strings{home / ".steam/root", home / ".var/app/com.valvesoftware.Steam/.steam/steam", "/gone",
                     "/gone", "/lib"}));
}

TEST_F(SteamHome, DataHomeReplacesTheDefaultDataFolder) {
  steam(".local/share/Steam", {"/default"});
  other.write("Steam/steamapps/libraryfolders.vdf", R"("path" "/xdg")");
  env.set("XDG_DATA_HOME", other.path());
  EXPECT_EQ(steamLibraries(noRegistry()), (strings{other / "Steam", "/xdg"}));
  env.set("XDG_DATA_HOME", "relative/data");  // invalid, so ignored
  EXPECT_EQ(steamLibraries(noRegistry()), (strings{home / ".local/share/Steam", "/default"}));
}

TEST_F(SteamHome, WithoutAHomeOnlyDataHomeIsTried) {
  steam(".steam/steam", {"/never"});
  other.mkdir("Steam");
  env.set({{"HOME", std::nullopt}, {"XDG_DATA_HOME", other.path()}});
  EXPECT_EQ(steamLibraries(noRegistry()), strings{other / "Steam"});
}

TEST_F(SteamHome, RegistryCandidatesComeFirst) {
  steam(".steam/steam", {"/linux"});
  other.write("Steam/steamapps/libraryfolders.vdf", R"("path" "D:\\Lib")");
  strings asked;
  auto reg = [&](const std::string& p) {
    asked.push_back(p);
    return other / "Steam";  // both values name the same folder: it is listed twice
  };
  EXPECT_EQ(steamLibraries(reg),
            (strings{other / "Steam", "D:\\Lib", other / "Steam", "D:\\Lib", home / ".steam/steam", "/linux"}));
  EXPECT_EQ(asked, (strings{kSteamPath, kInstallPath}));
}

// A manifest looked for through one registry value and in Steam, and the folders it may be in.
class FindGame : public SteamHome {
 protected:
  void SetUp() override {
    m.Game.Files = {"game.exe"};
    m.Game.Registry = {"HKLM\\SOFTWARE\\Vendor\\Game\\InstallPath", "HKCU\\Software\\Vendor\\Game\\Path"};
    m.Game.Steam = "The Game";
    steam(".local/share/Steam", {other / "lib"});
    steamGame = other / "lib/steamapps/common/The Game";
  }

  valueReader reader(std::map<std::string, std::string> values) {
    return [this, values](const std::string& p) {
      asked.push_back(p);
      auto it = values.find(p);
      return it == values.end() ? std::string() : it->second;
    };
  }

  manifest m;
  std::string steamGame;
  strings asked;
};

TEST_F(FindGame, RegistryHitWinsOverSteam) {
  other.write("lib/steamapps/common/The Game/game.exe", "x");
  other.write("reg/game.exe", "x");
  auto found = findGame(m, reader({{m.Game.Registry[1], other / "reg\\\\"}}));
  EXPECT_EQ(found, std::make_pair(other / "reg", std::string("Found on this computer")));
  EXPECT_EQ(asked, m.Game.Registry);  // the first hit ends the search: Steam is never read
}

TEST_F(FindGame, FirstAcceptedRegistryValueWins) {
  other.write("one/game.exe", "x");
  other.write("two/game.exe", "x");
  auto found = findGame(m, reader({{m.Game.Registry[0], other / "one"}, {m.Game.Registry[1], other / "two"}}));
  EXPECT_EQ(found.first, other / "one");
  EXPECT_EQ(asked, strings{m.Game.Registry[0]});
}

TEST_F(FindGame, FallsBackToTheSteamLibraries) {
  other.write("lib/steamapps/common/The Game/game.exe", "x");
  other.mkdir("reg");  // a registry value naming a folder without the game
  auto found = findGame(m, reader({{m.Game.Registry[0], other / "reg"}}));
  EXPECT_EQ(found, std::make_pair(steamGame, std::string("Found in your Steam library")));
  EXPECT_EQ(asked, (strings{m.Game.Registry[0], m.Game.Registry[1], kSteamPath, kInstallPath}));
  EXPECT_EQ(m.findGame(), found);  // the same through the real (empty) registry
}

TEST_F(FindGame, NothingFound) {
  other.mkdir("lib/steamapps/common/The Game");
  EXPECT_EQ(findGame(m, reader({})), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(m.findGame(), std::make_pair(std::string(), std::string()));
}

TEST_F(FindGame, WithoutSteamNameOnlyTheRegistryIsRead) {
  other.write("lib/steamapps/common/The Game/game.exe", "x");
  m.Game.Steam.clear();
  EXPECT_EQ(findGame(m, reader({})).first, "");
  EXPECT_EQ(asked, m.Game.Registry);

  asked.clear();
  m.Game.Registry.clear();
  EXPECT_EQ(findGame(m, reader({})).first, "");
  EXPECT_TRUE(asked.empty());
}

TEST_F(FindGame, TrailingBackslashesAreDropped) {
  m.Game.Files.clear();  // any non-empty folder is accepted
  m.Game.Steam.clear();
  EXPECT_EQ(findGame(m, reader({{m.Game.Registry[0], "C:\\"}})).first, "C:");
  EXPECT_EQ(findGame(m, reader({{m.Game.Registry[0], "D:\\Games/X/\\\\"}})).first, "D:\\Games/X/");
  // Only backslashes: nothing is left, and an empty folder is never the game.
  EXPECT_EQ(findGame(m, reader({{m.Game.Registry[0], "\\\\"}})).first, "");
}

}  // namespace
}  // namespace tamsel
