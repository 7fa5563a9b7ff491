// The transcript and progress that `out` builds from pieces of output, and the build log
// copy it writes on the way.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/shown.h"
#include "building/run.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::TempDir;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
const std::string kRepl = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::vector<std::string> pieces;  // one out call each
  std::vector<std::string> lines;   // the transcript afterwards
  int64_t step = 0, steps = 0;
  std::string text = "before";      // stepText afterwards ("before": untouched)
  std::optional<std::string> log;   // the build log, when the case is about it
};

const std::vector<Case> kCases = {
    {"pieces extend the current line", {"hel", "lo wor", "ld\nne", "xt"}, {"hello world", "next"}},
    {"a progress line in two pieces", {"[2/5] Buil", "ding\n"}, {"[2/5] Building", ""}, 2, 5, "Building"},
    {"carriage returns redraw the line; the log keeps each redraw",
     {"10%\r20%", "\r30%\n"}, {"30%", ""}, 0, 0, "before", "10%\n20%\n30%\n"},
    {"white space around the progress line",
     {"  [3/11]   Copying the game files  \n"}, {"  [3/11]   Copying the game files  ", ""}, 3, 11,
     "Copying the game files"},
    {"no space after the bracket", {"[3/11]Copying\n"}, {"[3/11]Copying", ""}, 3, 11, "Copying"},
    {"a bracket alone is not progress", {"[3/11]\n", "[3/11]   \n"}, {"[3/11]", "[3/11]   ", ""}},
    {"text before the bracket is not progress", {"x [3/11] y\n"}, {"x [3/11] y", ""}},
    {"a line not yet finished is not progress", {"[3/11] y"}, {"[3/11] y"}},
    {"leading zeros", {"[007/010] seven\n"}, {"[007/010] seven", ""}, 7, 10, "seven"},
    {"values taken as they come", {"[5/3] over\n", "[1/3] back\n"}, {"[5/3] over", "[1/3] back", ""}, 1, 3, "back"},
    {"zero of zero", {"[0/0] text\n"}, {"[0/0] text", ""}, 0, 0, "text"},
    {"numbers too large read as the largest",
     {"[99999999999999999999/9223372036854775807] a\n", "[9223372036854775808/12] b\n"},
     {"[99999999999999999999/9223372036854775807] a", "[9223372036854775808/12] b", ""}, kMax, 12, "b"},
    {"the last progress line of a chunk counts", {"[1/3] a\n[2/3] b\nplain\n"}, {"[1/3] a", "[2/3] b", "plain", ""}, 2, 3, "b"},
    {"a line begun in an earlier piece is tested when it ends", {"[4/", "9] q\nplain\n"}, {"[4/9] q", "plain", ""}, 4, 9, "q"},
    {"Unicode white space is trimmed before the test",
     {"\u00a0[4/9] wide\u3000\n"}, {"\u00a0[4/9] wide\u3000", ""}, 4, 9, "wide"},
    {"a tab is four spaces wherever it stands", {"a\tb\n\t\n", "abc\t|"}, {"a    b", "    ", "abc    |"}},
    {"a tab counts as white space around progress", {"\t[1/2]\tTabbed\n"}, {"    [1/2]    Tabbed", ""}, 1, 2, "Tabbed"},
    {"broken UTF-8: one replacement per byte; the log keeps the bytes",
     {"a\xff" "b\xe2\x82" "c\n"}, {"a" + kRepl + "b" + kRepl + kRepl + "c", ""}, 0, 0, "before",
     "a\xff" "b\xe2\x82" "c\n"},
    {"a character split between two pieces", {"caf\xc3", "\xa9\n"}, {"caf" + kRepl + kRepl, ""}},
    {"valid multi-byte text passes as it is", {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x8e\xae " + kRepl + "\n"},
     {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x8e\xae " + kRepl, ""}},
    {"overlong and surrogate forms are broken bytes", {"\xc0\xaf\xed\xa0\x80"}, {kRepl + kRepl + kRepl + kRepl + kRepl}},
    {"control characters and escapes are kept", {std::string("\x1b[1mbold\x07\0x", 11) + "\n"},
     {std::string("\x1b[1mbold\x07\0x", 11), ""}},
    {"a CR LF pair split between pieces loses the line; the log has it",
     {"[1/2] gone\r", "\nnext"}, {"", "next"}, 0, 0, "before", "[1/2] gone\n\nnext"},
    {"a CR LF pair in one piece also empties the line first", {"[1/2] gone\r\n"}, {"", ""}},
    {"a carriage return at a piece's start empties text from earlier pieces", {"old", "\rnew\n"}, {"new", ""}},
    {"empty text changes nothing", {"", "a", ""}, {"a"}},
};

TEST(Out, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    App app;
    BuildRun run(app);
    app.stepText = "before";
    std::string logFile = dir / "build.log";
    auto log = BuildLog::open(logFile);
    ASSERT_TRUE(log);
    for (const auto& p : c.pieces) run.out(p, log.get());
    log->close();
    EXPECT_EQ(std::vector<std::string>(app.lines.begin(), app.lines.end()), c.lines);
    EXPECT_EQ(app.step, c.step);
    EXPECT_EQ(app.steps, c.steps);
    EXPECT_EQ(app.stepText, c.text);
    if (c.log) {
      EXPECT_EQ(testing::slurp(logFile), *c.log);
    }
  }
}

TEST(Out, WithoutLogOnlyTheTranscript) {
  App app;
  BuildRun run(app);
  run.out("one\r two\n", nullptr);
  EXPECT_EQ(std::vector<std::string>(app.lines.begin(), app.lines.end()), (std::vector<std::string>{" two", ""}));
}

TEST(Out, KeepsTheNewest5000Lines) {
  App app;
  BuildRun run(app);
  std::string text;
  for (int i = 0; i < 4999; ++i) text += "L" + std::to_string(i) + "\n";
  run.out(text, nullptr);
  ASSERT_EQ(app.lines.size(), 5000u);  // 4999 finished and the empty current one

  run.out("x\ny\nz\ncur", nullptr);  // 5003 lines: the three oldest go
  ASSERT_EQ(app.lines.size(), 5000u);
  EXPECT_EQ(app.lines.front(), "L3");
  EXPECT_EQ(app.lines[4995], "L4998");
  EXPECT_EQ(app.lines[4996], "x");
  EXPECT_EQ(app.lines.back(), "cur");

  // One call that brings far more than the limit keeps the newest ones, current line included.
  text.clear();
  for (int i = 0; i < 12000; ++i) text += "M" + std::to_string(i) + "\n";
  run.out(text + "tail", nullptr);
  ASSERT_EQ(app.lines.size(), 5000u);
  EXPECT_EQ(app.lines.front(), "M7001");
  EXPECT_EQ(app.lines[4998], "M11999");
  EXPECT_EQ(app.lines.back(), "tail");
}

// A setup may print a line of megabytes, or output without a line feed: the transcript keeps
// both ends of such a line (what a screen line can show of it), the build log every byte.
TEST(Out, AVeryLongLineKeepsItsEndsAndTheLogKeepsAll) {
  TempDir dir;
  App app;
  BuildRun run(app);
  auto log = BuildLog::open(dir / "build.log");
  ASSERT_TRUE(log);
  std::string line;
  for (int i = 0; line.size() < 200000; ++i) line += "-Isrc/part" + std::to_string(i) + " ";
  for (size_t at = 0; at < line.size(); at += 4096) run.out(std::string_view(line).substr(at, 4096), log.get());
  ASSERT_EQ(app.lines.size(), 1u);  // still the line being written
  const std::string& kept = app.lines.back();
  EXPECT_LE(kept.size(), 2 * kShownBytes + kCutMark.size());
  EXPECT_EQ(kept.substr(0, 1000), line.substr(0, 1000));
  EXPECT_EQ(kept.substr(kept.size() - 1000), line.substr(line.size() - 1000));
  EXPECT_NE(kept.find(kCutMark), std::string::npos);

  // Lines ended inside one piece are bounded too, and so is a progress label; a long line
  // that is followed by more keeps its ends as it was finished.
  const std::string tabs(4096, '\t');  // 16 KiB of spaces in the transcript
  run.out("\n[1/2] " + tabs + "end\n", log.get());
  run.out(std::string(3000, 'a') + "\xff" + std::string(3000, 'b') + "\nnext", log.get());
  ASSERT_EQ(app.lines.size(), 4u);
  for (const auto& l : app.lines) EXPECT_LE(l.size(), 2 * kShownBytes + kCutMark.size());
  EXPECT_EQ(app.lines[0], kept);
  EXPECT_EQ(app.lines[1].substr(0, 10), "[1/2]     ");
  EXPECT_EQ(app.lines[1].substr(app.lines[1].size() - 7), "    end");
  EXPECT_EQ(app.step, 1);
  EXPECT_LE(app.stepText.size(), 2 * kShownBytes + kCutMark.size());
  EXPECT_EQ(app.lines[2].substr(0, 5), "aaaaa");
  EXPECT_EQ(app.lines[2].substr(app.lines[2].size() - 5), "bbbbb");
  EXPECT_EQ(app.lines[3], "next");
  log->close();
  EXPECT_EQ(testing::slurp(dir / "build.log"),
            line + "\n[1/2] " + tabs + "end\n" + std::string(3000, 'a') + "\xff" + std::string(3000, 'b') + "\nnext");
}

TEST(Out, SetReasonReplaces) {
  App app;
  BuildRun run(app);
  run.setReason("first");
  run.setReason("second");
  EXPECT_EQ(app.reason, "second");
}

}  // namespace
}  // namespace tamsel
