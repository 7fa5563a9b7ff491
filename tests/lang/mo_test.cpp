// Compiled catalogs as msgfmt writes them (both byte orders), and damaged ones.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lang/mo.h"

namespace tamsel::lang {
namespace {

// A file that cannot be opened gives an empty string rather than an error, so each caller checks
// the size before it relies on the bytes.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(LANG_TESTDATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Mo, ReadsTextsPluralsAndHeaderInEitherByteOrder) {
  for (const char* file : {"pl-little.mo", "pl-big.mo"}) {
    const std::string bytes = readFixture(file);
    ASSERT_FALSE(bytes.empty()) << file;
    auto cat = MoCatalog::parse(bytes);
    ASSERT_TRUE(cat) << file << ": " << cat.error().message();
    EXPECT_EQ(cat->find("Back"), "Wstecz") << file;
    EXPECT_EQ(cat->header("X-Language-Name"), "Polski") << file;
    EXPECT_EQ(cat->header("Language"), "pl") << file;
    EXPECT_EQ(cat->plural().forms(), 3) << file;
    // The counts tell three forms apart: 2 and 22 share the second, 5 and 0 the third, so neither
    // a test for one nor a plain threshold would pass.
    const std::pair<uint64_t, const char*> counts[] = {
        {1, "{count} minuta"}, {2, "{count} minuty"}, {5, "{count} minut"}, {22, "{count} minuty"}, {0, "{count} minut"}};
    for (auto [n, want] : counts) EXPECT_EQ(cat->findPlural("{count} minute", n), want) << file << " n=" << n;
    // Untranslated and fuzzy entries are not in the compiled catalog: English shows instead.
    EXPECT_EQ(cat->find("Not translated yet"), "") << file;
    EXPECT_EQ(cat->find("Changed since"), "") << file;
    EXPECT_EQ(cat->find("Missing"), "") << file;
    EXPECT_EQ(cat->find("{count} minutes"), "") << file;  // a plural is found by its singular
    // The two are "Back" and the minutes plural; the header, which a catalog keeps under the empty
    // string, is not counted.
    EXPECT_EQ(cat->entries().size(), 2u) << file;
  }
}

TEST(Mo, DamagedCatalogsAreErrorsNeverReadsOutsideThem) {
  const std::string good = readFixture("pl-little.mo");
  ASSERT_GT(good.size(), 64u);
  // Works on its own copy, so good stays whole, and writes v lowest byte first to match the
  // little-endian fixture: 0x12345678 goes in as 78 56 34 12.
  auto put = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"three bytes", good.substr(0, 3)},
      {"another magic number", put(good, 0, 0x12345678)},
      {"cut in the header", good.substr(0, 16)},
      {"cut in the tables", good.substr(0, 40)},
      {"cut in the strings", good.substr(0, good.size() - 12)},
      {"a count past the tables", put(good, 8, 0x10000000)},
      {"a table outside the file", put(good, 12, 0xfffffff0)},
      {"an unknown revision", put(good, 4, 0x00020000)},
  };
  for (const auto& c : cases) {
    auto cat = MoCatalog::parse(c.bytes);
    EXPECT_FALSE(cat) << c.what;
    if (!cat) {
      EXPECT_EQ(cat.error().message().rfind("lang: ", 0), 0u) << c.what << ": " << cat.error().message();
    }
  }
  // A string's offset moved past the end, in every entry in turn.
  uint32_t count = 0, originals = 0;
  // The string count is at byte 8 and the offset of the originals' table at byte 12. Without the
  // unsigned char step a byte of 0x80 or more could sign-extend and fill the higher bits.
  for (int i = 0; i < 4; ++i) {
    count |= static_cast<uint32_t>(static_cast<unsigned char>(good[8 + i])) << (8 * i);
    originals |= static_cast<uint32_t>(static_cast<unsigned char>(good[12 + i])) << (8 * i);
  }
  for (uint32_t e = 0; e < count; ++e) {
    // A table entry is 8 bytes, length then offset, hence the + 4. An offset equal to the file's
    // size must fail even for a string of length 0, since its closing NUL would lie outside.
    auto cat = MoCatalog::parse(put(good, originals + e * 8 + 4, static_cast<uint32_t>(good.size())));
    EXPECT_FALSE(cat) << "entry " << e;
  }
}

}  // namespace
}  // namespace tamsel::lang
