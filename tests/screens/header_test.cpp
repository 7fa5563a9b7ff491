// Draw's frame: the header band, accent line, title, version, the update notice, "All games"
// per screen, the status line, the fresh hit list and hover flag, and the lock around the
// body, on headless frames at k = 1 and k = 2.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/buildinfo.h"
#include "base/shown.h"
#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;

Color at(AppFixture& f, double x, double y) {
  double k = f.app().k;
  return f.engine().frame().pixel(static_cast<int>(x * k), static_cast<int>(y * k));
}

// The rows [y0, y1) of a frame, in logical units, as raw RGBA bytes.
std::string rows(AppFixture& f, double y0, double y1) {
  Canvas& c = f.engine().frame();
  std::string all = c.rgba();
  size_t stride = static_cast<size_t>(c.width()) * 4;
  double k = f.app().k;
  return all.substr(static_cast<size_t>(y0 * k) * stride, static_cast<size_t>((y1 - y0) * k) * stride);
}

bool hasRegion(App& app, IRect want) {
  for (const auto& h : *app.nextHits)
    if (h.r.Min.X == want.Min.X && h.r.Min.Y == want.Min.Y && h.r.Max.X == want.Max.X && h.r.Max.Y == want.Max.Y)
      return true;
  return false;
}

class Header : public ::testing::TestWithParam<double> {};
INSTANTIATE_TEST_SUITE_P(K, Header, ::testing::Values(1.0, 2.0));

TEST_P(Header, BandAccentLineAndBackground) {
  AppFixture f(false, GetParam());
  f.app().scr = static_cast<screen>(42);  // no body: the whole area below the header is ours
  f.step();
  EXPECT_EQ(f.engine().frame().width(), static_cast<int>(LW * GetParam()));
  EXPECT_EQ(at(f, 450, 5), headerBand);
  EXPECT_EQ(at(f, 2, 91.5), headerBand);
  EXPECT_EQ(at(f, 450, 92), f.app().accent);
  EXPECT_EQ(at(f, 899.5, 95.5), f.app().accent);
  EXPECT_NE(f.app().accent, defaultAccent);  // the manifest's own colour
  EXPECT_EQ(at(f, 450, 96), bg);
  EXPECT_EQ(at(f, 899.5, 579.5), bg);
}

TEST_P(Header, UnknownScreenHasNoBodyAndNoRegions) {
  AppFixture f(false, GetParam());
  f.app().scr = static_cast<screen>(42);
  f.step();
  Canvas& c = f.engine().frame();
  double k = f.app().k;
  int stray = 0;
  for (int y = static_cast<int>(96 * k); y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) stray += c.pixel(x, y) != bg;
  EXPECT_EQ(stray, 0);
  EXPECT_TRUE(f.app().nextHits->empty());
}

TEST_P(Header, EmptyTitleReadsMossgroveRecomps) {
  AppFixture f(false, GetParam());
  App& app = f.app();
  app.scr = static_cast<screen>(42);
  app.m.Title = "";
  f.step();
  std::string untitled = rows(f, 0, 96);
  app.m.Title = "Mossgrove recomps";
  f.step();
  EXPECT_EQ(rows(f, 0, 96), untitled);
  app.m.Title = "Demo Quest";
  f.step();
  EXPECT_NE(rows(f, 0, 96), untitled);
}

TEST_P(Header, VersionIsRightAlignedTo864) {
  AppFixture f(false, GetParam());
  f.step();
  Canvas& c = f.engine().frame();
  double k = f.app().k;
  // Right of the language button, which the start screen has beside the version.
  int64_t from = 600;
  for (const hit& h : *f.app().nextHits)
    if (h.r.Min.Y < 48 && h.r.Max.Y > 20) from = std::max(from, h.r.Max.X + 2);
  int x0 = c.width(), x1 = -1;
  for (int y = static_cast<int>(20 * k); y < static_cast<int>(48 * k); ++y)
    for (int x = static_cast<int>(static_cast<double>(from) * k); x < c.width(); ++x)
      if (c.pixel(x, y) != headerBand) x0 = std::min(x0, x), x1 = std::max(x1, x);
  ASSERT_GE(x1, 0);
  std::string version(build::version());
  EXPECT_LE(x1, 864 * k);
  EXPECT_GE(x1, (864 - 3) * k);
  EXPECT_NEAR(x0, (864 - f.app().width(version, 13, mono)) * k, 3 * k);
}

