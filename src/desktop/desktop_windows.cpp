// Windows: launchers start through cmd's `start`, links through the URL handler, shortcuts and
// the folder dialog through PowerShell; every child hidden, made with term's Command.
#include <cstdint>

#include "desktop/desktop.h"
#include "detect/launch_extensions.h"
#include "lang/lang.h"

namespace tamsel::desktop {
namespace {

// The launcher's folder and its file name; both separators count.
std::pair<std::string, std::string> splitLast(const std::string& p) {
  // The last separator of either kind wins, so "C:\games/a.bat" splits into "C:\games" and
  // "a.bat"; with none, the folder comes back empty.
  size_t i = p.find_last_of("\\/");
  if (i == std::string::npos) return {std::string(), p};
  std::string dir = p.substr(0, i);
  if (dir.empty() || (dir.size() == 2 && dir[1] == ':')) dir += '\\';  // "C:\x" lies in "C:\"
  return {dir, p.substr(i + 1)};
}

// Windows file names cannot hold a bar, so kShortcutScript can split the list back into the same
// paths.
std::string joinBars(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}

Error exitError(int64_t code) { return Error("exit status " + std::to_string(code)); }

// The paths arrive through TARGETS rather than in the script text, so a quote or $ in one is not
// parsed as PowerShell. -split takes a regular expression, where a bare bar would mean
// alternation; [|] makes it literal.
const char* const kShortcutScript =
    "$d = [Environment]::GetFolderPath('Desktop'); foreach ($t in $env:TARGETS -split '[|]') { "
    "$s = (New-Object -ComObject WScript.Shell).CreateShortcut((Join-Path $d "
    "([IO.Path]::GetFileNameWithoutExtension($t) + '.lnk'))); $s.TargetPath = $t; "
    "$s.WorkingDirectory = Split-Path $t; $s.Save() }";

// Prints the folder only after OK; a cancelled dialog leaves the output empty.
const char* const kDialogScript =
    "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object "
    "System.Windows.Forms.FolderBrowserDialog; $d.Description = $env:PICK_TITLE; if "
    "($d.ShowDialog() -eq 'OK') { $d.SelectedPath }";

}  // namespace

const std::vector<std::string>& launcherExtensions() { return windowsLauncherExtensions(); }

Result<term::Cmd> playCommand(const std::string& launcher) {
  auto [dir, name] = splitLast(launcher);
  auto quoted = cmdQuoted(name);
  if (!quoted) return Error("the file name " + name + " cannot be passed to cmd");
  term::Cmd c = term::Command("cmd", startArgs());
  // cmd is given the bare file name, so it must run in the launcher's folder to find it.
  c.Dir = dir;
  c.Env = {std::string(kLauncherVar) + "=" + *quoted};
  return c;
}

term::Cmd openCommand(const std::string& target) {
  // No cmd takes part here, so an & in a web address is not read as an operator.
  return term::Command("rundll32", {"url.dll,FileProtocolHandler", target});
}

Result<std::string> makeShortcuts(const std::vector<std::string>& launchers, const std::string&) {
  term::Cmd c = term::Command("powershell", {"-NoProfile", "-Command", kShortcutScript});
  c.Env = {"TARGETS=" + joinBars(launchers)};
  TAMSEL_TRY_ASSIGN(int64_t code, c.run());
  if (code != 0) return exitError(code);
  return tr("The shortcuts are on your desktop.");
}

std::optional<term::Cmd> dialogCommand(const std::string& title, const std::string&) {
  // Windows Forms' folder dialog needs a single-threaded apartment, hence -STA.
  term::Cmd c = term::Command("powershell", {"-NoProfile", "-STA", "-Command", kDialogScript});
  c.Env = {"PICK_TITLE=" + title};
  c.CaptureOutput = true;
  return c;
}

}  // namespace tamsel::desktop
