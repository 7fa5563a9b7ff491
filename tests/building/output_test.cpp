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
#include "term/term.h"

namespace tamsel {
namespace {

using testing::TempDir;

// The largest int64_t, which the "numbers too large" case expects for 9223372036854775808, one
// more than the type can hold. That case compares after its second piece, so the values of its
// first line, 99999999999999999999 among them, have been replaced by then.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// U+FFFD, the replacement character, as its three UTF-8 bytes. It has to be defined above kCases:
// both are built at start-up in the order they stand in this file, and the table copies its value.
const std::string kRepl = "\xEF\xBF\xBD";

// One row of the table below. Rows give their values by position, so the order of the fields
// matters, and a row may stop after lines: it then expects no progress at all, which reads as 0, 0
// and "before".
struct Case {
  const char* name;
  std::vector<std::string> pieces;  // one out call each
  std::vector<std::string> lines;   // the transcript afterwards
  int64_t step = 0, steps = 0;
  // This field tells "no progress seen" from a progress line that really says [0/0]: both leave
  // step and steps at 0, but the second one replaces the text.
  std::string text = "before";      // stepText afterwards ("before": untouched)
  // Unset means that the log is not compared for this case, which is not the same as expecting an
  // empty one.
  std::optional<std::string> log;   // the build log, when the case is about it
};

// The last entry of lines is the line still being written, so output that ends in a line feed
// leaves an empty string there. A carriage return drops the current line from the transcript but
// is a line feed in the log: "10%\r20%" and then "\r30%\n" leave "30%" and "" in the transcript,
// and three finished lines in the log. A progress line counts once a line feed or a carriage
// return ends it, and the last one to end wins.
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
    // The carriage return replaces the line, which still counts as progress.
    {"a CR LF pair split between pieces loses the line; the log has it",
     {"[1/2] gone\r", "\nnext"}, {"", "next"}, 1, 2, "gone", "[1/2] gone\n\nnext"},
    {"a CR LF pair in one piece also empties the line first", {"[1/2] gone\r\n"}, {"", ""}, 1, 2, "gone"},
    {"a line replaced by a carriage return is progress", {"[1/4] one\r[2/4] two\r", "[3/4] three"},
     {"[3/4] three"}, 2, 4, "two", "[1/4] one\n[2/4] two\n[3/4] three"},
    {"the last line that ends counts, however it ends", {"[1/4] one\n[2/4] two\r[3/4] three"}, {"[1/4] one", "[3/4] three"},
     2, 4, "two"},
    {"a line begun in an earlier piece is tested when it is replaced", {"[5/", "9] q\r", "x"}, {"x"}, 5, 9, "q"},
    {"a carriage return at a piece's start replaces the earlier pieces' line", {"[6/9] r", "\rs"}, {"s"}, 6, 9, "r"},
    {"empty lines replaced are nothing; a lone carriage return ends the line before it", {"\r\r[1/2] a", "\r"}, {""}, 1, 2, "a"},
    {"a carriage return at a piece's start empties text from earlier pieces", {"old", "\rnew\n"}, {"new", ""}},
    {"empty text changes nothing", {"", "a", ""}, {"a"}},
};

// Runs every row through out on an App of its own, so no line or progress of one row reaches the
// next.
TEST(Out, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    App app;
    // The run works on the App it is given: out is called on the run, and its results are read
    // from app.
    BuildRun run(app);
    // Has to come before the first out call, so that a row without progress can show that stepText
    // was left alone.
    app.stepText = "before";
    std::string logFile = dir / "build.log";
    auto log = BuildLog::open(logFile);
    // An ASSERT leaves the whole test, so a log that cannot be opened ends the table here; the
    // EXPECTs further down let the remaining rows run.
    ASSERT_TRUE(log);
    for (const auto& p : c.pieces) run.out(p, log.get());
    log->close();
    // Copied into a vector so that both sides have the same type and a mismatch prints both lists.
    EXPECT_EQ(std::vector<std::string>(app.lines.begin(), app.lines.end()), c.lines);
    EXPECT_EQ(app.step, c.step);
    EXPECT_EQ(app.steps, c.steps);
    EXPECT_EQ(app.stepText, c.text);
    // A log is written for every row, but compared just for the rows that state one.
    if (c.log) {
      EXPECT_EQ(testing::slurp(logFile), *c.log);
    }
  }
}

