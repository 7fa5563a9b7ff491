// Command-line rules: dashes, values, switches, where parsing stops, help and problems.
#include <gtest/gtest.h>

#include "start/options.h"

namespace tamsel {
namespace {

// Checks the command-line parser against a table of argument lists, and the usage text against
// phrases it must contain. Each row goes through parseOptions with its own default for the all
// switch, and the parsed values are compared only when the row expects neither a problem nor help.
// The rows share no state, so their order does not matter.
TEST(Options, Table) {
  // Rows are filled in member order, so a field inserted before an existing one would shift the
  // values of the rows below. New fields belong at the end, with a default.
  struct Case {
    std::vector<std::string> args;
    // Handed to parseOptions as its second argument. The two rows without arguments show all
    // following it, and the "-all=false" row shows an explicit value winning over a default of
    // true.
    bool allDefault;
    std::string shots;
    bool build, all, help;
    bool problem;
    // Rows that leave out check and lang still assert, through these defaults, that both come back
    // empty.
    std::string check = "";
    std::string lang = "";
  } cases[] = {
      {{}, false, "", false, false, false, false},
      {{}, true, "", false, true, false, false},
      {{"-shots", "out"}, false, "out", false, false, false, false},
      {{"--shots=out"}, false, "out", false, false, false, false},
      {{"-shots="}, false, "", false, false, false, false},
      {{"-build"}, false, "", true, false, false, false},
      {{"--build=false", "-all"}, false, "", false, true, false, false},
      {{"-all=false"}, true, "", false, false, false, false},
      {{"-build", "false"}, false, "", true, false, false, false},  // a switch takes no next argument
      {{"stray", "-build"}, false, "", false, false, false, false}, // parsing stops at a non-option
      {{"--", "-build"}, false, "", false, false, false, false},
      {{"-h"}, false, "", false, false, true, false},
      {{"--help"}, false, "", false, false, true, false},
      {{"-nope"}, false, "", false, false, false, true},
      {{"-build=maybe"}, false, "", false, false, false, true},
      {{"-shots"}, false, "", false, false, false, true},
      {{"---build"}, false, "", false, false, false, true},
      {{"-check", "launcher.json"}, false, "", false, false, false, false, "launcher.json"},
      {{"--check=my port/launcher.json", "-build"}, false, "", true, false, false, false, "my port/launcher.json"},
      {{"-check"}, false, "", false, false, false, true},
      {{"-lang", "de"}, false, "", false, false, false, false, "", "de"},
      {{"--lang=pt-BR", "-build"}, false, "", true, false, false, false, "", "pt-BR"},
      {{"-lang", "xx"}, false, "", false, false, false, true},  // a language Tamsel does not have
      {{"-lang"}, false, "", false, false, false, true},
  };
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    auto got = parseOptions(c.args, c.allDefault);
    EXPECT_EQ(!got.problem.empty(), c.problem) << label << ": " << got.problem;
    EXPECT_EQ(got.help, c.help) << label;
    // After a problem or help the remaining fields are not compared, so the false and empty values
    // in those rows promise nothing about what the parser returns.
    if (c.problem || c.help) continue;
    EXPECT_EQ(got.options.shots, c.shots) << label;
    EXPECT_EQ(got.options.build, c.build) << label;
    EXPECT_EQ(got.options.all, c.all) << label;
    EXPECT_EQ(got.options.check, c.check) << label;
    EXPECT_EQ(got.options.lang, c.lang) << label;
  }
}

TEST(Options, UsageNamesEveryOptionWithItsHelpAndDefault) {
  std::string u = usage("tamsel", true);
  // Each phrase is searched for on its own, so the order and layout of the usage text may change,
  // but the wording and case of each phrase may not.
  for (const char* want : {"-shots", "render each screen into this folder as a PNG, then quit", "-build",
                           "start building at once (the game found or chosen before)", "-all",
                           "the all-games launcher: open on the list of games (default true)", "-check file",
                           "status 0 when it is sound, 1 when it has errors", "-lang code",
                           "the window's language", "de, ", "en_XA (the pseudo-language)"})
    EXPECT_NE(u.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace tamsel
