// Folders whose names are not valid UTF-8 (named in Latin-1, as Linux allows) across two
// starts: the second start must find the same build root and game folder, byte for byte.
#include <gtest/gtest.h>

#include "app/app.h"
#include "building/run.h"
#include "start/frames.h"
#include "start/start.h"
#include "base/files.h"
#include "manifest/manifest.h"
#include "support/support.h"
#include "ui/headless.h"

namespace tamsel {
namespace {

using testing::EnvGuard;
using testing::TempDir;

std::unique_ptr<App> start() {
  auto made = newApp(false);
  if (!made) throw std::runtime_error("newApp: " + made.error().message());
  return std::move(*made);
}

TEST(StateNames, Latin1FoldersSurviveTwoStarts) {
  struct Case {
    const char* what;
    std::string home, config;
    std::string root, game;  // chosen in the first start, relative to the test's folder; empty: found
    std::string found;       // how the first start found the game
  } cases[] = {
      {"home named in Latin-1, game in the build folder", "h\xe9me", "config", "", "", "Already in the build folder"},
      {"build root and game folder chosen", "home", "c\xf6nfig", "B\xfcild 100%", "Sp\xe9le/\xff", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    EnvGuard env({{"HOME", dir / c.home}, {"XDG_CONFIG_HOME", dir / c.config}, {"XDG_DATA_HOME", std::nullopt}});
    std::string root = c.root.empty() ? dir / (c.home + "/recomp") : dir / c.root;
    std::string game = c.game.empty() ? root + "/demo/game" : dir / c.game;
    ASSERT_TRUE(makeDirs(game, 0755).ok());
    ASSERT_TRUE(writeFile(game + "/demo.dat", "data", 0644).ok());

    auto first = start();
    if (!c.root.empty()) {  // as the folder pickers set them
      first->st.Root = root;
      first->st.Game = game;
    } else {
      EXPECT_EQ(first->found, c.found);
    }
    EXPECT_EQ(first->st.Root, root);
    EXPECT_EQ(first->st.Game, game);
    ASSERT_TRUE(first->save());  // as the start of a build does
    first.reset();

    auto second = start();
    EXPECT_EQ(second->st.Root, root);
    EXPECT_EQ(second->st.Game, game);
    EXPECT_EQ(second->found, "The folder you chose before");
    EXPECT_EQ(second->repoDir(), root + "/demo");
    // The start screen shows these names (their stray bytes as U+FFFD) without trouble.
    ui::HeadlessEngine engine;
    second->engine = &engine;
    engine.setSize(LW, LH);
    AppFrames frames(*second);
    engine.attach(frames);
    engine.tick();
    engine.draw();
    EXPECT_EQ(second->scr, scStart);
  }
}

}  // namespace
}  // namespace tamsel
