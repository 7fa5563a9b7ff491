// Windows command-line quoting: what CommandLineToArgvW gives back from what we write.
#include <gtest/gtest.h>

#include "term/cmdline.h"
#include "term/cmdline_cases.h"

namespace tamsel::term {
namespace {

// Checks Windows command lines in both directions. Exact quoted text is compared separately for
// the program path and for arguments, because the parser reads no escapes in the first word: a
// quote inside a path is dropped, while one in an argument is escaped. The parser is then held to
// a shared table, and finally quoted lines are parsed back to the strings they were made from.
TEST(CommandLine, ProgramPath) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(C:\Tools\setup.exe)", R"(C:\Tools\setup.exe)"},
      {R"(C:\Program Files\Git\bin\bash.exe)", R"("C:\Program Files\Git\bin\bash.exe")"},
      {"", R"("")"},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"a\x1f" "b", "\"a\x1f" "b\""},
      {R"("quoted)", R"("quoted")"},
      {R"(C:\odd "dir"\x.exe)", R"("C:\odd dir\x.exe")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteProgram(in), want) << in;
}

TEST(CommandLine, Arguments) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(a\\b c\\)", R"("a\\b c\\\\")"},
      {"\"", R"(\")"},
      {"{game}=C:\\Games\\X Y", R"("{game}=C:\Games\X Y")"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteArg(in), want) << in;
  // The empty argument must be written as "", or it would disappear between the spaces.
  EXPECT_EQ(commandLine(R"(C:\x.exe)", {"", "a b", "c"}), R"(C:\x.exe "" "a b" c)");
}

// The parser against splits that Windows' CommandLineToArgvW gives (the Windows test program
// checks the same table against the real one).
TEST(CommandLine, SplitLikeWindows) {
  for (const auto& [line, want] : cases::splits()) EXPECT_EQ(splitCommandLine(line), want) << line;
}

TEST(CommandLine, RoundTrip) {
  const auto& args = cases::roundTripArgs();
  for (const auto& program : cases::roundTripPrograms()) {
    // The split returns the program as its first element, so it leads the expected list.
    std::vector<std::string> want{program};
    want.insert(want.end(), args.begin(), args.end());
    // All arguments share one line, so a wrongly closed quote also shows in the arguments after
    // it.
    EXPECT_EQ(splitCommandLine(commandLine(program, args)), want) << commandLine(program, args);
  }
}

}  // namespace
}  // namespace tamsel::term
