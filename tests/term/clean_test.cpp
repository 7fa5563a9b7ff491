// Clean: the terminal sequences a console emits become transcript text.
#include <gtest/gtest.h>

#include "term/term.h"

namespace tamsel::term {
namespace {

// Checks Clean by comparing its whole output with the expected bytes, first for a table of short
// inputs, then for chunks cut inside a sequence, then for an empty and a long input. The rows fix
// which sequences turn into text, such as spaces for cursor forward, which ones vanish, and which
// pass through unchanged because they are unfinished or of a kind that is kept.
struct Case {
  const char* name;
  std::string in, out;
};

// Parentheses matter here: braces would select the constructor that takes a list of characters.
std::string spaces(size_t n) { return std::string(n, ' '); }

// Some rows sit on either side of a limit: 2^63 - 1 is still a count and is capped at 250 spaces,
// while 2^63 gives one space, as a missing count does. Others fix the order of work: in
// "a\r\x1b[K\nb" the CR and LF meet only once the sequence between them is gone, yet they still
// become one line end. The literal "\x07" "c" is split because a hex escape would take the c as
// another digit.
TEST(Clean, Table) {
  const Case cases[] = {
      {"plain text", "hello, world\n", "hello, world\n"},
      {"cursor forward, no count", "a\x1b[Cb", "a b"},
      {"cursor forward 12", "a\x1b[12Cb", "a" + spaces(12) + "b"},
      {"cursor forward 0", "a\x1b[0Cb", "ab"},
      {"cursor forward, leading zeros", "\x1b[0003C", spaces(3)},
      {"cursor forward capped at the console width", "\x1b[99999999999C", spaces(250)},
      {"cursor forward 251", "\x1b[251C", spaces(250)},
      {"cursor forward, count beyond 64 bits", "\x1b[99999999999999999999C", " "},
      {"cursor forward, largest 64-bit count", "\x1b[9223372036854775807C", spaces(250)},
      {"cursor forward, just beyond 64 bits", "\x1b[9223372036854775808C", " "},
      {"row start", "a\x1b[7;1Hb", "a\nb"},
      {"home without numbers", "a\x1b[Hb", "ab"},
      {"another column", "a\x1b[7;5Hb", "ab"},
      {"hide cursor", "\x1b[?25lx", "x"},
      {"clear screen", "\x1b[2Jx", "x"},
      {"reset colour", "x\x1b[m", "x"},
      {"true colour", "\x1b[38;2;255;0;0mred\x1b[0m", "red"},
      {"erase line", "\x1b[2Kx", "x"},
      {"title ended by BEL", "\x1b]0;C:\\Windows\\cmd.exe\x07ok", "ok"},
      {"ESC =", "a\x1b=b", "ab"},
      {"ESC >", "a\x1b>b", "ab"},
      {"OSC ended by ESC backslash stays", "a\x1b]0;t\x1b\\b", "a\x1b]0;t\x1b\\b"},
      {"OSC ended by ESC backslash, BEL later", "a\x1b]0;t\x1b\\b\x07" "c", "ac"},
      {"lone CR stays", "50%\r60%", "50%\r60%"},
      {"CR LF", "a\r\nb\r\n", "a\nb\n"},
      {"CR CR LF", "a\r\r\n", "a\r\n"},
      {"lone ESC", "a\x1b", "a\x1b"},
      {"unfinished CSI", "a\x1b[12", "a\x1b[12"},
      {"private CSI with >", "\x1b[>5c", "\x1b[>5c"},
      {"title with bytes that are not UTF-8", "\x1b]0;\xff\xfe\x07ok", "ok"},
      {"title with UTF-8", "\x1b]0;gr\xc3\xbc\xc3\x9f\x07ok", "ok"},
      {"invalid UTF-8 passes", "\xff\xfe\x1b[mok\xc3", "\xff\xfeok\xc3"},
      {"UTF-8 text", "gr\xc3\xbc\xc3\x9f \x1b[1mdich\x1b[m", "gr\xc3\xbc\xc3\x9f dich"},
      {"cursor forward inside a title goes with it", "\x1b]0;a\x1b[2Cb\x07z", "z"},
      {"CR LF formed by a removed sequence", "a\r\x1b[K\nb", "a\nb"},
      {"console repaint", "\x1b[?25l\x1b[2J\x1b[m\x1b[H\x1b]0;setup\x07[1/3] Fetching\x1b[K\r\n\x1b[?25h",
       "[1/3] Fetching\n"},
      {"progress with cursor moves", "[2/3]\x1b[3CBuilding\x1b[5;1Hnext", "[2/3]   Building\nnext"},
  };
  // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.out) << c.name;
}

// Each chunk is cleaned on its own, so a sequence split between two reads passes through in
// parts rather than swallowing text around it.
TEST(Clean, SplitSequencesPassThrough) {
  // Joined, the first pair would give abc, 12 spaces and def. Apart, neither half is a whole
  // sequence, so both must come out as they went in; likewise a CR and LF in different chunks stay
  // two characters.
  const std::pair<std::string, std::string> splits[] = {
      {"abc\x1b[1", "2Cdef"},
      {"abc\x1b", "[mdef"},
      {"abc\x1b]0;ti", "tle\x07" "def"},
      {"line\r", "\nnext"},
  };
  for (const auto& [a, b] : splits) {
    EXPECT_EQ(Clean(a), a);
    EXPECT_EQ(Clean(b), b);
  }
}

TEST(Clean, EmptyAndLongInput) {
  EXPECT_EQ(Clean(""), "");
  std::string big;
  // Each round adds 13 bytes, of which 3 remain, so a sequence missed or text lost anywhere in the
  // 10,000 lines breaks the comparison.
  for (int i = 0; i < 10000; ++i) big += "\x1b[32mok\x1b[0m\r\n";
  std::string want;
  for (int i = 0; i < 10000; ++i) want += "ok\n";
  EXPECT_EQ(Clean(big), want);
}

}  // namespace
}  // namespace tamsel::term
