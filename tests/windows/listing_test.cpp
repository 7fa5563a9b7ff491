// The folder walk behind the game-file patterns on Windows: names come back in UTF-8, and
// an entry that is a folder never counts as a file.
#include "detect/listing.h"
#include "windows/check.h"

using namespace tamsel;

namespace {

bool hasEntry(const std::string& folder, const std::string& name) {
  return anyFileEntry(folder, [&](std::string_view n) { return n == name; });
}

}  // namespace

TEST_CASE(listing_sees_files_but_not_folders) {
  check::TempDir dir;
  dir.write("Game.EXE", "x");
  dir.write("\xc3\x9c" "ber.dat", "x");  // Über.dat
  REQUIRE(CreateDirectoryW(widen(dir / "data.pak").c_str(), nullptr));

  CHECK(hasEntry(dir.path(), "Game.EXE"));
  CHECK(hasEntry(dir.path(), "\xc3\x9c" "ber.dat"));
  CHECK(hasEntry(dir.path() + "\\", "Game.EXE"));
  CHECK(hasEntry(dir.path() + "/", "Game.EXE"));
  CHECK(!hasEntry(dir.path(), "game.exe"));  // the caller folds case, not the walk
  CHECK(!hasEntry(dir.path(), "data.pak"));
  CHECK(!hasEntry(dir.path(), "."));
  CHECK(!hasEntry(dir.path(), ".."));

  int seen = 0;
  anyFileEntry(dir.path(), [&](std::string_view) { return ++seen, false; });
  CHECK_EQ(seen, 2);  // the two files: neither the folder nor . and .. are offered
}

TEST_CASE(listing_of_a_missing_or_empty_path_is_empty) {
  check::TempDir dir;
  auto any = [](std::string_view) { return true; };
  CHECK(!anyFileEntry(dir / "missing", any));
  CHECK(!anyFileEntry(dir.path(), any));
  CHECK(!anyFileEntry("", any));  // not the current folder
}
