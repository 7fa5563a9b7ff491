// The all-games list: showing it with fresh built marks, and picking a project, whose manifest
// is fetched from its newest release on a background thread.
#include "app/app.h"
#include "app/buildinfo.h"
#include "lang/lang.h"
#include "net/releases.h"

namespace tamsel {
namespace {

// Whether a build is under way: from its start until its finish action has moved the screen
// on. The build thread works from a copy of the project taken when it started, but the
// finish action reads the record (the build folder, `commit`) and saves the state, so a
// project loaded before it runs would take this build's result as its own. A cancel moves
// the screen on at once; the cancelled thread then reads nothing of the record. UI thread.
bool buildRunning(const App& app) { return app.scr == scWork; }

// Applies the picks held back during a build, in the order their fetches ended, once no
// build runs any more; until then it looks again at every tick.
void drainHeld(App& app) {
  if (buildRunning(app)) {
    app.post([&app] { drainHeld(app); });
    return;
  }
  while (!app.heldPicks.empty()) {
    action apply = std::move(app.heldPicks.front());
    app.heldPicks.pop_front();
    apply();
  }
}

}  // namespace

void App::toPicker() {
  m = manifest{};
  show(scPick);
  msg.clear();
  accent = defaultAccent;
  if (!games) return;
  // Read afresh on every visit, so a build finished since the last one shows its mark.
  isBuilt.assign(games->size(), false);
  for (size_t i = 0; i < games->size(); ++i) isBuilt[i] = built((*games)[i].Repo);
}

void App::pick(const entry& e) {
  msg = tr("Getting {title}…", {{"title", e.Title}});
  spawn([this, e] {
    auto got = net::release(e.Repo);
    post([this, e, got = std::move(got)]() mutable {
      action apply;
      if (!got) {
        apply = [this, title = e.Title, why = got.error().message()] { msg = tr("Couldn't get {title}: {error}", {{"title", title}, {"error", why}}); };
      } else {
        apply = [this, r = std::move(*got)]() mutable {
          commit = std::move(r.tag);
          msg.clear();
          std::string name = r.m.Title;
          load(std::move(r.m));
          if (engine) engine->setTitle(name + " \u2014 Tamsel " + std::string(build::version()));
        };
      }
      // A build's end is applied to the project in force (its build folder, `commit`, its
      // saved state), so a project must not be loaded under a running build: hold the
      // result until the build has ended. Whatever ends behind a held result waits too, so
      // results still apply in the order their fetches ended.
      bool waiting = !heldPicks.empty();
      if (!waiting && (!got || !buildRunning(*this))) {
        apply();
        return;
      }
      heldPicks.push_back(std::move(apply));
      if (!waiting) drainHeld(*this);
    });
  });
}

}  // namespace tamsel
