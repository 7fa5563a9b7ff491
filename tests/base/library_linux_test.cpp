// Libraries loaded at run time, against the system's own: a missing entry point named and its
// library closed again; a whole table of functions and data filled, and its library kept.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstddef>

#include "base/library.h"

namespace tamsel {
namespace {

// Whether the process has the library loaded, without loading it.
bool loaded(const char* file) {
  void* h = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// libresolv: part of every glibc system, and nothing this program links brings it in.
TEST(Library, OnlyAWholeLibraryIsKeptAndItsTableIsTheLibrarys) {
  constexpr const char* kFile = "libresolv.so.2";
  ASSERT_FALSE(loaded(kFile)) << "the test needs a library the program has not loaded";
  using B64 = int (*)(const unsigned char*, size_t, char*, size_t);
  {
    auto so = Library::open(kFile);
    ASSERT_TRUE(so) << so.error().message();
    B64 b64 = nullptr;
    int (*absent)() = nullptr;
    const char* const* alsoAbsent = nullptr;
    so->find(b64, "__b64_ntop");
    so->find(absent, "tamsel_absent_entry");
    so->find(alsoAbsent, "tamsel_absent_data");
    EXPECT_NE(b64, nullptr);
    Status kept = so->keep();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message(), "libresolv.so.2 lacks tamsel_absent_entry, tamsel_absent_data");
    EXPECT_FALSE(loaded(kFile)) << "closed as soon as it was found wanting";
  }
  {
    auto so = Library::open(kFile);
    ASSERT_TRUE(so) << so.error().message();
    B64 b64 = nullptr;
    const char* const* opcodes = nullptr;  // data: the names of DNS opcodes
    so->find(b64, "__b64_ntop");
    so->find(opcodes, "_res_opcodes");
    ASSERT_TRUE(so->keep());
    char text[8] = {};
    ASSERT_EQ(b64(reinterpret_cast<const unsigned char*>("Man"), 3, text, sizeof text), 4);
    EXPECT_STREQ(text, "TWFu");
    ASSERT_NE(opcodes, nullptr);
    EXPECT_STREQ(opcodes[0], "QUERY");
  }
  EXPECT_TRUE(loaded(kFile)) << "kept for the life of the process";
}

// dlerror()'s words, which name the file (the rest is in the user's language).
TEST(Library, AMissingLibraryGivesTheLoadersReason) {
  auto so = Library::open("libtamsel-absent.so.1");
  ASSERT_FALSE(so);
  EXPECT_EQ(so.error().message().rfind("libtamsel-absent.so.1: ", 0), 0u) << so.error().message();
}

}  // namespace
}  // namespace tamsel
