// The all-games list, picking a project from it (held back while a build runs), and the
// release check behind the update notice, against a loopback stand-in for the service.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "catalog/update_check.h"
#include "support/app_fixture.h"
#include "support/http_server.h"
#include "support/zip_maker.h"
#include "term/term.h"

namespace tamsel {
namespace {

using testing::AppFixture;
using namespace std::chrono_literals;

// The release-list and raw-file hosts. A release list can be held back until the test
// opens it, so the order in which fetches end is the test's choice, not the scheduler's.
class Service {
 public:
  ~Service() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
  }

  std::string base() const { return srv_.url(); }
  // A one-release list for repo, and the manifest at its tag when given.
  void release(const std::string& repo, const std::string& tag, const std::string& manifestJson) {
    list(repo, R"([{"tag_name": ")" + tag + R"(", "html_url": "https://example.test/r/)" + tag +
                   R"(", "draft": false}])");
    if (!manifestJson.empty()) srv_.serve("/" + repo + "/" + tag + "/launcher/launcher.json", manifestJson);
  }
  void list(const std::string& repo, const std::string& body) {
    srv_.on(listPath(repo), [this, repo, body](const testing::HttpRequest&) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return closing_ || !held_[repo]; });
      return testing::HttpResponse{.body = body, .contentType = "application/json"};
    });
  }
  // Requests for the release list of repo wait until open(repo).
  void hold(const std::string& repo) {
    std::lock_guard lock(mu_);
    held_[repo] = true;
  }
  void open(const std::string& repo) {
    {
      std::lock_guard lock(mu_);
      held_[repo] = false;
    }
    cv_.notify_all();
  }
  int requests(const std::string& repo) const { return srv_.hits(listPath(repo)); }
  testing::HttpServer& server() { return srv_; }

 private:
  static std::string listPath(const std::string& repo) { return "/repos/" + repo + "/releases"; }

  // The server goes first at the end, while its handlers can still take mu_.
  std::mutex mu_;
  std::condition_variable cv_;
  bool closing_ = false;
  std::map<std::string, bool> held_;
  testing::HttpServer srv_;
  testing::EnvGuard env_ = srv_.asCodeHost();
};

std::string manifestJson(const std::string& title, const std::string& repo, const std::string& accent) {
  return R"({"title": ")" + title + R"(", "repo": ")" + repo + R"(", "accent": ")" + accent +
         R"(", "game": {"name": "x", "files": ["x.dat"]}, "setup": {"default": ["sh", "setup.sh", "{game}"]},
            "play": "* (recomp).*"})";
}

// Catalog entries 0, 1 and 3 of the embedded catalog.
const entry amber{"Mossgrove/amber-reach", "Amber Reach"};
const entry arrow{"Mossgrove/arrowfall", "Arrowfall"};
const entry brass{"Mossgrove/brass-comet", "Brass Comet Racing"};
const entry cobalt{"Mossgrove/cobalt-drift", "Cobalt Drift"};

class Catalog : public ::testing::Test {
 protected:
  // The service goes first, so fetches still waiting on it end before the App joins them.
  AppFixture f{true};
  Service svc;
  App& app = f.app();

