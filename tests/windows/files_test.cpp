// The Windows file layer: whole-file reads and writes, atomic replacement, appending,
// folders, existence tests and the read-only attribute standing in for file modes.
#include "base/files.h"
#include "base/wide.h"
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
  auto missing = readFile(dir / "missing");
  REQUIRE(!missing.ok());
  CHECK(missing.error().domain() == ErrorDomain::windows);
  CHECK_EQ(missing.error().code(), static_cast<int>(ERROR_FILE_NOT_FOUND));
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

// A length past 32 bits once went to WriteFile cut to its low 32 bits: 4 GiB + 3 bytes wrote
// 3 and reported success. The buffer is committed but never touched, so it costs no memory;
// the file does cost 4 GiB of disk and close to a minute under Wine, so it runs on request.
TEST_CASE(files_append_more_than_4_GiB) {
  if (GetEnvironmentVariableW(L"TAMSEL_CHECK_BIG", nullptr, 0) == 0)
    SKIP("writes a 4 GiB file (about a minute): set TAMSEL_CHECK_BIG=1 to run it");
  const uint64_t size = (uint64_t{1} << 32) + 3;
  check::TempDir dir;
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(tamsel::widen(dir.path()).c_str(), &free, nullptr, nullptr) || free.QuadPart < 3 * size)
    SKIP("less than 12 GiB free for a 4 GiB file");
  void* buf = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  if (!buf) SKIP("no 4 GiB of address space to commit here");
  std::string f = dir / "big.log";
  Status s = appendFile(f, std::string_view(static_cast<const char*>(buf), size), 0644);
  VirtualFree(buf, 0, MEM_RELEASE);
  CHECK(s.ok());
  WIN32_FILE_ATTRIBUTE_DATA data{};
  CHECK(GetFileAttributesExW(tamsel::widen(f).c_str(), GetFileExInfoStandard, &data));
  CHECK_EQ((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, size);
}

TEST_CASE(files_temporary_folders_are_new_and_go_with_their_content) {
  std::string first, second;
  {
    auto a = TempFolder::make("tamsel-check-");
    auto b = TempFolder::make("tamsel-check-");
    REQUIRE(a.ok() && b.ok());
    first = a->path();
    second = b->path();
    CHECK(first != second);
    CHECK(isDir(first));
    REQUIRE(makeDirs(first + "\\SteamLibrary\\common", 0755).ok());
    REQUIRE(writeFile(first + "\\SteamLibrary\\common\\game.dat", "", 0644).ok());
    TempFolder moved = std::move(*a);
    CHECK_EQ(moved.path(), first);
    CHECK(a->path().empty());
  }
  CHECK(!isDir(first));
  CHECK(!isDir(second));
}
