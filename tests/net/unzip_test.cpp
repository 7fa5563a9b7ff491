// unzip and extract over archives made here: the top folder dropped, root files and links
// skipped, escapes refused, modes, folders from DOS archives, and re-runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "net/fetch.h"
#include "support/zip_maker.h"
#include "support/support.h"

namespace tamsel::net {
namespace {

using testing::makeZip;
using testing::isLink;
using testing::slurp;
using testing::snapshot;
using testing::TempDir;
using testing::ZipEntry;
namespace fs = std::filesystem;

unsigned modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Every path below root, relative, sorted: what an unpacking left behind.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

class Unzip : public ::testing::Test {
 protected:
  // The destination sits one level down, so anything that escapes it is still inside tmp.
  TempDir tmp;
  std::string zip = tmp / "a.zip";
  std::string dest = tmp / "out/dest";

  Status run(const std::vector<ZipEntry>& entries) {
    makeZip(zip, entries);
    return unzip(zip, dest);
  }
};

TEST_F(Unzip, DropsTheTopFolderAndSkipsRootFiles) {
  ASSERT_TRUE(run({ZipEntry::folder("proj-abc/"), ZipEntry::file("README-at-root", "skipped"),
                   ZipEntry::file("proj-abc/a.txt", "A"), ZipEntry::folder("proj-abc/src/"),
                   ZipEntry::file("proj-abc/src/main.c", "int main;"),
                   // no folder entry before it: its folders are made on the way
                   ZipEntry::file("proj-abc/deep/er/x.txt", "X"), ZipEntry::file("proj-abc/a\\b.txt", "backslash")})
                  .ok());
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"a.txt", "a\\b.txt", "deep", "deep/er", "deep/er/x.txt", "src",
                                                  "src/main.c"}));
  EXPECT_EQ(slurp(dest + "/src/main.c"), "int main;");
  EXPECT_EQ(modeOf(dest + "/src"), 0755u);
  EXPECT_FALSE(exists(tmp / "out/README-at-root"));
}

TEST_F(Unzip, RefusesEntriesOutsideTheFolder) {
  struct Case {
    std::string name;
    bool folder;
  };
  for (const Case& c : std::vector<Case>{{"top/../evil.txt", false},
                                         {"top/a/../../evil.txt", false},
                                         {"top/../dest2/x", false},  // shares the prefix "dest"
                                         {"top/..", false},
                                         {"top/../", true},
                                         {"top/.", false},  // the destination itself
                                         {"top/./", true},
                                         {"top/sub/../", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "out");
    ZipEntry bad = c.folder ? ZipEntry::folder(c.name) : ZipEntry::file(c.name, "evil");
    Status s = run({ZipEntry::file("top/before.txt", "1"), bad, ZipEntry::file("top/after.txt", "2")});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.name + ": a path outside the folder");
    // What came before stays; nothing after it is written, and nothing landed outside.
    EXPECT_EQ(slurp(dest + "/before.txt"), "1");
    EXPECT_FALSE(exists(dest + "/after.txt"));
    EXPECT_EQ(tree(tmp / "out"), (std::vector<std::string>{"dest", "dest/before.txt"}));
  }
}

TEST_F(Unzip, AbsoluteLookingNamesStayInside) {
  ASSERT_TRUE(run({ZipEntry::file("/etc/passwd-x", "a"), ZipEntry::file("top//abs/y", "b"),
                   ZipEntry::file("../up/z", "c")})
                  .ok());
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"abs", "abs/y", "etc", "etc/passwd-x", "up", "up/z"}));
  EXPECT_EQ(tree(tmp / "out"), (std::vector<std::string>{"dest", "dest/abs", "dest/abs/y", "dest/etc",
                                                         "dest/etc/passwd-x", "dest/up", "dest/up/z"}));
}

