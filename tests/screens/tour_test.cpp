// The screenshot tour run headless: which pictures it writes, what they show at the screens'
// own positions, and the fake Steam library it makes in a folder of its own.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/files.h"
#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;

// A decoded PNG picture.
class Picture {
 public:
  explicit Picture(const std::string& path) : s_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(s_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s_.get()); }
  int height() const { return cairo_image_surface_get_height(s_.get()); }
  Color at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(s_.get()) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s_.get());
    uint32_t v;
    std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
    return Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                 static_cast<uint8_t>(v >> 24)};
  }
  bool any(int x0, int y0, int x1, int y1, Color c) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y) == c) return true;
    return false;
  }

 private:
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> s_;
};

// An App set up for the tour, with the temporary folder inside the test's own.
struct Tour : AppFixture {
  explicit Tour(bool allGames = false) : AppFixture(allGames) {
    dir.mkdir("tmp");
    env.set("TMPDIR", dir / "tmp");
    app().shots = dir / "shots/nested";  // made with its parents
  }
  // Runs the whole tour; returns the ticks it took.
  int64_t run() {
    EXPECT_TRUE(engine().run(frames()).ok());
    return app().frame;
  }
  std::string shot(int n) { return app().shots + "/screen-" + std::to_string(n) + ".png"; }
};

TEST(Tour, SevenPicturesWithTargets) {
  Tour t;
  App& app = t.app();
  ASSERT_EQ(app.m.Choices.size(), 3u);
  ASSERT_TRUE(makeDirs(app.shots, 0755).ok());
  ASSERT_TRUE(writeFile(t.shot(0), "an older picture", 0644).ok());  // replaced
  EXPECT_EQ(t.run(), 58);
  EXPECT_EQ(app.shotN, 7);
  for (int n = 0; n < 7; ++n) {
    Picture p(t.shot(n));
    ASSERT_TRUE(p.ok()) << n;
    EXPECT_EQ(p.width(), 900);
    EXPECT_EQ(p.height(), 580);
  }
  EXPECT_FALSE(fileExists(t.shot(7)));
  // The placeholder of the test manifest's one required file ("Steam" is empty there), in a
  // folder of the tour's own below the temporary folder.
  const std::string own = app.shotLibrary.path();
  EXPECT_EQ(own.rfind(t.dir / "tmp/tamsel-tour-", 0), 0u) << own;
  EXPECT_TRUE(fileExists(own + "/SteamLibrary/steamapps/common/demo.dat"));

  const Color fill = app.accent;
  {
    Picture p(t.shot(0));
    EXPECT_EQ(p.at(62, 167), good);  // found in the fake library
    EXPECT_EQ(p.at(640, 482), fill);
  }
  {
    Picture p(t.shot(1));
    EXPECT_EQ(p.at(62, 167), warn);
    EXPECT_EQ(p.at(640, 482), panel);
  }
  {
    // Step 4 of 11: the fill is 3/11 of the track (36 .. 261.8); the sweep of tick 23 covers
    // 93.7 .. 153.7.
    Picture p(t.shot(2));
    EXPECT_EQ(p.at(60, 203), fill);
    EXPECT_EQ(p.at(120, 203), lighten(fill, 50));
    EXPECT_EQ(p.at(200, 203), fill);
    EXPECT_EQ(p.at(500, 203), panel);
    EXPECT_EQ(p.at(40, 300), bg);  // details hidden
  }
  {
    Picture p(t.shot(3));
    EXPECT_EQ(p.at(40, 300), transcriptBox);
    EXPECT_EQ(p.at(850, 500), transcriptBox);
  }
  {
    Picture p(t.shot(4));
    EXPECT_EQ(p.at(45, 200), fill);  // two Play buttons
    EXPECT_EQ(p.at(45, 272), fill);
    EXPECT_EQ(p.at(45, 344), bg);
  }
  {
    Picture p(t.shot(5));
    EXPECT_TRUE(p.any(36, 120, 300, 152, bad));  // "The build stopped"
    EXPECT_EQ(p.at(850, 502), transcriptBox);
    EXPECT_EQ(p.at(850, 510), bg);
    EXPECT_EQ(p.at(215, 522), edge);  // the log button is enabled
  }
  {
    // Every fourth target ticked: of three, the first.
    Picture p(t.shot(6));
    EXPECT_EQ(p.at(61, 200), fill);
    EXPECT_EQ(p.at(338, 200), edge);
    EXPECT_EQ(p.at(615, 200), edge);
  }
}

TEST(Tour, SixPicturesWithoutTargets) {
  Tour t;
  manifest m = t.app().m;
  m.Choices.clear();
  t.app().load(m);
  EXPECT_EQ(t.run(), 50);
  for (int n = 0; n < 6; ++n) EXPECT_TRUE(Picture(t.shot(n)).ok()) << n;
  EXPECT_FALSE(fileExists(t.shot(6)));
}

TEST(Tour, OnePictureOfTheGamesList) {
  Tour t(true);
  ASSERT_EQ(t.app().scr, scPick);
  EXPECT_EQ(t.run(), 10);
  EXPECT_TRUE(Picture(t.shot(0)).ok());
  EXPECT_FALSE(fileExists(t.shot(1)));
}

TEST(Tour, OnePicturePerSceneWhateverTheDrawRate) {
  Tour t;
  App& app = t.app();
  ui::HeadlessEngine& e = t.engine();
  while (!e.tick())
    for (int i = 0; i < 3; ++i) e.draw();
  EXPECT_EQ(app.shotN, 7);
  EXPECT_FALSE(fileExists(t.shot(7)));
}

// The shared temporary folder may hold anything another user planted, such as a link where
// the stand-in library puts the game's file: the tour writes only into a folder of its own,
// and that folder goes with the record.
TEST(Tour, StandInLibraryStaysOutOfTheSharedTemporaryFolder) {
  testing::TempDir shared;
  shared.write("victim.dat", "someone else's data");
  shared.mkdir("tmp/SteamLibrary/steamapps/common");
  ASSERT_EQ(::symlink((shared / "victim.dat").c_str(), (shared / "tmp/SteamLibrary/steamapps/common/demo.dat").c_str()), 0);
  std::string own;
  {
    Tour t;
    t.env.set("TMPDIR", shared / "tmp");
    t.run();
    own = t.app().shotLibrary.path();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(std::filesystem::is_directory(own));
    EXPECT_EQ(std::filesystem::status(own).permissions(), std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(testing::slurp(shared / "victim.dat"), "someone else's data");
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared / "tmp"), {}), 1);  // SteamLibrary alone
}

TEST(Tour, AFolderThatCannotBeMadeStillCountsThePicture) {
  Tour t;
  t.dir.write("blocker", "a file where the folder should be");
  t.app().shots = t.dir / "blocker/shots";
  t.run();
  EXPECT_EQ(t.app().shotN, 7);
}

}  // namespace
}  // namespace tamsel
