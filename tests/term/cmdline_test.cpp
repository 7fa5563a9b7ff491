// Windows command-line quoting: what CommandLineToArgvW gives back from what we write.
#include <gtest/gtest.h>

#include "term/cmdline.h"

namespace tamsel::term {
namespace {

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
  EXPECT_EQ(commandLine(R"(C:\x.exe)", {"", "a b", "c"}), R"(C:\x.exe "" "a b" c)");
}

// The parser against splits that Windows' CommandLineToArgvW is documented (and was seen
// under Wine) to give.
TEST(CommandLine, SplitLikeWindows) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {R"(prog a b)", V{"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" "a b" c)", V{R"(C:\Program Files\x.exe)", "a b", "c"}},
      {R"(C:\a\"b c)", V{R"(C:\a\"b)", "c"}},  // the program name knows no escapes
      {R"(p "" x)", V{"p", "", "x"}},
      {R"(p a\\\"b)", V{"p", R"(a\"b)"}},
      {R"(p a\\"b c")", V{"p", R"(a\b c)"}},
      {R"(p a\\\\b)", V{"p", R"(a\\\\b)"}},
      {R"(p "a""b")", V{"p", R"(a"b)"}},
      {"p \t a  \t", V{"p", "a"}},
      {R"(p "unterminated arg)", V{"p", "unterminated arg"}},
      {R"("p"x y)", V{"p", "x", "y"}},
      {"p", V{"p"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(splitCommandLine(line), want) << line;
}

TEST(CommandLine, RoundTrip) {
  const std::vector<std::string> args = {"", " ", "\"", "\\", "\\\\", "a\\", "a b\\", "a b\\\\",
                                         "\\\"", "\"\"", "\" \"", "x\"y z", "tab\there", "{choices}",
                                         "C:\\Games\\My Game\\", "--flag=\"v\\\"", "\n", "a\nb"};
  for (const std::string program : {R"(C:\Tools\x.exe)", R"(C:\Program Files\x.exe)", ""}) {
    std::vector<std::string> got = splitCommandLine(commandLine(program, args));
    std::vector<std::string> want{program};
    want.insert(want.end(), args.begin(), args.end());
    EXPECT_EQ(got, want) << commandLine(program, args);
  }
}

}  // namespace
}  // namespace tamsel::term