TEST_F(Unzip, RelativeDestinationsAreResolvedLexically) {
  // "./out/../out/dest/" from tmp, and "." from inside dest, name the same folder.
  makeZip(zip, {ZipEntry::file("t/ok.txt", "ok"), ZipEntry::file("t/../x", "bad")});
  fs::create_directories(dest);
  fs::path cwd = fs::current_path();
  for (auto [dir, rel] : {std::pair{tmp.path(), "./out/../out/dest/"}, std::pair{dest, "."}}) {
    SCOPED_TRACE(rel);
    fs::remove(dest + "/ok.txt");
    fs::current_path(dir);
    Status s = unzip(zip, rel);
    fs::current_path(cwd);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "t/../x: a path outside the folder");
    EXPECT_EQ(slurp(dest + "/ok.txt"), "ok");
    EXPECT_EQ(tree(tmp / "out"), (std::vector<std::string>{"dest", "dest/ok.txt"}));
  }
}

TEST_F(Unzip, SkipsSymbolicLinks) {
  ASSERT_TRUE(run({ZipEntry::link("top/passwd", "/etc/passwd"), ZipEntry::link("top/up", "../.."),
                   ZipEntry::file("top/up/x", "through the link?")})
                  .ok());
  EXPECT_FALSE(exists(dest + "/passwd"));
  // "up" became a real folder, not a link out of the destination.
  EXPECT_EQ(tree(tmp / "out"), (std::vector<std::string>{"dest", "dest/up", "dest/up/x"}));
}

TEST_F(Unzip, ModesKeepOnlyTheExecuteBits) {
  mode_t old = ::umask(077);  // the mode must be set outright, not left to the umask
  Status s = run({ZipEntry::file("t/run.sh", "#!/bin/sh", 0100755), ZipEntry::file("t/secret", "s", 0100600),
                  ZipEntry::file("t/odd", "o", 0104711),  // setuid and group bits do not travel
                  ZipEntry::folder("t/d/", 0040700)});
  ::umask(old);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(modeOf(dest + "/run.sh"), 0755u);
  EXPECT_EQ(modeOf(dest + "/secret"), 0644u);
  EXPECT_EQ(modeOf(dest + "/odd"), 0755u);
  EXPECT_TRUE(fs::is_directory(dest + "/d"));
}

TEST_F(Unzip, DosArchivesUseTheFolderAttributeOnly) {
  ASSERT_TRUE(run({ZipEntry::dos("top/dir", "", 0x10), ZipEntry::dos("top/dir/file.exe", "MZ", 0x20),
                   // no Unix mode in a DOS archive: these bits mean nothing there
                   ZipEntry::dos("top/notexec", "x", 0x81ed0020), ZipEntry::dos("top/slash/", "", 0)})
                  .ok());
  EXPECT_TRUE(fs::is_directory(dest + "/dir"));
  EXPECT_TRUE(fs::is_directory(dest + "/slash"));
  EXPECT_EQ(modeOf(dest + "/dir/file.exe"), 0644u);
  EXPECT_EQ(modeOf(dest + "/notexec"), 0644u);
}

TEST_F(Unzip, UnixFolderModeWithoutTrailingSlashIsAFolder) {
  ASSERT_TRUE(run({ZipEntry::folder("top/dir"), ZipEntry::file("top/dir/f", "f")}).ok());
  EXPECT_EQ(slurp(dest + "/dir/f"), "f");
}

TEST_F(Unzip, SecondRunOverwritesAndDeletesNothing) {
  std::vector<ZipEntry> entries{ZipEntry::file("t/run.sh", "v1", 0100755), ZipEntry::file("t/a/b.txt", "B")};
  ASSERT_TRUE(run(entries).ok());
  ::chmod((dest + "/run.sh").c_str(), 0600);
  std::filesystem::resize_file(dest + "/a/b.txt", 100);  // longer than the archive's copy
  ::symlink("/nonexistent", (dest + "/mine-link").c_str());
  std::ofstream(dest + "/mine.txt") << "user file";
  ASSERT_TRUE(run(entries).ok());
  EXPECT_EQ(slurp(dest + "/run.sh"), "v1");
  EXPECT_EQ(modeOf(dest + "/run.sh"), 0755u);
  EXPECT_EQ(slurp(dest + "/a/b.txt"), "B");
  EXPECT_EQ(slurp(dest + "/mine.txt"), "user file");
  EXPECT_TRUE(exists(dest + "/mine-link"));
}

