// The one-off check for a newer release of Tamsel, whose result the header offers as the
// update notice.
#include "catalog/update_check.h"

#include "app/app.h"
#include "app/buildinfo.h"
#include "net/releases.h"

namespace tamsel {

void startReleaseCheck(App& app) {
  // Copied here, on the main thread: the check must not read the manifest while the UI
  // thread may replace it.
  std::string repo = app.m.Repo;
  std::string version(build::version());
  app.spawn([&app, repo = std::move(repo), version = std::move(version)] {
    // latest stays silent on every failure (empty results); there is no retry.
    auto [tag, url] = net::latest(repo, version);
    std::lock_guard lock(app.mu);
    app.newTag = std::move(tag);
    app.newURL = std::move(url);
  });
}

}  // namespace tamsel
