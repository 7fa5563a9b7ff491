// The maker's guide and its examples (docs/makers.md, docs/examples/): the guide's copies are
// the files word for word, the example manifest is sound and shows every key the guide's
// table quotes, the bash setup builds through Tamsel to a Play button and fails the way the
// guide says, and the PowerShell setup is lexically whole and takes what the manifest passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>

#include "base/files.h"
#include "check/check.h"
#include "support/build_fixture.h"
#include "support/process.h"

namespace tamsel {
namespace {

using testing::slurp;
using testing::ZipEntry;

const std::string kDocs = TAMSEL_DOCS;
std::string example(const std::string& name) { return slurp(kDocs + "/examples/" + name); }

TEST(MakersGuide, QuotesEveryExampleWordForWord) {
  std::string guide = slurp(kDocs + "/makers.md");
  std::regex quoted(R"(<!-- quoted from docs/examples/([a-z0-9.]+)[^>]*-->\n```[a-z]*\n)");
  std::set<std::string> seen;
  for (std::sregex_iterator it(guide.begin(), guide.end(), quoted), end; it != end; ++it) {
    std::string name = (*it)[1];
    size_t from = it->position() + it->length();
    size_t close = guide.find("```\n", from);
    ASSERT_NE(close, std::string::npos) << name;
    EXPECT_EQ(guide.substr(from, close - from), example(name)) << "the guide's copy of " << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"launcher.json", "setup.ps1", "setup.sh"}));
}

// Each example of the guide's table of keys is a piece of the example manifest.
TEST(MakersGuide, KeyExamplesComeFromTheExampleManifest) {
  std::string guide = slurp(kDocs + "/makers.md");
  std::string manifest = example("launcher.json");
  size_t start = guide.find("\n## Every key of the manifest");
  ASSERT_NE(start, std::string::npos);
  std::string section = guide.substr(start, guide.find("\n## ", start + 1) - start);
  std::regex row(R"(\n\|[^\n]*\| `([^\n]*)` \|)");
  size_t rows = 0;
  for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it, ++rows) {
    std::string piece = std::regex_replace((*it)[1].str(), std::regex(R"(\\\|)"), "|");
    EXPECT_NE(manifest.find(piece), std::string::npos) << piece;
  }
  EXPECT_GE(rows, 15u) << "every key has a row with an example";
}