// Links that a setup (or anyone) left in the build folder, pointing at the game's data: a
// rebuild replaces the link itself and never writes, truncates or chmods what it leads to.
TEST_F(Unzip, LinksInTheWayAreReplacedNeverFollowed) {
  const std::string outside = tmp / "outside";
  struct Case {
    std::string what;
    std::function<int()> plant;  // in dest; 0 on success
    std::vector<ZipEntry> entries;
    std::string made;     // below dest: now a real file (or folder, ending in "/")
    std::string content;  // of the file below dest that the archive wrote
    std::string wrote;
  };
  auto in = [&](const std::string& rel) { return dest + "/" + rel; };
  auto out = [&](const std::string& rel) { return outside + "/" + rel; };
  std::vector<Case> cases{
      {"file link", [&] { return ::symlink(out("data.txt").c_str(), in("a.txt").c_str()); },
       {ZipEntry::file("t/a.txt", "new", 0100755)}, "a.txt", "a.txt", "new"},
      {"dangling file link", [&] { return ::symlink(out("later.txt").c_str(), in("a.txt").c_str()); },
       {ZipEntry::file("t/a.txt", "new")}, "a.txt", "a.txt", "new"},
      {"folder link where a file goes", [&] { return ::symlink(out("dir").c_str(), in("a.txt").c_str()); },
       {ZipEntry::file("t/a.txt", "new")}, "a.txt", "a.txt", "new"},
      {"hard link", [&] { return ::link(out("hard.txt").c_str(), in("a.txt").c_str()); },
       {ZipEntry::file("t/a.txt", "new")}, "a.txt", "a.txt", "new"},
      {"folder link", [&] { return ::symlink(out("dir").c_str(), in("sub").c_str()); },
       {ZipEntry::file("t/sub/x.txt", "new", 0100755), ZipEntry::file("t/sub/y.txt", "more")}, "sub/", "sub/x.txt",
       "new"},
      {"folder link, folder entry", [&] { return ::symlink(out("dir").c_str(), in("sub").c_str()); },
       {ZipEntry::folder("t/sub/"), ZipEntry::file("t/sub/x.txt", "new")}, "sub/", "sub/x.txt", "new"},
      {"file link where a folder goes", [&] { return ::symlink(out("data.txt").c_str(), in("sub").c_str()); },
       {ZipEntry::file("t/sub/x.txt", "new")}, "sub/", "sub/x.txt", "new"},
      {"folder link deeper down",
       [&] { return ::mkdir(in("deep").c_str(), 0755) || ::symlink(out("dir").c_str(), in("deep/sub").c_str()); },
       {ZipEntry::file("t/deep/sub/x.txt", "new")}, "deep/sub/", "deep/sub/x.txt", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp / "out");
    fs::remove_all(outside);
    fs::create_directories(dest);
    fs::create_directories(out("dir"));
    tmp.write("outside/data.txt", "game data", 0600);
    tmp.write("outside/hard.txt", "shared", 0600);
    tmp.write("outside/dir/x.txt", "game file", 0600);
    ASSERT_EQ(c.plant(), 0) << std::strerror(errno);
    auto before = snapshot(outside);

    Status s = run(c.entries);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(snapshot(outside), before);
    std::string made = in(c.made.substr(0, c.made.find_last_not_of('/') + 1));
    EXPECT_FALSE(isLink(made));
    EXPECT_EQ(fs::is_directory(made), c.made.back() == '/');
    EXPECT_EQ(slurp(in(c.content)), c.wrote);
    EXPECT_FALSE(isLink(in(c.content)));
  }
}