TEST_P(Header, StatusLineIsFittedTo828) {
  AppFixture f(false, GetParam());
  App& app = f.app();
  app.scr = static_cast<screen>(42);
  f.step();  // laid out: k is known
  std::string msg = "Could not start it: the launch file /home/someone/recomp/demo/build/bin/Demo Quest (recomp).exe "
                    "is missing, was moved, or cannot be run on this computer right now";
  std::string fitted = app.fit(msg, 14, regular, 828);
  ASSERT_GT(app.width(msg, 14, regular), 828);
  EXPECT_LE(app.width(fitted, 14, regular), 828);
  EXPECT_NE(fitted.find(" \u2026 "), std::string::npos);

  app.msg = msg;
  f.step();
  std::string drawn = rows(f, 540, 580);
  app.msg = fitted;  // already fits: drawn as it is
  f.step();
  EXPECT_EQ(rows(f, 540, 580), drawn);

  // It sits at (36, 548) in the warning colour.
  Canvas& c = f.engine().frame();
  double k = app.k;
  int x0 = c.width(), y0 = c.height(), y1 = -1, warm = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (y >= 96 * k && c.pixel(x, y) != bg) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        warm += c.pixel(x, y) == warn;
      }
  EXPECT_GT(warm, 0);
  EXPECT_NEAR(x0, 36 * k, 2 * k);
  EXPECT_GE(y0, 548 * k);
  EXPECT_LE(y1, (548 + 14 * 1.4) * k);

  app.msg.clear();
  f.step();
  EXPECT_NE(rows(f, 540, 580), drawn);
  EXPECT_EQ(at(f, 40, 555), bg);
}

TEST_P(Header, UpdateNoticeOnEveryScreenWithItsRegion) {
  AppFixture f(false, GetParam());
  App& app = f.app();
  f.engine().moveTo(0, 0);
  f.step();
  EXPECT_EQ(at(f, 858, 65), headerBand);  // no newer release: no notice
  {
    std::lock_guard lock(app.mu);
    app.newTag = "v9.9.9";
    app.newURL = "https://example.invalid/releases/v9.9.9";
  }
  for (screen s : {scStart, scWork}) {
    app.scr = s;
    f.step();
    double bw = app.width("v9.9.9 is out: download", 15, regular) + 32;
    EXPECT_EQ(at(f, 858, 65), edge) << s;
    EXPECT_EQ(at(f, 864 - bw + 6, 65), edge) << s;
    EXPECT_EQ(at(f, 864 - bw - 2, 65), headerBand) << s;
    EXPECT_TRUE(hasRegion(app, regionOf(864 - bw, 50, bw, 30))) << s;
  }
  // Under the pointer it lightens and asks for the hand.
  double k = app.k;
  f.engine().moveTo(static_cast<int>(858 * k), static_cast<int>(65 * k));
  f.step();
  EXPECT_EQ(at(f, 858, 60), lighten(edge, 24));
  EXPECT_TRUE(app.hover);
  f.step();
  EXPECT_EQ(f.engine().cursorShape(), ui::CursorShape::hand);
}

