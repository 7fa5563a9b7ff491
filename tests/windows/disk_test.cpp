// The Windows file operations that never follow links (base/disk.h): files written and read
// back at any offset, exclusive temporary names, the read-only attribute for modes, folders
// made one at a time with what stood in the way, and links in the way replaced, never written
// through.
#include <set>
#include <stdexcept>

#include "base/disk.h"
#include "windows/check.h"

using namespace tamsel::disk;

namespace {

Folder openFolder(const check::TempDir& dir) {
  auto f = Folder::open(dir.path());
  if (!f.ok()) throw std::runtime_error(f.error().message());
  return std::move(*f);
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(tamsel::widen(path).c_str()); }

}  // namespace

TEST_CASE(disk_write_then_read_at_offsets) {
  check::TempDir dir;
  Folder top = openFolder(dir);
  std::string f = dir / "data.bin";
  {
    auto out = top.createFile("data.bin", 0644);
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

  auto again = top.createFile("data.bin", 0644);  // an existing file is truncated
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
  Folder top = openFolder(dir);
  std::string f = dir / "tool.exe";
  {
    auto out = top.createFile("tool.exe", 0755);
    REQUIRE(out.ok());
    REQUIRE(out->setMode(0444).ok());
    CHECK((attributesOf(f) & FILE_ATTRIBUTE_READONLY) != 0);
    REQUIRE(out->setMode(0644).ok());
    CHECK((attributesOf(f) & FILE_ATTRIBUTE_READONLY) == 0);
  }

  auto made = top.child("a");
  REQUIRE(made.ok());
  CHECK_EQ(made->path(), dir / "a");
  CHECK((attributesOf(dir / "a") & FILE_ATTRIBUTE_DIRECTORY) != 0);
  auto again = top.child("a");  // already there
  REQUIRE(again.ok());
  auto inner = made->child("b");
  REQUIRE(inner.ok());
  CHECK_EQ(inner->path(), dir / "a\\b");
  auto blocked = top.child("tool.exe");  // a file stands where the folder goes
  REQUIRE(!blocked.ok());
  CHECK(blocked.error().message().rfind("mkdir " + f + ": ", 0) == 0);
  CHECK(!Folder::open(dir / "missing").ok());
}

// A file with a second name (a hard link, which Wine makes too) would empty that other name
// if it were truncated: it is replaced instead.
TEST_CASE(disk_hard_linked_file_is_replaced_not_truncated) {
  check::TempDir dir, outside;
  outside.write("data.txt", "game data");
  REQUIRE(CreateHardLinkW(tamsel::widen(dir / "a.txt").c_str(), tamsel::widen(outside / "data.txt").c_str(), nullptr));
  Folder top = openFolder(dir);
  {
    auto out = top.createFile("a.txt", 0644);
    REQUIRE(out.ok());
    REQUIRE(out->write("new", 3).ok());
    REQUIRE(out->close().ok());
  }
  CHECK_EQ(check::readFile(dir / "a.txt"), std::string("new"));
  CHECK_EQ(check::readFile(outside / "data.txt"), std::string("game data"));
}

// Symbolic links and junctions planted where a file or a folder goes, pointing outside: the
// link itself is replaced and nothing outside changes.
TEST_CASE(disk_links_in_the_way_are_replaced_never_followed) {
  check::TempDir dir, outside;
  outside.write("data.txt", "game data");
  CreateDirectoryW(tamsel::widen(outside / "dir").c_str(), nullptr);
  outside.write("dir\\x.txt", "game file");
  const DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode)
  bool fileLink = CreateSymbolicLinkW(tamsel::widen(dir / "a.txt").c_str(), tamsel::widen(outside / "data.txt").c_str(), flags);
  bool dirLink = CreateSymbolicLinkW(tamsel::widen(dir / "sub").c_str(), tamsel::widen(outside / "dir").c_str(),
                                     flags | SYMBOLIC_LINK_FLAG_DIRECTORY);
  auto isLinkNow = [](const std::string& p) {
    DWORD a = attributesOf(p);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (!fileLink || !dirLink || !isLinkNow(dir / "a.txt") || !isLinkNow(dir / "sub")) {
    if (check::wine())
      SKIP("Wine 8's CreateSymbolicLinkW reports success but makes nothing, so a planted link cannot be shown "
           "here; the hard-link case runs");
    SKIP("this account may not make symbolic links (neither administrator nor developer mode)");
  }
  Folder top = openFolder(dir);
  {
    auto out = top.createFile("a.txt", 0644);
    REQUIRE(out.ok());
    REQUIRE(out->write("new", 3).ok());
    REQUIRE(out->setMode(0444).ok());
  }
  auto sub = top.child("sub");
  REQUIRE(sub.ok());
  {
    auto out = sub->createFile("x.txt", 0644);
    REQUIRE(out.ok());
    REQUIRE(out->write("new", 3).ok());
  }
  CHECK_EQ(check::readFile(outside / "data.txt"), std::string("game data"));
  CHECK_EQ(check::readFile(outside / "dir\\x.txt"), std::string("game file"));
  CHECK((attributesOf(outside / "data.txt") & FILE_ATTRIBUTE_READONLY) == 0);
  CHECK((attributesOf(dir / "a.txt") & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  CHECK((attributesOf(dir / "sub") & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  CHECK_EQ(check::readFile(dir / "sub\\x.txt"), std::string("new"));
  SetFileAttributesW(tamsel::widen(dir / "a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);  // let the folder go
}