// The folders from the build root down to the destination are the build's too: a link among
// them is replaced. The root itself (and what leads to it) is the user's and is followed.
TEST_F(Unzip, DestinationBelowTheRootIsReachedWithoutLinks) {
  const std::string root = tmp / "out";
  fs::create_directories(root);
  fs::create_directories(tmp / "outside/lib");
  tmp.write("outside/lib/x.txt", "game file", 0600);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (root + "/proj").c_str()), 0);
  ASSERT_EQ(::symlink(root.c_str(), (tmp / "root-link").c_str()), 0);
  auto before = snapshot(tmp / "outside");
  makeZip(zip, {ZipEntry::file("t/x.txt", "new")});

  Status s = unzip(zip, tmp / "root-link/proj/lib", tmp / "root-link");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(snapshot(tmp / "outside"), before);
  EXPECT_FALSE(isLink(root + "/proj"));
  EXPECT_EQ(slurp(root + "/proj/lib/x.txt"), "new");

  Status outsideRoot = unzip(zip, tmp / "elsewhere", root);
  ASSERT_FALSE(outsideRoot.ok());
  EXPECT_FALSE(exists(tmp / "elsewhere"));
}

// A FIFO where a file goes would make a plain open wait for a reader forever.
TEST_F(Unzip, SpecialFileInTheWayIsReplaced) {
  fs::create_directories(dest);
  ASSERT_EQ(::mkfifo((dest + "/a.txt").c_str(), 0644), 0);
  ASSERT_TRUE(run({ZipEntry::file("t/a.txt", "new")}).ok());
  EXPECT_EQ(slurp(dest + "/a.txt"), "new");
}

TEST_F(Unzip, FileThatCannotBeWrittenStops) {
  fs::create_directories(dest + "/b.txt");  // a folder where the archive has a file
  Status s = run({ZipEntry::file("t/a.txt", "A"), ZipEntry::file("t/b.txt", "B"), ZipEntry::file("t/c.txt", "C")});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "open " + dest + "/b.txt: Is a directory");
  EXPECT_EQ(slurp(dest + "/a.txt"), "A");
  EXPECT_FALSE(exists(dest + "/c.txt"));
}

TEST_F(Unzip, ReadOnlyFileStops) {
  ASSERT_TRUE(run({ZipEntry::file("t/ro.txt", "1")}).ok());
  ::chmod((dest + "/ro.txt").c_str(), 0444);
  testing::PermissionsApply asAnyUser;
  ASSERT_TRUE(asAnyUser.active()) << "cannot run without root's permission override here";
  Status s = run({ZipEntry::file("t/ro.txt", "2")});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "open " + dest + "/ro.txt: Permission denied");
}

TEST_F(Unzip, FileWhereAFolderMustGo) {
  fs::create_directories(dest);
  std::ofstream(dest + "/sub") << "a file";
  Status s = run({ZipEntry::file("t/sub/x.txt", "x")});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "mkdir " + dest + "/sub: Not a directory");
}

TEST_F(Unzip, NotAnArchive) {
  for (std::string bytes : {std::string("this is not a zip archive, just text long enough to look"), std::string()}) {
    std::ofstream(zip, std::ios::trunc) << bytes;
    Status s = unzip(zip, dest);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Not a zip archive");
  }
  EXPECT_FALSE(exists(dest));
  Status missing = unzip(tmp / "none.zip", dest);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + tmp / "none.zip" + ": No such file or directory");
}

TEST_F(Unzip, DamagedEntryStops) {
  std::string big(200000, 'x');
  makeZip(zip, {ZipEntry::file("t/a.txt", big)});
  // Flip bytes inside the compressed data: the data no longer checks out.
  std::string bytes = slurp(zip);
  for (size_t i = 60; i < 80; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  Status s = unzip(zip, dest);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().message().empty());
}

TEST_F(Unzip, ExtractWritesOneEntry) {
  makeZip(zip, {ZipEntry::file("t/a.txt", "hello")});
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  std::string out = tmp / "x.txt";
  EXPECT_TRUE(extract(za, 0, out, 0755).ok());
  EXPECT_EQ(slurp(out), "hello");
  EXPECT_EQ(modeOf(out), 0755u);
  Status bad = extract(za, 7, out, 0644);
  EXPECT_FALSE(bad.ok());
  zip_discard(za);
}

}  // namespace
}  // namespace tamsel::net
