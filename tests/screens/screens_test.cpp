// The start, target, work, done and failure screens, driven headless: clicks at the places
// the screens draw their buttons, and pixel probes of what they paint.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>

#include "base/os.h"
#include "desktop/launchers.h"
#include "support/app_fixture.h"
#include "support/process.h"

namespace tamsel {
namespace {

using testing::AppFixture;

Color px(AppFixture& f, int x, int y) { return f.engine().frame().pixel(x, y); }

void show(App& app, screen s) {
  std::lock_guard lock(app.mu);
  app.scr = s;
}

// Whether any pixel of the band (x0..x1, y0..y1) differs from the colour behind it.
bool inked(AppFixture& f, int x0, int y0, int x1, int y1, Color behind) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!(px(f, x, y) == behind)) return true;
  return false;
}

// Whether a line of text drawn at y (12-unit mono, left part of a transcript box) shows.
bool textRow(AppFixture& f, double y, Color behind) {
  auto top = static_cast<int>(y);
  return inked(f, 52, top + 3, 200, top + 11, behind);
}

// The raw pixels of a rectangle of the frame, for comparing two renderings.
std::string area(AppFixture& f, int x0, int y0, int x1, int y1) {
  std::string out;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Color c = px(f, x, y);
      out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
  return out;
}

// A fixture whose game folder holds the test manifest's one required file.
struct WithGame : AppFixture {
  explicit WithGame(double scale = 1.0) : AppFixture(false, scale) {
    dir.write("game/demo.dat", "");
    app().st.Game = dir / "game";
    app().found = "The folder you chose before";
  }
};

TEST(StartScreen, ThroughTheTargetScreenAndBack) {
  WithGame f;
  App& app = f.app();
  ASSERT_EQ(app.scr, scStart);
  ASSERT_EQ(app.m.Choices.size(), 3u);  // alpha, beta, gamma
  f.step();
  EXPECT_EQ(px(f, 62, 167), good);
  EXPECT_EQ(px(f, 640, 482), app.accent);  // "Choose what to build", enabled

  f.click(700, 500);
  ASSERT_EQ(app.scr, scChoose);
  const Color boxes[3] = {px(f, 61, 200), px(f, 338, 200), px(f, 615, 200)};
  for (const Color& c : boxes) EXPECT_EQ(c, edge);
  EXPECT_EQ(px(f, 670, 537), panel);  // nothing ticked: "Build" disabled

  f.click(40, 190);   // tile 0
  f.click(600, 230);  // tile 2, second column edge x 590 .. 856
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(px(f, 61, 200), app.accent);
  EXPECT_EQ(px(f, 338, 200), edge);
  EXPECT_EQ(px(f, 615, 200), app.accent);
  // The tick mark: white on the middle of its first stroke.
  Color tick = px(f, 57, 210);
  EXPECT_GT(tick.r, 240);
  EXPECT_GT(tick.g, 240);
  EXPECT_EQ(px(f, 670, 537), app.accent);  // "Build 2"

  f.click(305, 235);  // the gap between tiles 0 and 1 (302 .. 313) is nobody's
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"alpha", "gamma"}));
  f.click(302, 180);  // tile 0's right edge (302) is outside it
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"alpha", "gamma"}));
  f.click(301, 235);  // its last column and row are inside it
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"gamma"}));
  f.click(36, 180);  // so is the top-left corner
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"gamma", "alpha"}));
  f.click(36, 180);
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"gamma"}));

  f.click(250, 530);  // "Select all"
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  f.click(250, 530);  // now "Select none"
  EXPECT_TRUE(app.st.Picked.empty());
  EXPECT_EQ(px(f, 670, 537), panel);
  f.click(700, 530);  // the disabled build button does nothing
  EXPECT_EQ(app.scr, scChoose);

  f.click(100, 530);  // "Back"
  EXPECT_EQ(app.scr, scStart);
}

