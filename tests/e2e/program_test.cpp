// The executable as a user meets it: options, the start record, fatal start-up errors and
// where the launcher log lives. Runs without a display, so no window or message box opens.
#include <signal.h>
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "support/zip_maker.h"
#include "support/http_server.h"
#include "support/process.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::Finished;
using testing::runProgram;
using testing::slurp;
using testing::TempDir;

class Program : public ::testing::Test {
 protected:
  TempDir dir;
  std::map<std::string, std::optional<std::string>> env{
      {"HOME", dir / "home"},          {"XDG_CONFIG_HOME", dir / "config"},
      {"TMPDIR", dir.path()},          {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt}};
  std::string log() const { return slurp(dir / "config/tamsel/launcher.log"); }
  Finished run(std::vector<std::string> argv) { return runProgram(argv, env); }
};

const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )";

TEST_F(Program, HelpAndBadOptionsLogNothing) {
  Finished help = run({TAMSEL_EXE, "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-shots"), std::string::npos);
  for (const char* bad : {"-nope", "-build=maybe", "--shots"}) {
    Finished f = run({TAMSEL_EXE, bad});
    EXPECT_EQ(f.status, 2) << bad;
    EXPECT_NE(f.err.find("Usage"), std::string::npos) << bad;
  }
  EXPECT_EQ(log(), "");
}

// -check reads the file it is given, never the embedded manifest (the broken variant checks
// just as well), reports on standard output and logs nothing.
TEST_F(Program, CheckReportsEveryProblemAndExitsOneOnErrors) {
  dir.write("sound.json", R"({"title": "Demo", "repo": "Mossgrove/demo", "game": {"name": "Demo", "files": ["demo.dat"]},
    "setup": {"default": ["sh", "setup.sh", "{game}"]}, "play": "* (recomp).*"})");
  dir.write("broken.json", R"({"title": "Demo", "repo": "Mossgrove/demo", "accent": "green",
    "setup": {"default": ["sh", "setup.sh"]}, "play": "*.exe", "colour": 1})");
  for (const char* exe : {TAMSEL_EXE, TAMSEL_BROKEN_EXE}) {
    Finished good = run({exe, "-check", dir / "sound.json"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, dir / "sound.json" + ": sound\n");
  }
  Finished bad = run({TAMSEL_EXE, "--check=" + dir / "broken.json"});
  EXPECT_EQ(bad.status, 1);
  std::string f = dir / "broken.json";
  EXPECT_EQ(bad.out, f + ": error: accent: \"green\" is not a colour written #rrggbb: the default #d0342c would show\n" +
                         f + ": error: play: \"*.exe\" never names a launch file: Windows starts .cmd, .lnk and .bat "
                             "files, the other systems .sh and .command files\n" +
                         f + ": warning: colour: not a key Tamsel reads: it is ignored\n" + f + ": 2 errors, 1 warning\n");
  Finished missing = run({TAMSEL_EXE, "-check", dir / "nowhere.json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(dir / "nowhere.json" + ": "), std::string::npos) << missing.err;
  EXPECT_NE(run({TAMSEL_EXE, "-h"}).out.find("  -check file\n"), std::string::npos);
  EXPECT_EQ(log(), "");
}

TEST_F(Program, BrokenManifestStopsThroughFatal) {
  Finished f = run({TAMSEL_BROKEN_EXE});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err.rfind("launcher.json: ", 0), 0u) << f.err;
  std::regex want(stamp + "start " + TAMSEL_BROKEN_EXE + R"( v0\.2\.0 \(0123456789abcdef0123456789abcdef01234567\)\n)" +
                  stamp + "stopped: launcher.json: [^\n]+\n");
  EXPECT_TRUE(std::regex_match(log(), want)) << log();

  Finished all = run({TAMSEL_BROKEN_EXE, "-all"});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err.rfind("catalog.json: ", 0), 0u) << all.err;
}

// A repository written as a path would name a state file outside Tamsel's folder (on Windows,
// where a backslash separates folders): the manifest is refused before anything is read.
TEST_F(Program, ARepositoryThatIsAPathStopsThroughFatal) {
  Finished f = run({TAMSEL_HOSTILE_EXE});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err.rfind(R"(launcher.json: repo: "o/..\..\x" is not a repository written owner/name)", 0), 0u) << f.err;
  EXPECT_NE(log().find(R"(stopped: launcher.json: repo: "o/..\..\x" is not)"), std::string::npos) << log();
}

TEST_F(Program, ReadOnlyLogStillEndsWithStatusOne) {
  dir.write("config/tamsel/launcher.log", "old\n", 0444);
  Finished f = run(testing::withPermissionsApplying({TAMSEL_BROKEN_EXE}));
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(log(), "old\n");
}

