// The folder dialog on Linux, with stand-ins for zenity and kdialog first on PATH: what they
// are asked, how their answer is read, and how the choice comes back to the UI thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;
using testing::slurp;
using testing::TempDir;

// A dialog stand-in: it records its arguments and PICK_TITLE under its title, waits until the
// test writes go-<title>, prints that file's content and exits (1 when cancel-<title> exists).
std::string standIn(const std::string& ctl) {
  return "#!/bin/sh\n"
         "d='" + ctl + "'\n"
         "t=\"$PICK_TITLE\"\n"
         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args-$t.tmp\"\n"
         "/bin/mv \"$d/args-$t.tmp\" \"$d/args-$t\"\n"
         "while [ ! -e \"$d/go-$t\" ]; do /bin/sleep 0.02; done\n"
         "/bin/cat \"$d/go-$t\"\n"
         "code=0; [ -e \"$d/cancel-$t\" ] && code=1\n"
         ": > \"$d/done-$t\"\n"
         "exit $code\n";
}

class Picker : public ::testing::Test {
 protected:
  Picker() { f.env.set("PATH", bin.path()); }

  void install(const std::string& program) const { bin.write(program, standIn(ctl.path()), 0755); }
  // Confirms the dialog with this title: its stand-in prints answer.
  void answer(const std::string& title, const std::string& text, bool cancel = false) const {
    if (cancel) ctl.write("cancel-" + title, "");
    ctl.write("tmp-" + title, text);
    ASSERT_EQ(std::rename((ctl / ("tmp-" + title)).c_str(), (ctl / ("go-" + title)).c_str()), 0);
  }
  bool waitFor(const std::string& file) {
    return f.stepUntil([&] { return ::access((ctl / file).c_str(), F_OK) == 0; });
  }
  std::vector<std::string> argsOf(const std::string& title) {
    EXPECT_TRUE(waitFor("args-" + title));
    std::vector<std::string> out;
    std::string s = slurp(ctl / ("args-" + title));
    for (size_t i = 0, j; (j = s.find('\n', i)) != std::string::npos; i = j + 1) out.push_back(s.substr(i, j - i));
    return out;
  }
  // Opens a dialog whose continuation records (title, folder).
  void pick(const std::string& title) {
    f.app().pickFolder(title, [this, title](const std::string& folder) { got.emplace_back(title, folder); });
  }

  AppFixture f;
  TempDir bin, ctl;
  std::vector<std::pair<std::string, std::string>> got;
};

TEST_F(Picker, ZenityIsAskedWithTheTitleAndItsAnswerIsTidied) {
  install("zenity");
  const std::string title = "Say \"hi\" to $HOME & `friends`";
  pick(title);
  // The stand-in files what it records under $PICK_TITLE, so finding it proves the title
  // arrived in the environment too.
  EXPECT_EQ(argsOf(title),
            (std::vector<std::string>{"--file-selection", "--directory", "--title=" + title}));

  // Each answer and the folder it gives, all dialogs open at once.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"  /games/demo//\n", "/games/demo"},
      {"/\n", "/"},
      {"\\", "\\"},
      {"C:\\", "C:"},
      {"/a\\/\\/", "/a"},
      {"\t/with space/ \n", "/with space"},
  };
  for (size_t i = 0; i < answers.size(); ++i) pick("t" + std::to_string(i));
  answer(title, "/first\n");
  for (size_t i = 0; i < answers.size(); ++i) answer("t" + std::to_string(i), answers[i].first);
  ASSERT_TRUE(f.stepUntil([&] { return got.size() == answers.size() + 1; }));
  std::map<std::string, std::string> byTitle(got.begin(), got.end());
  EXPECT_EQ(byTitle[title], "/first");
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(byTitle["t" + std::to_string(i)], answers[i].second) << "answer " << answers[i].first;
}