TEST(StartScreen, SelectionButtonAndTheCountIgnoreUnknownIds) {
  WithGame f;
  App& app = f.app();
  show(app, scChoose);
  app.st.Picked = {"retired", "beta"};
  f.step();
  EXPECT_EQ(px(f, 61, 200), edge);
  EXPECT_EQ(px(f, 338, 200), app.accent);
  f.click(250, 530);  // one of three ticked: "Select all" drops the stale id
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  // Two targets sharing an id tick together and each counts: 2 of 2 reads "Select none".
  app.m.Choices = {{"same", "One", ""}, {"same", "Two", ""}};
  app.st.Picked = {"same"};
  f.step();
  EXPECT_EQ(px(f, 61, 200), app.accent);
  EXPECT_EQ(px(f, 338, 200), app.accent);
  f.click(250, 530);
  EXPECT_TRUE(app.st.Picked.empty());
  f.click(40, 190);  // either tile ticks both
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"same"}));
  EXPECT_EQ(px(f, 338, 200), app.accent);
  f.click(320, 190);
  EXPECT_TRUE(app.st.Picked.empty());
}

TEST(StartScreen, ThirteenTargetsMakeFiveRowsAndHoverLightensATile) {
  WithGame f;
  App& app = f.app();
  app.m.Choices.clear();
  for (int i = 0; i < 13; ++i) app.m.Choices.push_back({"t" + std::to_string(i), "T", ""});
  show(app, scChoose);
  f.engine().moveTo(400, 200);  // over tile 1
  f.step();
  EXPECT_EQ(px(f, 50, 440), panel);                 // the 13th tile at (36, 436)
  EXPECT_EQ(px(f, 320, 440), bg);                   // alone on its row
  EXPECT_EQ(px(f, 400, 182), lighten(panel, 12));   // hovered
  EXPECT_EQ(lighten(panel, 12), rgb(0x262b37));
  EXPECT_EQ(px(f, 50, 182), panel);
  f.step();
  EXPECT_EQ(f.engine().cursorShape(), ui::CursorShape::hand);
  f.click(40, 440);
  EXPECT_EQ(app.st.Picked, (std::vector<std::string>{"t12"}));
}

TEST(StartScreen, PrimaryButtonFollowsTheGameFolderOnTheNextFrame) {
  AppFixture f;
  App& app = f.app();
  app.st.Game = f.dir / "game";
  f.dir.mkdir("game");  // there, but without the game's file
  f.step();
  EXPECT_EQ(px(f, 62, 167), warn);
  EXPECT_EQ(px(f, 640, 482), panel);  // disabled
  f.click(700, 500);
  EXPECT_EQ(app.scr, scStart);

  f.dir.write("game/demo.dat", "");
  f.step();
  EXPECT_EQ(px(f, 62, 167), good);
  EXPECT_EQ(px(f, 640, 482), app.accent);
  f.click(700, 500);
  EXPECT_EQ(app.scr, scChoose);
}

TEST(StartScreen, DoubleScale) {
  WithGame f(2.0);
  App& app = f.app();
  f.step();
  EXPECT_EQ(f.engine().frame().width(), 1800);
  EXPECT_EQ(px(f, 124, 334), good);
  f.click(700, 500);
  ASSERT_EQ(app.scr, scChoose);
  f.click(40, 190);
  EXPECT_EQ(px(f, 122, 400), app.accent);  // box 0 at (50, 197) → device (100, 394)
  EXPECT_EQ(px(f, 676, 400), edge);
  Color tick = px(f, 115, 421);  // the first stroke's middle (57.5, 210.5) in device pixels
  EXPECT_GT(tick.r, 240);
}

TEST(PlayLabel, Table) {
  const bool windows = os::isSep('\\');
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/b/tidewater/Game (recomp).cmd", "Play Game"},
      {"/b/tidewater/My Game.sh", "Play My Game"},
      {"/b/v1.2/Game (recomp)", "Play Game"},  // the dot is in a folder name: no extension
      {"/b/Game (recomp).tar.gz", "Play Game (recomp).tar"},
      {"Game (recomp).cmd", "Play Game"},
      {"/b/  Spaced (recomp) .cmd", "Play Spaced (recomp)"},  // "(recomp)" must end the name
      {"/b/(recomp).cmd", "Play "},
      {"C:\\Games\\X (recomp).cmd", windows ? "Play X" : "Play C:\\Games\\X"},
  };
  for (const auto& c : cases) EXPECT_EQ(playLabel(c.path), c.want) << c.path;
}

