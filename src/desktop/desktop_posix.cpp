// Linux and other Unix-like systems: launchers run through /bin/sh, links go to xdg-open (open
// on macOS), shortcuts are XDG desktop entries and the folder dialog is zenity or kdialog.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop/desktop.h"
#include "desktop/launchers.h"
#include "detect/launch_extensions.h"
#include "lang/lang.h"
#include "manifest/manifest.h"

namespace tamsel::desktop {
namespace {

// The escaping every string value of a desktop entry gets: a reader turns \\ \n \t \r \s back,
// and trims spaces next to the "=", so spaces at either end of the value are written as \s.
std::string escapeValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    switch (char c = v[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += (i == 0 || i + 1 == v.size()) ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// One quoted argument of Exec: inside the quotes " ` $ \ take a backslash, and every % is
// doubled so no part of a path is read as a field code such as %f.
std::string execArgument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The launcher's file name without its extension.
std::string displayName(const std::string& launcher) {
  std::string b = path::base(launcher);
  if (size_t dot = b.rfind('.'); dot != std::string::npos) b.resize(dot);
  return b;
}

// The folder `xdg-user-dir DESKTOP` names, when it names an existing one.
std::optional<std::string> desktopFolder() {
  term::Cmd c = term::Command("xdg-user-dir", {"DESKTOP"});
  c.CaptureOutput = true;
  auto code = c.run();
  if (!code || *code != 0) return std::nullopt;
  std::string dir = trim(c.output());
  if (dir.empty() || !isDir(dir)) return std::nullopt;
  return dir;
}

// The executable file called name in PATH's folders; an empty PATH element is skipped rather
// than read as the current folder, so a dialog never comes from wherever Tamsel was started.
std::optional<std::string> lookPath(const std::string& name) {
  for (const std::string& dir : split(os::env("PATH").value_or(""), ':')) {
    if (dir.empty()) continue;
    std::string p = path::join({dir, name});
    if (fileExists(p) && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

Status writeEntry(const std::string& file, const std::string& content) {
  if (Status s = writeFile(file, content, 0755); !s) return s;
  // A file that was already there keeps its old mode through the write; launchers on the
  // desktop must be executable to be trusted.
  if (::chmod(file.c_str(), 0755) != 0) return sysError("chmod", file, errno);
  return {};
}

}  // namespace

const std::vector<std::string>& launcherExtensions() { return otherLauncherExtensions(); }

Result<term::Cmd> playCommand(const std::string& launcher) {
  term::Cmd c = term::Command("/bin/sh", {launcher});
  c.Dir = path::dir(launcher);
  return c;
}

term::Cmd openCommand(const std::string& target) {
#if defined(__APPLE__)
  return term::Command("open", {target});
#else
  return term::Command("xdg-open", {target});
#endif
}

std::string desktopEntry(const std::string& launcher) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escapeValue(displayName(launcher)) + "\n" +
         "Exec=" + escapeValue(execArgument(launcher)) + "\n" +
         "Path=" + escapeValue(path::dir(launcher)) + "\n" +
         "Terminal=false\n";
}

Result<std::string> makeShortcuts(const std::vector<std::string>& launchers, const std::string& project) {
  std::vector<std::string> folders{path::join({home(), ".local", "share", "applications"})};
  if (auto d = desktopFolder()) folders.push_back(*d);
  for (const std::string& launcher : launchers) {
    std::string content = desktopEntry(launcher);
    std::string file = project + "-" + slug(displayName(launcher)) + ".desktop";
    for (const std::string& folder : folders) {
      (void)makeDirs(folder, 0755);  // a folder that cannot be made shows in the write below
      if (Status s = writeEntry(path::join({folder, file}), content); !s) return s.error();
    }
  }
  return tr("The shortcuts are in your applications menu and on the desktop.");
}

std::optional<term::Cmd> dialogCommand(const std::string& title, const std::string& startDir) {
  std::optional<term::Cmd> c;
  if (auto zenity = lookPath("zenity"))
    c.emplace(term::Command(*zenity, {"--file-selection", "--directory", "--title=" + title}));
  else if (auto kdialog = lookPath("kdialog"))
    c.emplace(term::Command(*kdialog, {"--getexistingdirectory", startDir, "--title", title}));
  else
    return std::nullopt;
  c->Env = {"PICK_TITLE=" + title};
  c->CaptureOutput = true;
  return c;
}

}  // namespace tamsel::desktop
