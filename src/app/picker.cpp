// The folder dialog: it runs as a separate process waited for on a background thread, and the
// chosen folder comes back to the UI thread as a deferred action.
#include <memory>

#include "app/app.h"
#include "base/text.h"
#include "desktop/desktop.h"
#include "lang/lang.h"

namespace tamsel {
namespace {

// The dialog's answer as a folder: white space off both ends, and trailing separators off
// anything longer than one character (a lone "/" stays the root; "C:\" becomes "C:").
std::string answerOf(const std::string& out) {
  std::string s = trim(out);
  if (s.size() >= 2) s = trimRight(s, "/\\");
  return s;
}

}  // namespace

void App::pickFolder(const std::string& title, std::function<void(const std::string&)> then) {
  auto dialog = desktop::dialogCommand(title, home());
  if (!dialog) {
    // Saying nothing would leave the user pressing a button that never answers.
    msg = tr("No folder dialog is available: install zenity or kdialog.");
    return;
  }
  // std::function wants a copyable callable; the child is shared with the thread instead.
  auto c = std::make_shared<term::Cmd>(std::move(*dialog));
  spawn([this, c, then = std::move(then)] {
    auto code = c->run();
    if (!code || *code != 0) return;  // not started, failed or cancelled: nothing changes
    std::string folder = answerOf(c->output());
    if (folder.empty()) return;
    post([then = std::move(then), folder] { then(folder); });
  });
}

void App::chooseGame() {
  pickFolder(tr("The folder {game} is installed in", {{"game", m.Game.Name}}), [this](const std::string& folder) {
    if (!m.isGame(folder)) {
      msg = tr("That folder has no {files}. Pick the one the game is installed in.", {{"files", m.filesText()}});
      return;
    }
    st.Game = folder;
    found = lang::marked("Chosen by you");
    msg.clear();
  });
}

void App::chooseRoot() {
  pickFolder(tr("Where to build it"), [this](const std::string& folder) {
    st.Root = folder;
    findLaunchers();
  });
}

}  // namespace tamsel
