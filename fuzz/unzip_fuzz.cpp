// libFuzzer target for unzip: any bytes as an archive, unpacked a few folders deep inside a
// scratch folder. Whatever the archive says, nothing may appear outside the destination and
// no symbolic link may be made inside it.
//
// Build by hand (from the repository root):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/unzip_fuzz.cpp \
//     src/net/unzip.cpp src/base/{disk_posix,paths,files_posix,os_posix,text}.cpp \
//     -lzip -lfmt -lutf8proc -o unzip_fuzz
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/fetch.h"

namespace fs = std::filesystem;

namespace {

// A fresh scratch folder per input, removed afterwards, so nothing stays behind however the
// fuzzer ends.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "unzip-fuzz-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    root = t;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void fail(const char* what, const fs::path& p) {
  std::fprintf(stderr, "unzip_fuzz: %s: %s\n", what, p.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // root/in.zip and root/box/a/b/c/dest: an escape by ".." lands in box or root, where it shows.
  Scratch s;
  const fs::path zip = s.root / "in.zip", box = s.root / "box", dest = box / "a/b/c/dest";
  fs::create_directories(dest.parent_path());
  std::ofstream(zip, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));

  (void)tamsel::net::unzip(zip.string(), dest.string());

  for (auto& e : fs::directory_iterator(s.root))
    if (e.path() != zip && e.path() != box) fail("written outside the destination", e.path());
  for (auto& e : fs::recursive_directory_iterator(box)) {
    const fs::path& p = e.path();
    bool inside = p == box / "a" || p == box / "a/b" || p == box / "a/b/c" || p == dest ||
                  p.string().rfind(dest.string() + "/", 0) == 0;
    if (!inside) fail("written outside the destination", p);
    if (fs::is_symlink(fs::symlink_status(p))) fail("a link was made", p);
  }
  return 0;
}
