// The record's launch files: found again in its build folder, started from a Play button, and
// given desktop shortcuts.
#include "app/app.h"
#include "desktop/desktop.h"
#include "desktop/launchers.h"

namespace tamsel {

void App::findLaunchers() { launchers = findLaunchFiles(repoDir(), m.Play); }

void App::play(const std::string& launcher) {
  if (Status started = startLauncher(launcher); !started) msg = "Could not start it: " + started.error().message();
}

void App::desktop() {
  // Making them asks the system where the desktop is (xdg-user-dir, or PowerShell, which takes
  // seconds to start on Windows): on a worker, as the folder dialog is, so the window goes on
  // updating; the status line tells the outcome when it is there.
  if (makingShortcuts) return;
  makingShortcuts = true;
  spawn([this, launchers = launchers, project = m.name()] {
    auto made = desktop::makeShortcuts(launchers, project);
    std::string said = made ? *made : "Could not make the shortcuts: " + made.error().message();
    post([this, said = std::move(said)] {
      makingShortcuts = false;
      msg = said;
    });
  });
}

}  // namespace tamsel
