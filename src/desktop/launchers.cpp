// Launch files: finding them with the play pattern, starting one, and handing folders, files
// and links to the system. What runs on which system lives in desktop_*.cpp.
#include "desktop/launchers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop/desktop.h"
#include "detect/pattern.h"
#include "lang/lang.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 text everywhere in Tamsel; through char8_t they stay so on every system
// (on Windows a plain char path would be read in the ANSI code page).
fs::path fsPath(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string textOf(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Lets a started child end on its own; it touches nothing, so the thread may outlive anything.
void waitInBackground(term::Cmd c) {
  std::thread([c = std::move(c)]() mutable { (void)c.wait(); }).detach();
}

// Splits a pattern into its folder part and last element the way the expansion walks it: the
// folder keeps no trailing separator unless it is a root; no folder at all is ".".
std::pair<std::string, std::string> splitPattern(const std::string& pattern) {
  size_t i = pattern.size();
  while (i > 0 && !os::isSep(pattern[i - 1])) --i;
  if (i == 0) return {std::string("."), pattern};
  bool root = i == 1 || (i == 3 && pattern[1] == ':');  // "/" or "C:\"
  return {pattern.substr(0, root ? i : i - 1), pattern.substr(i)};
}

// Every element of the pattern is well formed; a malformed one makes the whole pattern match
// nothing, even where the folders it would search do not exist.
bool wellFormed(const std::string& pattern) {
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    if (i < pattern.size() && !os::isSep(pattern[i])) continue;
    if (!matchPattern(pattern.substr(start, i - start), "")) return false;
    start = i + 1;
  }
  return true;
}

// Adds to out the entries of dir (of every kind, in ascending name order) whose names match
// the single-element pattern. A folder that cannot be read adds nothing.
bool matchIn(const std::string& dir, const std::string& pattern, std::vector<std::string>& out) {
  std::error_code ec;
  if (!fs::is_directory(fsPath(dir), ec)) return true;
  std::vector<std::string> names;
  for (fs::directory_iterator it(fsPath(dir), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(textOf(it->path().filename()));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    auto m = matchPattern(pattern, name);
    if (!m) return false;
    if (*m) out.push_back(path::join({dir, name}));
  }
  return true;
}

bool expandInto(const std::string& pattern, std::vector<std::string>& out) {
  if (!hasMeta(pattern)) {
    // Something there counts, a link too, without following it.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fsPath(pattern), ec))) out.push_back(pattern);
    return true;
  }
  auto [dir, last] = splitPattern(pattern);
  std::vector<std::string> dirs;
  if (!hasMeta(dir))
    dirs.push_back(dir);
  else if (!expandInto(dir, dirs))
    return false;
  for (const std::string& d : dirs)
    if (!matchIn(d, last, out)) return false;
  return true;
}

// The paths the pattern names, in the order the walk finds them; none for a malformed one.
std::vector<std::string> expandPattern(const std::string& pattern) {
  std::vector<std::string> out;
  if (!wellFormed(pattern) || !expandInto(pattern, out)) return {};
  return out;
}

}  // namespace

std::vector<std::string> findLaunchFiles(const std::string& buildDir, const std::string& play) {
  std::vector<std::string> found;
  const auto& exts = desktop::launcherExtensions();
  for (std::string& p : expandPattern(path::join({buildDir, play}))) {
    std::string ext = toLower(path::ext(p));
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) found.push_back(std::move(p));
  }
  // Plain byte order, so upper-case names come before lower-case ones.
  std::sort(found.begin(), found.end());
  return found;
}

Status startLauncher(const std::string& launcher) {
  auto c = desktop::playCommand(launcher);
  Status started = c ? c->start() : Status(c.error());
  if (!started) return started;
  waitInBackground(std::move(c).value());
  return {};
}

void open(const std::string& target) {
  term::Cmd c = desktop::openCommand(target);
  if (!c.start()) return;  // nothing to tell: the user sees that nothing opened
  waitInBackground(std::move(c));
}

std::string playLabel(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && !os::isSep(path[cut - 1])) --cut;
  std::string name = path.substr(cut);
  // The extension starts at the last dot of the file name; a dot in a folder name is none.
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  constexpr std::string_view recomp = "(recomp)";
  if (name.size() >= recomp.size() && name.compare(name.size() - recomp.size(), recomp.size(), recomp) == 0)
    name.erase(name.size() - recomp.size());
  // TRANSLATORS: a button that starts the game; {name} is its launch file's name.
  return tr("Play {name}", {{"name", trim(name)}});
}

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

}  // namespace tamsel