// Status lines as real tools redraw them on a terminal, byte for byte, each read on its own
// and cleaned as the build cleans the terminal's output. The progress after each read shows
// what the work screen shows meanwhile.
struct Progress {
  // The defaults equal the state before any progress line has ended: zeros from a new App, and the
  // text the test puts in stepText.
  int64_t step = 0, steps = 0;
  std::string text = "before";
  // EXPECT_EQ needs this; it compares the counts and the text together, so a right count with a
  // stale label still fails.
  bool operator==(const Progress&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Progress. Failures then read like "2/3 Building" instead of a dump of bytes.
void PrintTo(const Progress& p, std::ostream* os) { *os << p.step << "/" << p.steps << " " << p.text; }

// reads and after belong together by index: after[i] is the progress once reads[i] has been
// handled. Unlike in Case, the log is compared for every entry.
struct Redraw {
  const char* name;
  std::vector<std::string> reads;  // as the terminal delivers them
  std::vector<Progress> after;     // after each read
  std::vector<std::string> lines;  // the transcript at the end
  std::string log;                 // the build log at the end
};

// Wine's pseudo console paints cell by cell, hiding the cursor around each one; blanks on a
// line painted for the first time are an erase and a cursor step.
std::string wineCells(std::string_view text, bool fresh) {
  std::string out;
  // Goes byte by byte, so text must be ASCII: a longer UTF-8 character would be torn apart by the
  // escapes. With fresh set, the blank in "a b" is sent as an erase and a step to the right, with
  // no space byte, yet the transcript must show a blank there.
  for (char c : text)
    out += c == ' ' && fresh ? std::string("\x1b[?25l\x1b[K\x1b[1C\x1b[?25h") : "\x1b[?25l" + std::string(1, c) + "\x1b[?25h";
  return out;
}

TEST(Out, RedrawsOfRealTools) {
  const std::string a = "Building C object CMakeFiles/demo.dir/src/a.c.o", b = "Building C object CMakeFiles/demo.dir/src/b.c.o";
  const std::string link = "Linking C executable demo";
  // The carriage return leads each redraw, so a status line ends when the next read arrives and
  // the progress lags one read behind: the first read gives none, the second gives 0/3. The last
  // read ends two lines, the one before it and, by its line feed, its own, and so jumps to 3/3.
  const std::vector<std::string> ninjaReads = {"\r[0/3] " + a + "\x1b[K", "\r[0/3] " + b + "\x1b[K", "\r[1/3] " + a + "\x1b[K",
                                               "\r[2/3] " + b + "\x1b[K", "\r[2/3] " + link + "\x1b[K",
                                               "\r[3/3] " + link + "\x1b[K\n"};
  std::string ninjaAtOnce;
  // Leaves out the last read, the one with the line feed. The joined text therefore ends in an
  // open "[2/3] Linking" line, and the progress stays at the line before it, 2/3 with the label of
  // b.
  for (size_t i = 0; i + 1 < ninjaReads.size(); ++i) ninjaAtOnce += ninjaReads[i];
  const Progress none;
  // Expected logs that begin with a line feed come from output that opens with a carriage return
  // or a cursor move, which ends a line that is still empty. A CR LF pair in these reads keeps its
  // line, as in the Wine case, because the text is cleaned first; the table above passes such a
  // pair straight to out, and there the line is emptied.
  const Redraw cases[] = {
      {"Ninja on a terminal: one status line, redrawn",
       ninjaReads,
       {none, {0, 3, a}, {0, 3, b}, {1, 3, a}, {2, 3, b}, {3, 3, link}},
       {"[3/3] " + link, ""},
       "\n[0/3] " + a + "\n[0/3] " + b + "\n[1/3] " + a + "\n[2/3] " + b + "\n[2/3] " + link + "\n[3/3] " + link + "\n"},
      {"Ninja on a terminal, many redraws in one read",
       {ninjaAtOnce},
       {{2, 3, b}},
       {"[2/3] " + link},
       "\n[0/3] " + a + "\n[0/3] " + b + "\n[1/3] " + a + "\n[2/3] " + b + "\n[2/3] " + link},
      {"Ninja without a terminal type: a line per step",
       {"[1/3] " + a + "\n", "[2/3] " + b + "\n", "[3/3] " + link + "\n"},
       {{1, 3, a}, {2, 3, b}, {3, 3, link}},
       {"[1/3] " + a, "[2/3] " + b, "[3/3] " + link, ""},
       "[1/3] " + a + "\n[2/3] " + b + "\n[3/3] " + link + "\n"},
      {"git clone's counters below a step of the setup's own",
       {"[2/5] Getting the sources\n", "Cloning into 'dst'...\n", "remote: Enumerating objects: 302, done.\x1b[K\n",
        "remote: Counting objects:   0% (1/302)\x1b[K\rremote: Counting objects:  45% (136/302)\x1b[K\r",
        "remote: Counting objects: 100% (302/302)\x1b[K\rremote: Counting objects: 100% (302/302), done.\x1b[K\n",
        "Receiving objects:   0% (1/302)\r", "Receiving objects:  45% (136/302), 412.00 KiB | 800.00 KiB/s\r",
        "Receiving objects: 100% (302/302), 916.44 KiB | 17.97 MiB/s, done.\n"},
       std::vector<Progress>(8, {2, 5, "Getting the sources"}),
       {"[2/5] Getting the sources", "Cloning into 'dst'...", "remote: Enumerating objects: 302, done.",
        "remote: Counting objects: 100% (302/302), done.", "Receiving objects: 100% (302/302), 916.44 KiB | 17.97 MiB/s, done.",
        ""},
       "[2/5] Getting the sources\nCloning into 'dst'...\nremote: Enumerating objects: 302, done.\n"
       "remote: Counting objects:   0% (1/302)\nremote: Counting objects:  45% (136/302)\n"
       "remote: Counting objects: 100% (302/302)\nremote: Counting objects: 100% (302/302), done.\n"
       "Receiving objects:   0% (1/302)\nReceiving objects:  45% (136/302), 412.00 KiB | 800.00 KiB/s\n"
       "Receiving objects: 100% (302/302), 916.44 KiB | 17.97 MiB/s, done.\n"},
      {"a spinner below a step",
       {"[3/5] Installing the tools\n", "\r|", "\r/", "\r-", "\r\\", "\rdone\n"},
       std::vector<Progress>(6, {3, 5, "Installing the tools"}),
       {"[3/5] Installing the tools", "done", ""},
       "[3/5] Installing the tools\n\n|\n/\n-\n\\\ndone\n"},
      {"a spinner on the progress line itself",
       {"\r[4/5] Copying the game files |", "\r[4/5] Copying the game files /", "\r[4/5] Copying the game files -",
        "\r[5/5] Done\n"},
       {none, {4, 5, "Copying the game files |"}, {4, 5, "Copying the game files /"}, {5, 5, "Done"}},
       {"[5/5] Done", ""},
       "\n[4/5] Copying the game files |\n[4/5] Copying the game files /\n[4/5] Copying the game files -\n[5/5] Done\n"},
      {"bars and percentages in brackets are not progress",
       {"\r[=====>    ]  45%", "\r[##########] 100%\n", "[ 50%] \x1b[32mBuilding C object CMakeFiles/demo.dir/a.c.o\x1b[0m\n"},
       {none, none, none},
       {"[##########] 100%", "[ 50%] Building C object CMakeFiles/demo.dir/a.c.o", ""},
       "\n[=====>    ]  45%\n[##########] 100%\n[ 50%] Building C object CMakeFiles/demo.dir/a.c.o\n"},
      {"a console that moves to the first column of the status line's row",
       {"\x1b[?25l\x1b[12;1H[1/3] " + a + "\x1b[K\x1b[?25h", "\x1b[?25l\x1b[12;1H[2/3] " + b + "\x1b[K\x1b[?25h",
        "\x1b[?25l\x1b[12;1H[3/3] " + link + "\x1b[K\r\n\x1b[?25h"},
       {none, {1, 3, a}, {3, 3, link}},
       {"", "[1/3] " + a, "[2/3] " + b, "[3/3] " + link, ""},
       "\n[1/3] " + a + "\n[2/3] " + b + "\n[3/3] " + link + "\n"},
      {"Wine's pseudo console, painting cell by cell",
       {wineCells("[1/5] Building a.c.obj", true), "\r" + wineCells("[2/5] Building b.c.obj", false),
        "\r" + wineCells("[3/5] Building c.c.obj", false) + "\r\n"},
       {none, {1, 5, "Building a.c.obj"}, {3, 5, "Building c.c.obj"}},
       {"[3/5] Building c.c.obj", ""},
       "[1/5] Building a.c.obj\n[2/5] Building b.c.obj\n[3/5] Building c.c.obj\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked before the loop, which uses the index of reads for after as well and would run past
    // its end if after were shorter.
    ASSERT_EQ(c.reads.size(), c.after.size());
    TempDir dir;
    App app;
    BuildRun run(app);
    app.stepText = "before";
    auto log = BuildLog::open(dir / "build.log");
    ASSERT_TRUE(log);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      // Cleaning comes first because out keeps escape sequences as they are: without it "\x1b[K"
      // would end up in the labels, the transcript and the log.
      run.out(term::Clean(c.reads[i]), log.get());
      // The extra parentheses keep the macro from taking the commas inside the braces as
      // separators between its arguments.
      EXPECT_EQ((Progress{app.step, app.steps, app.stepText}), c.after[i]) << "after read " << i + 1;
    }
    log->close();
    EXPECT_EQ(std::vector<std::string>(app.lines.begin(), app.lines.end()), c.lines);
    EXPECT_EQ(testing::slurp(dir / "build.log"), c.log);
  }
}

// A null log is allowed, and the transcript follows the same rules: the carriage return drops
// "one", and the space in front of "two" stays.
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
  // 4999 finished lines and the empty one after the last line feed make exactly 5000, so nothing
  // has been dropped yet and the next line feed is the first to go over.
  for (int i = 0; i < 4999; ++i) text += "L" + std::to_string(i) + "\n";
  run.out(text, nullptr);
  ASSERT_EQ(app.lines.size(), 5000u);  // 4999 finished and the empty current one

  // "x" goes into the empty current line, so the count is 4999 + 4 = 5003 and L0 to L2 go. L3 is
  // then at index 0, which puts L4998 at 4995 and "x" right after it.
  run.out("x\ny\nz\ncur", nullptr);  // 5003 lines: the three oldest go
  ASSERT_EQ(app.lines.size(), 5000u);
  EXPECT_EQ(app.lines.front(), "L3");
  EXPECT_EQ(app.lines[4995], "L4998");
  EXPECT_EQ(app.lines[4996], "x");
  EXPECT_EQ(app.lines.back(), "cur");

  // One call that brings far more than the limit keeps the newest ones, current line included.
  text.clear();
  // M0 is joined to the "cur" left open above, but that line is dropped with the rest: "tail"
  // takes one of the 5000 places and the newest 4999 finished lines, M7001 to M11999, take the
  // others.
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
  // The running number makes the parts differ, so the comparisons of both ends below would notice
  // text kept from the wrong place.
  for (int i = 0; line.size() < 200000; ++i) line += "-Isrc/part" + std::to_string(i) + " ";
  // Fed in pieces of 4096 bytes without a line feed, so the limit has to hold for a line that
  // grows over many calls. The last piece may be shorter, as substr stops at the end of the text.
  for (size_t at = 0; at < line.size(); at += 4096) run.out(std::string_view(line).substr(at, 4096), log.get());
  ASSERT_EQ(app.lines.size(), 1u);  // still the line being written
  const std::string& kept = app.lines.back();
  // Room for kShownBytes from either end of the line and the mark between them.
  EXPECT_LE(kept.size(), 2 * kShownBytes + kCutMark.size());
  EXPECT_EQ(kept.substr(0, 1000), line.substr(0, 1000));
  EXPECT_EQ(kept.substr(kept.size() - 1000), line.substr(line.size() - 1000));
  EXPECT_NE(kept.find(kCutMark), std::string::npos);

  // Lines ended inside one piece are bounded too, and so is a progress label; a long line
  // that is followed by more keeps its ends as it was finished.
  const std::string tabs(4096, '\t');  // 16 KiB of spaces in the transcript
  // The first line feed ends the long line from above; the rest is a complete progress line within
  // one piece. Each tab becomes four spaces, 4096 * 4 = 16384 in all.
  run.out("\n[1/2] " + tabs + "end\n", log.get());
  // The broken byte becomes the three bytes of U+FFFD in the transcript, while the log must keep
  // it as the single byte 0xff.
  run.out(std::string(3000, 'a') + "\xff" + std::string(3000, 'b') + "\nnext", log.get());
  // The long line, the progress line, the line of a's and b's, and "next", which is still open.
  ASSERT_EQ(app.lines.size(), 4u);
  for (const auto& l : app.lines) EXPECT_LE(l.size(), 2 * kShownBytes + kCutMark.size());
  EXPECT_EQ(app.lines[0], kept);
  // Five characters of bracket, the space typed after it and the four spaces of the first tab:
  // shortening leaves the start of the line alone.
  EXPECT_EQ(app.lines[1].substr(0, 10), "[1/2]     ");
  EXPECT_EQ(app.lines[1].substr(app.lines[1].size() - 7), "    end");
  // Shortening the line must not cost its progress: the bracket is still recognised.
  EXPECT_EQ(app.step, 1);
  EXPECT_LE(app.stepText.size(), 2 * kShownBytes + kCutMark.size());
  EXPECT_EQ(app.lines[2].substr(0, 5), "aaaaa");
  EXPECT_EQ(app.lines[2].substr(app.lines[2].size() - 5), "bbbbb");
  EXPECT_EQ(app.lines[3], "next");
  log->close();
  // The log is compared with the input itself: tabs stay tabs, and neither the limit on line
  // length nor the replacement of broken bytes applies to it.
  EXPECT_EQ(testing::slurp(dir / "build.log"),
            line + "\n[1/2] " + tabs + "end\n" + std::string(3000, 'a') + "\xff" + std::string(3000, 'b') + "\nnext");
}

// One call sets two fields of App, the first string in reason and the second in reasonShown. The
// second call must replace both, or the log and the window would give different reasons.
TEST(Out, SetReasonReplacesBothForms) {
  App app;
  BuildRun run(app);
  run.setReason({"first", "erste"});
  run.setReason({"second", "zweite"});
  EXPECT_EQ(app.reason, "second");       // the launcher log's
  EXPECT_EQ(app.reasonShown, "zweite");  // the window's
}

}  // namespace
}  // namespace tamsel
