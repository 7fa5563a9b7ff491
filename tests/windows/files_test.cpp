// The Windows file layer: whole-file reads and writes, atomic replacement, appending,
// folders, existence tests and the read-only attribute standing in for file modes.
#include "base/files.h"
#include "windows/check.h"

using namespace tamsel;

TEST_CASE(files_write_read_append_and_replace) {
  check::TempDir dir;
  std::string f = dir / "a.json";
  REQUIRE(writeFile(f, "one", 0644).ok());
  CHECK(fileExists(f));
  CHECK(!isDir(f));
  CHECK_EQ(readFile(f).value(), std::string("one"));
  REQUIRE(writeFileAtomic(f, "two, longer", 0644).ok());  // replaces an existing file
  CHECK_EQ(readFile(f).value(), std::string("two, longer"));
  REQUIRE(appendFile(f, "+", 0644).ok());
  CHECK_EQ(readFile(f).value(), std::string("two, longer+"));
  CHECK(!readFile(dir / "missing").ok());
}

TEST_CASE(files_make_nested_folders_and_report_errors_with_the_path) {
  check::TempDir dir;
  std::string deep = dir / "x\\y/z";
  REQUIRE(makeDirs(deep, 0755).ok());
  CHECK(isDir(deep));
  CHECK(makeDirs(deep, 0755).ok());  // already there
  REQUIRE(writeFile(dir / "file", "", 0644).ok());
  auto blocked = makeDirs(dir / "file\\sub", 0755);
  CHECK(!blocked.ok());
  if (!blocked.ok()) CHECK(blocked.error().message().find("file") != std::string::npos);
}

TEST_CASE(files_mode_without_owner_write_sets_the_read_only_attribute) {
  check::TempDir dir;
  std::string f = dir / "ro.txt";
  REQUIRE(writeFile(f, "x", 0444).ok());
  DWORD a = GetFileAttributesW(std::wstring(f.begin(), f.end()).c_str());
  CHECK((a & FILE_ATTRIBUTE_READONLY) != 0);
  SetFileAttributesW(std::wstring(f.begin(), f.end()).c_str(), FILE_ATTRIBUTE_NORMAL);  // let the folder go
}