TEST_F(Program, WithoutAConfigFolderTheLogGoesToTheTemporaryFolder) {
  env["HOME"] = std::nullopt;
  env["XDG_CONFIG_HOME"] = std::nullopt;
  Finished f = run({TAMSEL_BROKEN_EXE});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(slurp(dir / "tamsel/launcher.log").find("stopped: launcher.json: "), std::string::npos);
}

TEST_F(Program, StartRecordsAppendAcrossRuns) {
  for (int run = 0; run < 2; ++run) {
    Finished f = this->run({TAMSEL_EXE, "-shots", dir / "shots"});
    ASSERT_EQ(f.status, 0) << f.err;
  }
  std::string line = stamp + "start " + TAMSEL_EXE + " v0\\.2\\.0 \\(" + TAMSEL_COMMIT_VALUE + "\\)\n";
  EXPECT_TRUE(std::regex_match(log(), std::regex(line + line))) << log();
}

// The language: from the environment or -lang; one whose letters the fonts lack shows English
// and says so in the launcher log; an unknown one is a bad option.
TEST_F(Program, TheLanguageComesFromTheEnvironmentOrTheOption) {
  // The tour's second picture (the game not found): nothing in it changes from run to run.
  auto tour = [&](const std::string& name, std::vector<std::string> argv) {
    argv.insert(argv.begin(), TAMSEL_EXE);
    argv.insert(argv.end(), {"-shots", dir / name});
    Finished f = run(argv);
    EXPECT_EQ(f.status, 0) << name << ": " << f.err;
    return slurp(dir / (name + "/screen-1.png"));
  };
  const std::string english = tour("en", {});
  ASSERT_FALSE(english.empty());
  env["LANGUAGE"] = "nl:de";
  const std::string german = tour("de", {});
  EXPECT_TRUE(german != english);
  EXPECT_TRUE(tour("de-by-option", {"-lang", "de"}) == german);
  EXPECT_TRUE(tour("en-by-option", {"-lang=en"}) == english);  // the option over the environment
  env["LANGUAGE"] = std::nullopt;
  EXPECT_EQ(log().find("language "), std::string::npos) << log();

  // No Japanese letters in the embedded fonts: English, and the log says why.
  EXPECT_TRUE(tour("ja", {"-lang", "ja"}) == english);
  EXPECT_NE(log().find("language ja: the fonts have no letters for"), std::string::npos) << log();

  Finished bad = run({TAMSEL_EXE, "-lang", "xx"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("invalid value \"xx\" for -lang: Tamsel speaks en, "), std::string::npos) << bad.err;
  EXPECT_NE(run({TAMSEL_EXE, "-h"}).out.find("-lang code"), std::string::npos);
}

// With -build and no window to open (no display): nothing is started that would keep the
// process from ending (before, the build ran and the process waited for its setup to end).
TEST_F(Program, BuildWithoutAWindowEndsAtOnce) {
  testing::HttpServer srv;
  std::string top = "e2edemo-" + std::string(E2E_WINDOW_COMMIT) + "/";
  srv.serve("/Mossgrove/e2edemo/archive/" + std::string(E2E_WINDOW_COMMIT) + ".zip",
            testing::zipBytes(dir / "src.zip", {testing::ZipEntry::folder(top),
                                                testing::ZipEntry::file(top + "setup.sh",
                                                                        slurp(std::string(E2E_TESTDATA) + "/setup.sh"))}));
  dir.write("game/demo.dat", "demo");
  dir.write("control/mode", "hang\n");
  dir.write("config/tamsel/e2edemo.json",
            R"({"root": ")" + dir / "builds" + R"(", "game": ")" + dir / "game" + R"(", "built": "", "picked": []})");
  env["E2E_CONTROL"] = dir / "control";
  env["SDL_VIDEODRIVER"] = "x11";  // without a display, SDL would fall back to an unseen window
  env["TAMSEL_WEB_BASE"] = env["TAMSEL_API_BASE"] = env["TAMSEL_RAW_BASE"] = srv.url();

  Finished f = runProgram({TAMSEL_WINDOW_EXE, "-build"}, env, 60);
  // A setup that the old order left running goes with the test.
  std::string setup = slurp(dir / "control/setup.pid");
  if (!setup.empty()) ::kill(-std::stoi(setup), SIGKILL), ::kill(std::stoi(setup), SIGKILL);
  EXPECT_EQ(f.status, 1) << f.err;
  EXPECT_TRUE(std::regex_search(log(), std::regex(stamp + "stopped: [^\n]+\n$"))) << log();
  EXPECT_EQ(log().find("setup exit"), std::string::npos) << log();
  EXPECT_TRUE(setup.empty()) << "the setup ran";
  EXPECT_TRUE(srv.requests().empty());
}

}  // namespace
}  // namespace tamsel