// The work screen with staged progress, drawn at a chosen tick.
void stage(App& app, int64_t step, int64_t steps, Clock::time_point start) {
  std::lock_guard lock(app.mu);
  app.scr = scWork;
  app.step = step;
  app.steps = steps;
  app.stepText = "Working";
  app.start = start;
}

TEST(WorkScreen, FillSweepAndTrack) {
  AppFixture f;
  App& app = f.app();
  const Color fill = app.accent, sweep = lighten(app.accent, 50);
  f.step();
  struct Case {
    int64_t step, steps, frame;
    std::vector<std::pair<int, Color>> probes;  // x on the bar's middle row, y 203
  } cases[] = {
      // No progress line yet: 2 % of the track, 16.56 wide; the sweep at frame 45 starts 8.28 in.
      {0, 0, 45, {{40, fill}, {58, sweep}, {62, panel}, {860, panel}}},
      {1, 11, 45, {{40, fill}, {58, sweep}, {62, panel}}},
      // 11 of 11: 10/11 of the track, 752.7 wide; the sweep at frame 0 sits at the left end.
      {11, 11, 0, {{40, sweep}, {90, sweep}, {100, fill}, {785, fill}, {792, panel}}},
      {11, 11, 90, {{40, sweep}, {100, fill}}},  // every 90 ticks it starts again
      // Past the announced count the fill outgrows the track.
      {13, 11, 0, {{600, fill}, {880, fill}}},
  };
  for (const auto& c : cases) {
    stage(app, c.step, c.steps, Clock::now());
    app.frame = c.frame;
    f.engine().draw();
    for (const auto& [x, want] : c.probes) EXPECT_EQ(px(f, x, 203), want) << c.step << "/" << c.steps << " x " << x;
  }
}

