// The record's launch files: found again in its build folder, started from a Play button, and
// given desktop shortcuts.
#include "app/app.h"
#include "desktop/desktop.h"
#include "desktop/launchers.h"
#include "lang/lang.h"

namespace tamsel {

void App::findLaunchers() { launchers = findLaunchFiles(repoDir(), m.Play); }

void App::play(const std::string& launcher) {
  if (Status started = startLauncher(launcher); !started) msg = tr("Could not start it: {error}", {{"error", started.error().message()}});
}

void App::desktop() {
  // Making them asks the system where the desktop is (xdg-user-dir, or PowerShell, which takes
  // seconds to start on Windows): on a worker, as the folder dialog is, so the window goes on
  // updating; the status line tells the outcome when it is there.
  if (makingShortcuts) return;
  makingShortcuts = true;
  spawn([this, launchers = launchers, project = m.name()] {
    auto made = desktop::makeShortcuts(launchers, project);
    std::string said = made ? *made : tr("Could not make the shortcuts: {error}", {{"error", made.error().message()}});
    post([this, said = std::move(said)] {
      makingShortcuts = false;
      msg = said;
    });
  });
}

}  // namespace tamsel