TEST_F(Picker, ACancelOrABlankAnswerChangesNothing) {
  install("zenity");
  f.app().msg = "kept";
  pick("cancel");
  pick("blank");
  answer("cancel", "/somewhere\n", /*cancel=*/true);
  answer("blank", " \n ");
  ASSERT_TRUE(waitFor("done-cancel"));
  ASSERT_TRUE(waitFor("done-blank"));
  // A dialog confirmed after both have ended: once its answer is in, theirs would be too.
  pick("after");
  answer("after", "/after");
  ASSERT_TRUE(f.stepUntil([&] { return !got.empty(); }));
  for (int i = 0; i < 10; ++i) {
    f.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"after", "/after"}}));
  EXPECT_EQ(f.app().msg, "kept");
}

TEST_F(Picker, DialogsApplyInTheOrderTheyWereConfirmed) {
  install("zenity");
  pick("one");
  pick("two");
  ASSERT_TRUE(waitFor("args-one"));
  ASSERT_TRUE(waitFor("args-two"));
  answer("two", "/from-two\n");
  ASSERT_TRUE(f.stepUntil([&] { return got.size() == 1; }));
  answer("one", "/from-one\n");
  ASSERT_TRUE(f.stepUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"two", "/from-two"}, {"one", "/from-one"}}));
}

TEST_F(Picker, KdialogServesWhenThereIsNoZenity) {
  install("kdialog");
  pick("Where");
  EXPECT_EQ(argsOf("Where"),
            (std::vector<std::string>{"--getexistingdirectory", f.dir / "home", "--title", "Where"}));
  answer("Where", "/picked\n");
  ASSERT_TRUE(f.stepUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0].second, "/picked");
}

TEST_F(Picker, WithNeitherProgramTheStatusLineSaysWhatToInstall) {
  pick("nothing");
  EXPECT_EQ(f.app().msg, "No folder dialog is available: install zenity or kdialog.");
  f.step();
  EXPECT_TRUE(got.empty());
}

TEST_F(Picker, ChooseGameChecksTheFolder) {
  install("zenity");
  const std::string title = "The folder Demo Quest is installed in";
  f.dir.write("good/demo.dat", "data");
  f.dir.mkdir("bad");
  std::string before = f.app().st.Game, beforeFound = f.app().found;

  f.app().chooseGame();
  argsOf(title);
  answer(title, f.dir / "bad\n");
  ASSERT_TRUE(f.stepUntil([&] { return !f.app().msg.empty(); }));
  EXPECT_EQ(f.app().msg, "That folder has no demo.dat. Pick the one the game is installed in.");
  EXPECT_EQ(f.app().st.Game, before);
  EXPECT_EQ(f.app().found, beforeFound);

  ::unlink((ctl / ("go-" + title)).c_str());
  ::unlink((ctl / ("args-" + title)).c_str());
  f.app().chooseGame();
  argsOf(title);
  answer(title, f.dir / "good/\n");
  ASSERT_TRUE(f.stepUntil([&] { return f.app().msg.empty(); }));
  EXPECT_EQ(f.app().st.Game, f.dir / "good");
  EXPECT_EQ(f.app().found, "Chosen by you");
}

TEST_F(Picker, ChooseRootTakesTheFolderAndLooksForLaunchers) {
  install("zenity");
  f.dir.write("other/demo/Demo Quest (recomp).sh", "echo\n");
  f.app().msg = "kept";
  screen before = f.app().scr;
  f.app().chooseRoot();
  EXPECT_EQ(argsOf("Where to build it").back(), "--title=Where to build it");
  answer("Where to build it", f.dir / "other\n");
  ASSERT_TRUE(f.stepUntil([&] { return f.app().st.Root == f.dir / "other"; }));
  EXPECT_EQ(f.app().launchers, std::vector<std::string>{f.dir / "other/demo/Demo Quest (recomp).sh"});
  EXPECT_EQ(f.app().scr, before);
  EXPECT_EQ(f.app().msg, "kept");
}

}  // namespace
}  // namespace tamsel
