// Whole rebuilds over a build folder that holds links pointing out of the build root: the
// setup's own link to the game folder, and links planted where the archives put a file and a
// folder. Nothing outside the build root may change; the rebuild still succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/app.h"
#include "support/zip_maker.h"
#include "support/build_fixture.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::isLink;
using testing::slurp;
using testing::snapshot;
using testing::ZipEntry;

// As real setups do: the build's game folder becomes a link to the player's copy.
const char* kLinkingSetup = R"(rm -rf game
ln -s "$1" game
: > "Demo (recomp).sh"
)";

class RebuildLinks : public testing::BuildFixture {};

TEST_F(RebuildLinks, NothingOutsideTheBuildRootChanges) {
  serveProject(kLinkingSetup, {},
               {ZipEntry::file("game/README.txt", "Put your copy of the game here."),
                ZipEntry::file("tools/run.sh", "#!/bin/sh\n", 0100755)});
  srv.serve("/Mossgrove/tools/archive/v1.zip",
            testing::zipBytes(fx.dir / "t.zip", {ZipEntry::file("tools-v1/tool.txt", "tool")}));
  app().m.Sources = {{"Mossgrove/tools", "v1", "demo/lib"}};
  app().build();
  ASSERT_TRUE(waitBuilds(1));
  ASSERT_EQ(app().scr, scDone) << reason();
  const std::string build = app().repoDir();
  ASSERT_TRUE(isLink(build + "/game"));

  // More links out of the root: a file the project's archive holds, and the folder the
  // second source unpacks into.
  fx.dir.write("outside/victim.sh", "the player's own script", 0600);
  fx.dir.mkdir("outside/lib");
  fx.dir.write("outside/lib/tool.txt", "the player's own tool", 0600);
  fs::remove(build + "/tools/run.sh");
  ASSERT_EQ(::symlink((fx.dir / "outside/victim.sh").c_str(), (build + "/tools/run.sh").c_str()), 0);
  fs::remove_all(build + "/lib");
  ASSERT_EQ(::symlink((fx.dir / "outside/lib").c_str(), (build + "/lib").c_str()), 0);
  // And the build logs' folder, which lies in the build root itself.
  fx.dir.mkdir("outside/logs");
  fs::remove_all(app().st.Root + "/logs");
  ASSERT_EQ(::symlink((fx.dir / "outside/logs").c_str(), (app().st.Root + "/logs").c_str()), 0);
  const auto game = snapshot(app().st.Game), outside = snapshot(fx.dir / "outside");

  app().build();
  ASSERT_TRUE(waitBuilds(2));
  EXPECT_EQ(app().scr, scDone) << reason();
  EXPECT_EQ(snapshot(app().st.Game), game);
  EXPECT_EQ(snapshot(fx.dir / "outside"), outside);
  // The links the archives ran into were replaced; the setup made its own link again.
  EXPECT_FALSE(isLink(build + "/tools/run.sh"));
  EXPECT_EQ(slurp(build + "/tools/run.sh"), "#!/bin/sh\n");
  EXPECT_FALSE(isLink(build + "/lib"));
  EXPECT_EQ(slurp(build + "/lib/tool.txt"), "tool");
  EXPECT_TRUE(isLink(build + "/game"));
  EXPECT_FALSE(isLink(app().st.Root + "/logs"));
  EXPECT_NE(slurp(app().logPath).find("== exit code 0"), std::string::npos);
}

}  // namespace
}  // namespace tamsel