  void SetUp() override {
    svc.release(amber.Repo, "v1.2.3", manifestJson("Amber Reach", amber.Repo, "#123456"));
    svc.release(arrow.Repo, "v2.0.0", manifestJson("Arrowfall", arrow.Repo, "#654321"));
    svc.release(brass.Repo, "v3.0.0", manifestJson("Brass Comet Racing", brass.Repo, "#abcdef"));
    f.step();
  }
  void TearDown() override {
    // A setup left waiting by a failed test must not keep the App's destructor waiting.
    int64_t running;
    {
      std::lock_guard lock(app.mu);
      running = app.pid;
    }
    if (running) term::Kill(running);
  }
  // The middle of entry i's button on the list.
  void clickEntry(size_t i) { f.click(36 + 280.0 * (i % 3) + 134, 146 + 40.0 * (i / 3) + 17); }
  bool loaded(const std::string& title) {
    return f.stepUntil([&] { return app.m.Title == title; });
  }
  bool screenIs(screen s) { return f.stepUntil([&] { return app.scr == s; }); }
  // Marks a build as running the way build() does.
  void startBuild() {
    std::lock_guard lock(app.mu);
    app.scr = scWork;
  }
  // Some ticks in which nothing can arrive unseen.
  void idle(int ticks = 10) {
    for (int i = 0; i < ticks; ++i) {
      f.step();
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(Catalog, OpensOnTheListOfAllEntries) {
  EXPECT_EQ(app.scr, scPick);
  EXPECT_EQ(app.m.Title, "");
  EXPECT_EQ(app.accent, defaultAccent);
  ASSERT_TRUE(app.games);
  ASSERT_EQ(app.games->size(), 29u);
  // One region per entry, in three columns; 29 entries fill nine rows and two of the tenth.
  // Then the header's language button, last.
  const auto& hits = *app.nextHits;  // registered by the last draw
  ASSERT_EQ(hits.size(), 30u);
  EXPECT_EQ(hits.back().r.Min.Y, 14);
  for (size_t i = 0; i < 29; ++i) {
    int64_t x = 36 + 280 * static_cast<int64_t>(i % 3), y = 146 + 40 * static_cast<int64_t>(i / 3);
    EXPECT_EQ(hits[i].r.Min.X, x) << i;
    EXPECT_EQ(hits[i].r.Min.Y, y) << i;
    EXPECT_EQ(hits[i].r.Max.X, x + 268) << i;
    EXPECT_EQ(hits[i].r.Max.Y, y + 34) << i;
  }
  EXPECT_EQ(hits[27].r.Min.Y, 506);
  EXPECT_EQ(hits[28].r.Min.X, 316);
  EXPECT_EQ(hits[28].r.Min.Y, 506);
  EXPECT_TRUE(std::all_of(app.isBuilt.begin(), app.isBuilt.end(), [](bool b) { return !b; }));
}

TEST_F(Catalog, APickLoadsTheProjectAndItsRelease) {
  clickEntry(0);
  EXPECT_EQ(app.msg, "Getting Amber Reach\u2026");
  EXPECT_EQ(app.scr, scPick);  // the list stays until the fetch has ended
  ASSERT_TRUE(loaded("Amber Reach"));
  EXPECT_EQ(app.scr, scStart);
  EXPECT_EQ(app.m.Repo, amber.Repo);
  EXPECT_EQ(app.commit, "v1.2.3");
  EXPECT_EQ(app.msg, "");
  EXPECT_EQ(app.accent, rgb(0x123456));
  EXPECT_EQ(app.st.Root, f.dir / "home/recomp");
  EXPECT_EQ(f.engine().title(), "Amber Reach \u2014 Tamsel v0.2.0");
}

TEST_F(Catalog, APickOfABuiltProjectOpensItsDoneScreen) {
  f.dir.write("home/recomp/arrowfall/Arrowfall (recomp).sh", "exit 0\n", 0755);
  clickEntry(1);
  ASSERT_TRUE(loaded("Arrowfall"));
  EXPECT_EQ(app.scr, scDone);
  EXPECT_EQ(app.launchers, std::vector<std::string>{f.dir / "home/recomp/arrowfall/Arrowfall (recomp).sh"});
}

TEST_F(Catalog, AllGamesReturnsToTheListWithFreshMarks) {
  // A state without "built" gives no mark.
  f.dir.write("config/tamsel/arrowfall.json", R"({"root": "/r", "built": ""})");
  clickEntry(0);
  ASSERT_TRUE(loaded("Amber Reach"));
  f.step();
  // A build of it ended well while it was on screen.
  f.dir.write("config/tamsel/amber-reach.json", R"({"root": "/r", "built": "v1.2.3"})");
  f.click(734 + 65, 50 + 15);  // "All games"
  EXPECT_EQ(app.scr, scPick);
  EXPECT_EQ(app.m.Title, "");
  EXPECT_EQ(app.msg, "");
  EXPECT_EQ(app.accent, defaultAccent);
  ASSERT_EQ(app.isBuilt.size(), 29u);
  for (size_t i = 0; i < 29; ++i) EXPECT_EQ(app.isBuilt[i], i == 0) << i;
  // The last pick's title and tag stay until the next pick.
  EXPECT_EQ(f.engine().title(), "Amber Reach \u2014 Tamsel v0.2.0");
  EXPECT_EQ(app.commit, "v1.2.3");
  // The mark: a green dot near the button's left end, on top of it; none on the others.
  f.step();
  Canvas& frame = f.engine().frame();
  EXPECT_EQ(frame.pixel(36 + 14, 146 + 17), good);
  EXPECT_NE(frame.pixel(36 + 280 + 14, 146 + 17), good);
}

TEST_F(Catalog, TheLaterEndingOfTwoPicksStays) {
  svc.hold(amber.Repo);
  clickEntry(0);
  f.stepUntil([&] { return svc.requests(amber.Repo) == 1; });
  clickEntry(1);
  ASSERT_TRUE(loaded("Arrowfall"));
  EXPECT_EQ(app.commit, "v2.0.0");
  svc.open(amber.Repo);
  ASSERT_TRUE(loaded("Amber Reach"));
  EXPECT_EQ(app.commit, "v1.2.3");
  EXPECT_EQ(f.engine().title(), "Amber Reach \u2014 Tamsel v0.2.0");
}

TEST_F(Catalog, AFailedPickOnlySetsTheMessage) {
  svc.list(arrow.Repo, "[]");                                                 // no release
  svc.release(brass.Repo, "v9", "");                                          // no manifest at it
  svc.release(cobalt.Repo, "v1", manifestJson("Cobalt Drift", R"(o/..\\..\\x)", "#000000"));  // a path, not a repository
  clickEntry(25);  // Tidewater Skies: the service does not know the repository
  ASSERT_TRUE(f.stepUntil([&] { return app.msg.rfind("Couldn't", 0) == 0; }));
  EXPECT_EQ(app.msg, "Couldn't get Tidewater Skies: " + svc.base() +
                         "/repos/Mossgrove/tidewater/releases?per_page=5: 404 Not Found");
  EXPECT_EQ(app.scr, scPick);

  // With a project on screen: a late failure changes the message and nothing else.
  clickEntry(0);
  ASSERT_TRUE(loaded("Amber Reach"));
  struct Case {
    entry e;
    std::string want;
  } cases[] = {
      {arrow, "Couldn't get Arrowfall: Mossgrove/arrowfall has no release yet"},
      {brass, "Couldn't get Brass Comet Racing: " + svc.base() +
                  "/Mossgrove/brass-comet/v9/launcher/launcher.json: 404 Not Found"},
      {cobalt, R"(Couldn't get Cobalt Drift: repo: "o/..\..\x" is not a repository written owner/name)"},
  };
  for (const auto& c : cases) {
    app.pick(c.e);  // as a click on the list before moving on would have
    ASSERT_TRUE(f.stepUntil([&] { return app.msg.rfind("Couldn't", 0) == 0; })) << c.e.Title;
    EXPECT_EQ(app.msg, c.want);
    EXPECT_EQ(app.scr, scStart);
    EXPECT_EQ(app.m.Title, "Amber Reach");
    EXPECT_EQ(app.commit, "v1.2.3");
    EXPECT_EQ(app.accent, rgb(0x123456));
    EXPECT_EQ(f.engine().title(), "Amber Reach \u2014 Tamsel v0.2.0");
    app.msg.clear();
  }
}

TEST_F(Catalog, APickThatEndsDuringABuildWaitsForItsEnd) {
  svc.hold(arrow.Repo);
  svc.hold(brass.Repo);
  clickEntry(1);
  f.stepUntil([&] { return svc.requests(arrow.Repo) == 1; });
  clickEntry(3);
  f.stepUntil([&] { return svc.requests(brass.Repo) == 1; });
  clickEntry(0);
  ASSERT_TRUE(loaded("Amber Reach"));
  startBuild();

  // Both slow fetches end during the build, Arrowfall first, then Brass Comet.
  svc.open(arrow.Repo);
  ASSERT_TRUE(f.stepUntil([&] { return app.heldPicks.size() == 1; }));
  svc.open(brass.Repo);
  ASSERT_TRUE(f.stepUntil([&] { return app.heldPicks.size() == 2; }));
  idle();
  EXPECT_EQ(app.m.Title, "Amber Reach");
  EXPECT_EQ(app.commit, "v1.2.3");
  EXPECT_EQ(app.scr, scWork);

  // The build's end moves the screen on; then both apply, in the order they ended.
  app.post([&] { app.scr = scFail; });
  ASSERT_TRUE(loaded("Brass Comet Racing"));
  EXPECT_EQ(app.commit, "v3.0.0");
  EXPECT_EQ(app.scr, scStart);
  EXPECT_TRUE(app.heldPicks.empty());
}

TEST_F(Catalog, APickHeldDuringARealBuildLeavesThatBuildItsResult) {
  // Amber Reach's source: a setup that waits for the test, then leaves a launch file.
  svc.server().serve("/Mossgrove/amber-reach/archive/v1.2.3.zip",
                     testing::zipBytes(f.dir / "scratch.zip",
                                       {testing::ZipEntry::folder("amber-main/"),
                                        testing::ZipEntry::file("amber-main/setup.sh",
                                                                "while [ ! -e \"$1/go\" ]; do sleep 0.05; done\n"
                                                                "echo 'exit 0' > 'Amber Reach (recomp).sh'\n")}));
  f.dir.write("game/x.dat", "");
  svc.hold(arrow.Repo);
  clickEntry(1);
  f.stepUntil([&] { return svc.requests(arrow.Repo) == 1; });
  clickEntry(0);
  ASSERT_TRUE(loaded("Amber Reach"));
  app.st.Game = f.dir / "game";
  app.build();
  ASSERT_EQ(app.scr, scWork);

  svc.open(arrow.Repo);
  ASSERT_TRUE(f.stepUntil([&] { return app.heldPicks.size() == 1; }));
  idle();
  EXPECT_EQ(app.m.Title, "Amber Reach");
  EXPECT_EQ(app.commit, "v1.2.3");

  f.dir.write("game/go", "");
  ASSERT_TRUE(loaded("Arrowfall"));
  // The build's end was applied to the project it built, before the held pick replaced it.
  EXPECT_TRUE(built(amber.Repo));
  EXPECT_FALSE(built(arrow.Repo));
  EXPECT_EQ(app.commit, "v2.0.0");
  EXPECT_EQ(app.scr, scStart);
}

// ---- the release check (single-game mode) ----

class ReleaseCheck : public ::testing::Test {
 protected:
  AppFixture f;
  Service svc;
  App& app = f.app();

  // Runs the check to its end: it always stores, so a marker shows when it has.
  std::pair<std::string, std::string> check() {
    {
      std::lock_guard lock(app.mu);
      app.newTag = app.newURL = "unset";
    }
    startReleaseCheck(app);
    std::pair<std::string, std::string> got;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(app.mu);
        if (app.newTag != "unset") return {app.newTag, app.newURL};
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the release check did not end";
    return {};
  }
};

std::string release(const std::string& tag, const std::string& url, bool draft = false) {
  return R"({"tag_name": ")" + tag + R"(", "html_url": ")" + url + R"(", "draft": )" + (draft ? "true" : "false") +
         "}";
}

TEST_F(ReleaseCheck, StoresTheReleaseToOffer) {
  const std::string page = "https://example.test/releases/v0.3.0";
  struct Case {
    std::string list;
    std::pair<std::string, std::string> want;
  } cases[] = {
      {"[" + release("v0.3.0", page) + "," + release("v0.2.0", "https://o.test") + "]", {"v0.3.0", page}},
      {"[" + release("v0.2.0", "https://o.test") + "," + release("v0.3.0", page) + "]", {"", ""}},
      {"[" + release("v9", "https://d.test", true) + "," + release("v0.2.0", "https://o.test") + "]", {"", ""}},
      {"[" + release("v0.3.0", "http://example.test/releases/v0.3.0") + "]", {"", ""}},
      {"[" + release("v0.3.0", "file:///etc/passwd") + "]", {"", ""}},
      {"not json", {"", ""}},
  };
  for (const auto& c : cases) {
    svc.list("Mossgrove/demo", c.list);
    EXPECT_EQ(check(), c.want) << c.list;
  }
  // The header offers it.
  svc.list("Mossgrove/demo", cases[0].list);
  ASSERT_EQ(check().first, "v0.3.0");
  f.step();
  const auto& hits = *app.nextHits;
  EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](const hit& h) { return h.r.Min.Y == 50 && h.r.Max.X >= 863; }));
}

TEST_F(ReleaseCheck, GivesUpOnASlowService) {
  svc.list("Mossgrove/demo", "[" + release("v0.3.0", "https://example.test/r") + "]");
  svc.hold("Mossgrove/demo");
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(check(), std::make_pair(std::string(), std::string()));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
  svc.open("Mossgrove/demo");
}

}  // namespace
}  // namespace tamsel
