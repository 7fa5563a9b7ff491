// Desktop shortcuts for the launch files, and the slug that names them. How a shortcut is made
// on each system lives in desktop_*.cpp.
#include "app/app.h"
#include "app/desktop.h"
#include "base/text.h"

namespace tamsel {

std::string slug(const std::string& text) {
  // Every byte of a character outside a-z and 0-9 (a multi-byte one included) joins the run
  // that becomes one dash, so working on bytes gives the same result as on characters.
  std::string out;
  bool dash = false;
  for (char c : toLower(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (dash && !out.empty()) out += '-';
      dash = false;
      out += c;
    } else {
      dash = true;
    }
  }
  return out;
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
