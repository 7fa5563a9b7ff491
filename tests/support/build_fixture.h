// A fixture for whole builds: an App on the headless engine with a game folder and a build
// root of its own, and a loopback stand-in for the code-hosting service serving the project.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "building/run.h"
#include "log/log.h"
#include "support/zip_maker.h"
#include "support/app_fixture.h"
#include "support/http_server.h"
#include "term/term.h"

namespace tamsel::testing {

inline size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

class BuildFixture : public ::testing::Test {
 public:
  void SetUp() override {
    fx.dir.write("game/demo.dat", "data");
    app().st.Game = fx.dir / "game";
    app().st.Root = fx.dir / "recomp";
  }
  void TearDown() override {
    // A test that failed half-way must not leave a setup running for the destructor to wait on.
    int64_t running;
    {
      std::lock_guard lock(app().mu);
      running = app().pid;
    }
    if (running) term::Kill(running);
  }

  App& app() { return fx.app(); }
  std::string archivePath(const std::string& repo) { return "/" + repo + "/archive/" + app().commit + ".zip"; }

  // The project's archive as the service serves it: everything below one top folder.
  std::string projectZip(const std::string& setup, const std::vector<ZipEntry>& more = {}) {
    std::vector<ZipEntry> entries = {ZipEntry::folder("demo-main/"), ZipEntry::file("demo-main/setup.sh", setup)};
    for (auto e : more) {
      e.name = "demo-main/" + e.name;
      entries.push_back(e);
    }
    return zipBytes(fx.dir / "scratch.zip", entries);
  }
  void serveProject(const std::string& setup, HttpResponse r = {}, const std::vector<ZipEntry>& more = {}) {
    r.body = projectZip(setup, more);
    srv.serve(archivePath("Mossgrove/demo"), r);
  }

  std::string launcherLog() { return slurp(tamsel::logPath()); }
  // Ticks until n builds have ended, then once more so the finish action has run.
  bool waitBuilds(size_t n, int timeoutMs = 60000) {
    bool ok = fx.stepUntil([&] { return count(launcherLog(), "setup exit ") >= n; }, timeoutMs);
    fx.step();
    return ok;
  }
  std::string transcript() {
    std::lock_guard lock(app().mu);
    std::string all;
    for (const auto& l : app().lines) all += l + "\n";
    return all;
  }
  std::string reason() {
    std::lock_guard lock(app().mu);
    return app().reason;
  }
  AppFixture fx;
  HttpServer srv;
  EnvGuard web = srv.asCodeHost();
};

}  // namespace tamsel::testing