TEST(WorkScreen, ElapsedTimeCountsWholeSeconds) {
  AppFixture f;
  App& app = f.app();
  f.step();
  auto line = [&](std::chrono::milliseconds ago) {
    stage(app, 0, 0, Clock::now() - ago);
    f.engine().draw();
    return area(f, 36, 222, 500, 242);
  };
  using std::chrono::milliseconds;
  // 754.1 s and 754.6 s both read 12m34s; 755.1 s does not.
  std::string a = line(milliseconds(754100)), b = line(milliseconds(754600)), c = line(milliseconds(755100));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(WorkScreen, DetailsFlipOnTheNextFrame) {
  AppFixture f;
  App& app = f.app();
  {
    std::lock_guard lock(app.mu);
    app.lines.clear();
    for (int i = 0; i < 20; ++i) app.lines.push_back(i < 6 ? "" : "MMMMMMMMMMMMMMMM");
  }
  stage(app, 2, 5, Clock::now());
  f.step();
  EXPECT_EQ(px(f, 40, 300), bg);
  f.click(100, 530);  // "Show details"
  EXPECT_TRUE(app.details);
  EXPECT_EQ(px(f, 40, 300), transcriptBox);
  EXPECT_EQ(px(f, 860, 500), transcriptBox);
  // The newest 14 entries fill 14 rows from the top of the box; nothing lies below them.
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(textRow(f, 268 + 16.5 * i, transcriptBox)) << i;
  EXPECT_FALSE(inked(f, 52, 268 + 231 + 3, 200, 505, transcriptBox));
  f.click(100, 530);  // "Hide details"
  EXPECT_FALSE(app.details);
  EXPECT_EQ(px(f, 40, 300), bg);
}

TEST(DoneScreen, PlayButtonsAndTheSideButton) {
  AppFixture f;
  App& app = f.app();
  app.launchers = {"/b/One (recomp).cmd", "/b/Two (recomp).cmd"};
  show(app, scDone);
  f.step();
  EXPECT_EQ(px(f, 45, 200), app.accent);
  EXPECT_EQ(px(f, 45, 272), app.accent);
  EXPECT_EQ(px(f, 45, 344), bg);  // two launchers, two buttons
  EXPECT_EQ(px(f, 620, 200), edge);

  auto side = [&](const std::string& built) {
    app.st.Built = built;
    f.engine().draw();
    return area(f, 614, 304, 864, 346);
  };
  std::string none = side(""), same = side(app.commit), other = side("feedface");
  EXPECT_EQ(none, same);   // "Rebuild"
  EXPECT_NE(none, other);  // "Update to this version"

  f.click(700, 320);
  EXPECT_EQ(app.scr, scStart);
}

TEST(FailScreen, BoxPlacementAndTail) {
  AppFixture f;
  App& app = f.app();
  f.step();
  std::deque<std::string> transcript;
  for (int i = 0; i < 14; ++i) {
    transcript.push_back("MMMMMMMMMMMM   ");
    transcript.push_back(i % 2 ? "" : "     ");  // blank lines never reach the tail
  }
  struct Case {
    int reasonLines;
    int top;    // where the box starts
    int drawn;  // tail lines drawn
  } cases[] = {{0, 220, 12}, {1, 220, 12}, {3, 240, 12}, {6, 312, 11}, {13, 480, 0}, {15, 528, 0}};
  for (const auto& c : cases) {
    std::string reason;
    for (int i = 0; i < c.reasonLines; ++i) reason += i ? "\nw" : "w";
    {
      std::lock_guard lock(app.mu);
      app.scr = scFail;
      app.reason = reason;
      app.lines = transcript;
    }
    f.engine().draw();
    SCOPED_TRACE("reason lines " + std::to_string(c.reasonLines));
    if (c.top < 506) {
      EXPECT_EQ(px(f, 400, c.top), transcriptBox);
      EXPECT_EQ(px(f, 400, c.top - 1), bg);
    } else {
      EXPECT_FALSE(inked(f, 100, 500, 860, 517, bg));  // no box at all
    }
    for (int i = 0; i <= 12; ++i) {
      // Rows are probed while they lie wholly in the box or wholly between it and the buttons.
      double y = c.top + 12 + 16.5 * i;
      if (y + 11 > 517) break;
      if (y + 3 < 506 && y + 11 > 506) continue;
      EXPECT_EQ(textRow(f, y, y + 11 <= 506 ? transcriptBox : bg), i < c.drawn) << "line " << i;
    }
  }
}

// Lines of 200,000 characters in the transcript (put there directly, past the bound that out
// keeps): the work and failure screens still draw them, fitted, and the window closes on
// request. Measuring every candidate of such a line took hours.
TEST(Screens, LinesOfTwoHundredThousandCharactersDrawAndClose) {
  auto status = testing::inChild(
      [] {
        AppFixture f(false, 2.0);
        App& app = f.app();
        f.step();
        std::string line;
        for (int i = 0; line.size() < 200000; ++i) line += "-I/usr/include/part" + std::to_string(i) + " ";
        for (screen s : {scWork, scFail}) {
          {
            std::lock_guard lock(app.mu);
            app.scr = s;
            app.details = true;
            app.lines.assign(15, line);
            app.stepText = line;
            app.reason = "The setup ended with exit code 1.";
          }
          for (int i = 0; i < 3; ++i) f.step();
          std::string shown = app.fit(line, 12, mono, 796);
          if (shown.size() > 400 || app.width(shown, 12, mono) > 796) std::_Exit(3);
        }
        f.engine().requestClose();
        if (!f.engine().tick()) std::_Exit(4);
      },
      std::chrono::seconds(120));  // a few seconds at most; before, it never ended
  ASSERT_TRUE(status) << "the drawing hung";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(FailScreen, BlankLinesAreSkippedAndTheLogButtonNeedsAPath) {
  AppFixture f;
  App& app = f.app();
  {
    std::lock_guard lock(app.mu);
    app.scr = scFail;
    app.lines = {"MMMMMMMM", "", "      ", "MMMMMMMM", ""};
  }
  app.logPath.clear();
  f.step();
  EXPECT_TRUE(textRow(f, 232, transcriptBox));  // 220 + 12
  EXPECT_TRUE(textRow(f, 248.5, transcriptBox));
  EXPECT_FALSE(inked(f, 52, 265 + 3, 200, 505, transcriptBox));
  EXPECT_EQ(px(f, 215, 522), panel);  // "Open the log" disabled

  app.logPath = f.dir / "build.log";
  f.step();
  EXPECT_EQ(px(f, 215, 522), edge);
  EXPECT_EQ(px(f, 670, 522), app.accent);  // "Try again"
  f.click(100, 530);                       // "Back"
  EXPECT_EQ(app.scr, scStart);
}

}  // namespace
}  // namespace tamsel