// A tag comes from a server: control characters in it must not make the button narrower than
// its drawn label, and a huge one must not push the button off the window.
TEST_P(Header, UpdateNoticeLabelStaysInsideItsButton) {
  AppFixture f(false, GetParam());
  App& app = f.app();
  app.scr = static_cast<screen>(42);  // no body: the notice is the only region
  f.engine().moveTo(0, 0);
  f.step();
  const std::string many(200000, 'x');
  const std::string tags[] = {
      "v1.0\n\n\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",  // measured line by line, drawn as one
      "v2\x01\x02\x1b[31mred\x7f\xc2\x85\tend",
      "v3\r\nbeta-with-a-long-name\n",
      "v" + many,
      "v4\n" + many + "\nend",
  };
  const double k = app.k;
  for (const std::string& tag : tags) {
    {
      std::lock_guard lock(app.mu);
      app.newTag = tag;
      app.newURL = "https://example.invalid/r";
    }
    f.step();
    ASSERT_EQ(app.nextHits->size(), 1u);
    IRect r = app.nextHits->front().r;
    EXPECT_EQ(r.Max.X, 864);
    // The button stays clear of the subtitle, and no ink of its label lies outside it.
    const double subtitleEnd = 36 + app.width("Recompiled for your computer, from your own copy of the game", 15, regular);
    EXPECT_GT(r.Min.X, subtitleEnd) << tag.substr(0, 40);
    Canvas& c = f.engine().frame();
    int outside = 0;
    for (int y = static_cast<int>(50 * k); y < static_cast<int>(80 * k); ++y) {
      for (int x = static_cast<int>((subtitleEnd + 2) * k); x < static_cast<int>((r.Min.X - 1) * k); ++x)
        outside += c.pixel(x, y) != headerBand;
      for (int x = static_cast<int>((r.Max.X + 1) * k); x < c.width(); ++x) outside += c.pixel(x, y) != headerBand;
    }
    EXPECT_EQ(outside, 0) << tag.substr(0, 40);
  }
}

// A status line with line feeds is drawn as the one line it is measured as.
TEST_P(Header, AStatusLineWithLineFeedsIsOneLine) {
  AppFixture f(false, GetParam());
  App& app = f.app();
  app.scr = static_cast<screen>(42);
  f.step();
  app.msg = "first line\nsecond line\n" + std::string(100000, 'y') + "\nlast";
  f.step();
  std::string fitted = app.fit(shown(app.msg), 14, regular, 828);
  EXPECT_LE(app.width(fitted, 14, regular), 828);
  EXPECT_EQ(fitted.rfind("first line\xEF\xBF\xBDsecond", 0), 0u) << fitted;
  EXPECT_EQ(fitted.substr(fitted.size() - 7), "\xEF\xBF\xBDlast");
  // Its ink ends where the fitted line ends.
  Canvas& c = f.engine().frame();
  const double k = app.k;
  int x1 = -1;
  for (int y = static_cast<int>(540 * k); y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.pixel(x, y) != bg) x1 = std::max(x1, x);
  EXPECT_LE(x1, (36 + 828) * k);
  EXPECT_GE(x1, (36 + 828 - 40) * k);
}

TEST(Header, AllGamesOnlyOffTheListAndTheWorkScreen) {
  AppFixture f(true);
  App& app = f.app();
  const IRect region = regionOf(734, 50, 130, 30);
  struct Case {
    screen s;
    bool shown;
  } cases[] = {{scPick, false}, {scWork, false}, {scStart, true}, {scChoose, true}, {scDone, true}, {scFail, true}};
  for (const auto& c : cases) {
    app.scr = c.s;
    f.step();
    EXPECT_EQ(hasRegion(app, region), c.shown) << c.s;
    EXPECT_EQ(at(f, 740, 65), c.shown ? edge : headerBand) << c.s;
  }
  app.scr = scStart;
  f.step();
  f.click(734, 50);  // its top-left corner belongs to it
  EXPECT_EQ(app.scr, scPick);
}

TEST(Header, EveryDrawStartsANewHitListAndClearsHover) {
  AppFixture f;
  App& app = f.app();
  f.step();
  auto old = app.nextHits;
  size_t oldSize = old->size();
  ASSERT_GT(oldSize, 0u);  // the start screen has buttons
  app.hover = true;
  f.engine().moveTo(0, 0);
  f.engine().draw();
  EXPECT_NE(app.nextHits.get(), old.get());
  EXPECT_EQ(old->size(), oldSize);  // the list a tick may still walk is left alone
  EXPECT_FALSE(app.hover);
}

TEST(Header, TheBodyIsDrawnUnderTheLock) {
  AppFixture f;
  App& app = f.app();
  f.step();
  std::atomic<bool> drawn{false};
  std::unique_lock lock(app.mu);
  std::thread drawer([&] {
    f.engine().draw();
    drawn = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(drawn);  // waiting for mu
  lock.unlock();
  drawer.join();
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace tamsel
