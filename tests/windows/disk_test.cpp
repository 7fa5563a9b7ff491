// The Windows file operations of downloading and unpacking: files written and read back at
// any offset, exclusive temporary names, the read-only attribute for modes, and folders made
// one at a time with what stood in the way.
#include <set>

#include "net/disk.h"
#include "windows/check.h"

using namespace tamsel::net::disk;

TEST_CASE(disk_write_then_read_at_offsets) {
  check::TempDir dir;
  std::string f = dir / "data.bin";
  {
    auto out = OutFile::create(f, 0644);
    REQUIRE(out.ok());
    REQUIRE(out->write("0123456789", 10).ok());
    REQUIRE(out->close().ok());
    CHECK(!out->isOpen());
  }
  {
    auto in = InFile::open(f);
    REQUIRE(in.ok());
    CHECK_EQ(in->size(), uint64_t{10});
    char buf[8] = {};
    auto got = in->readAt(buf, 4, 3);
    REQUIRE(got.ok());
    CHECK_EQ(std::string(buf, *got), std::string("3456"));
    got = in->readAt(buf, 8, 7);  // fewer bytes only at the end
    REQUIRE(got.ok());
    CHECK_EQ(std::string(buf, *got), std::string("789"));
  }

  auto again = OutFile::create(f, 0644);  // an existing file is truncated
  REQUIRE(again.ok());
  REQUIRE(again->close().ok());
  CHECK_EQ(check::readFile(f), std::string());

  auto missing = InFile::open(dir / "nope.bin");
  REQUIRE(!missing.ok());
  CHECK(missing.error().message().rfind("open " + (dir / "nope.bin") + ": ", 0) == 0);
}

TEST_CASE(disk_temporary_files_get_names_of_their_own) {
  check::TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    auto t = OutFile::createTemp(dir.path(), "part-", ".zip");
    REQUIRE(t.ok());
    CHECK(t->path().rfind(dir / "part-", 0) == 0);
    CHECK(t->path().size() > 4 && t->path().substr(t->path().size() - 4) == ".zip");
    names.insert(t->path());
    REQUIRE(t->close().ok());
  }
  CHECK_EQ(names.size(), size_t{20});
  CHECK(!OutFile::createTemp(dir / "missing", "part-", ".zip").ok());
}

TEST_CASE(disk_modes_and_folders) {
  check::TempDir dir;
  std::string f = dir / "tool.exe";
  {
    auto out = OutFile::create(f, 0755);
    REQUIRE(out.ok());
  }
  REQUIRE(setMode(f, 0444).ok());
  CHECK((GetFileAttributesW(tamsel::widen(f).c_str()) & FILE_ATTRIBUTE_READONLY) != 0);
  REQUIRE(setMode(f, 0644).ok());
  CHECK((GetFileAttributesW(tamsel::widen(f).c_str()) & FILE_ATTRIBUTE_READONLY) == 0);

  auto made = makeDir(dir / "a", 0755);
  REQUIRE(made.ok());
  CHECK(*made == DirResult::made);
  auto existed = makeDir(dir / "a", 0755);
  REQUIRE(existed.ok());
  CHECK(*existed == DirResult::existed);
  auto orphan = makeDir(dir / "b\\c", 0755);
  REQUIRE(orphan.ok());
  CHECK(*orphan == DirResult::noParent);
  auto blocked = makeDir(f, 0755);  // a file stands where the folder goes
  REQUIRE(!blocked.ok());
  CHECK(blocked.error().message().rfind("mkdir " + f + ": ", 0) == 0);
}