TEST(MakersGuide, TheExampleManifestIsSound) {
  auto fs = check::manifestProblems(example("launcher.json"), "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(check::report("launcher.json", fs), "launcher.json: sound\n");
}

// The bash setup built through Tamsel as a player's build runs it: archives from a loopback
// stand-in for the code-hosting service, the setup in its terminal, the outcome.
class ExampleBuild : public testing::BuildFixture {
 public:
  void SetUp() override {
    auto m = loadManifest(example("launcher.json"));
    ASSERT_FALSE(m.error);
    app().load(std::move(m.value));
    fx.dir.write("game/lantern.x86_64", "game");
    fx.dir.write("game/data/lantern.pak", "data");
    app().st.Game = fx.dir / "game";
    app().st.Root = fx.dir / "recomp";
    ASSERT_TRUE(app().m.isGame(app().st.Game));
    std::string top = "lantern-isle-" + app().commit + "/";
    srv.serve("/example-maker/lantern-isle/archive/" + app().commit + ".zip",
              testing::zipBytes(fx.dir / "p.zip", {ZipEntry::folder(top), ZipEntry::file(top + "setup.sh", example("setup.sh")),
                                                   ZipEntry::file(top + "setup.ps1", example("setup.ps1"))}));
    const source& runtime = app().m.Sources.at(0);
    srv.serve("/" + runtime.Repo + "/archive/" + runtime.Ref + ".zip",
              testing::zipBytes(fx.dir / "r.zip", {ZipEntry::file("rt/README", "runtime")}));
  }
};

TEST_F(ExampleBuild, EndsWithItsLaunchFile) {
  app().st.Picked = {"web", "native"};
  app().build();
  ASSERT_TRUE(waitBuilds(1));
  EXPECT_EQ(app().scr, scDone) << transcript();
  EXPECT_EQ(app().launchers, std::vector<std::string>{app().repoDir() + "/Lantern Isle (recomp).sh"});
  {
    std::lock_guard lock(app().mu);
    EXPECT_EQ(app().step, 3);
    EXPECT_EQ(app().steps, 3);
    EXPECT_EQ(app().stepText, "Writing the launcher");
  }
  std::string t = transcript();
  EXPECT_NE(t.find("[2/3] Building for native,web\n  target native\n  target web\n"), std::string::npos) << t;
  EXPECT_EQ(slurp(app().repoDir() + "/build/lantern.pak"), "data");
  EXPECT_TRUE(fileExists(app().st.Root + "/lantern-isle/lib/runtime/README"));
}

TEST_F(ExampleBuild, AFailedCommandStopsWithItsReason) {
  fx.dir.write("recomp/lantern-isle/build", "a file where the setup makes its folder");
  app().build();
  ASSERT_TRUE(waitBuilds(1));
  EXPECT_EQ(app().scr, scFail);
  EXPECT_EQ(reason(), "Building failed (exit code 1)") << transcript();
}

// Without PowerShell on this machine the script is only read: its strings, comments and
// brackets close, its parameters are those the manifest passes, and its progress lines count
// up to the same total as the bash setup's. With pwsh on PATH it also runs.
std::string withoutStringsAndComments(const std::string& s, std::string& problem) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '#') {
      size_t nl = s.find('\n', i);
      i = nl == std::string::npos ? s.size() : nl - 1;
    } else if (c == '"' || c == '\'') {
      size_t j = i + 1;
      for (; j < s.size(); ++j) {
        if (c == '"' && s[j] == '`') ++j;                                     // the escape character
        else if (s[j] == c && j + 1 < s.size() && s[j + 1] == c) ++j;          // a doubled quote
        else if (s[j] == c) break;
      }
      if (j >= s.size()) problem = "a string that never closes, from offset " + std::to_string(i);
      out += c == '"' ? "\"\"" : "''";
      i = j;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(MakersGuide, ThePowerShellSetupIsWholeAndTakesTheManifestsArguments) {
  std::string ps = example("setup.ps1"), problem;
  std::string code = withoutStringsAndComments(ps, problem);
  EXPECT_EQ(problem, "");
  std::string stack;
  for (char c : code) {
    if (c == '(' || c == '{' || c == '[') stack += c;
    if (c == ')' || c == '}' || c == ']') {
      char open = c == ')' ? '(' : c == '}' ? '{' : '[';
      ASSERT_FALSE(stack.empty()) << "a closing " << c << " without its opening one";
      ASSERT_EQ(stack.back(), open) << "a " << c << " closes a " << stack.back();
      stack.pop_back();
    }
  }
  EXPECT_EQ(stack, "") << "brackets left open";

  auto m = loadManifest(example("launcher.json")).value;
  const auto& cmd = m.Setup.at("windows");
  for (size_t i = 0; i + 1 < cmd.size(); ++i) {
    if (cmd[i].size() > 1 && cmd[i][0] == '-' && (cmd[i + 1] == "{game}" || cmd[i + 1] == "{choices}")) {
      EXPECT_NE(ps.find("$" + cmd[i].substr(1)), std::string::npos) << "the script takes no " << cmd[i];
    }
  }
  EXPECT_NE(std::find(cmd.begin(), cmd.end(), "setup.ps1"), cmd.end());

  auto steps = [](const std::string& text) {
    std::vector<std::string> found;
    std::regex line(R"(\[(\d+)/(\d+)\] )");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
      found.push_back((*it)[1].str() + "/" + (*it)[2].str());
    return found;
  };
  EXPECT_EQ(steps(ps), (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(steps(example("setup.sh")), steps(ps));

  if (std::system("command -v pwsh >/dev/null 2>&1") != 0) {
    std::printf("SKIPPED running setup.ps1: no pwsh on this machine; it was read, not run\n");
    return;
  }
  testing::TempDir dir;
  dir.write("game/data/lantern.pak", "data");
  dir.write("project/setup.ps1", ps);
  auto ran = testing::runProgram({"sh", "-c", "cd \"$1\" && pwsh -NoProfile -File setup.ps1 -Game \"$2\" -Targets web",
                                  "sh", dir / "project", dir / "game"},
                                 {});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("[3/3] Writing the launcher"), std::string::npos) << ran.out;
  EXPECT_TRUE(fileExists(dir / "project/Lantern Isle (recomp).cmd"));
}

}  // namespace
}  // namespace tamsel
