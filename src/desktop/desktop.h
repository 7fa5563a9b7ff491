// What starting launchers, opening links, making shortcuts and showing the folder dialog need
// from the system underneath: one implementation per system (desktop_posix.cpp,
// desktop_windows.cpp). Nothing here knows App, so the Windows side builds on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "term/term.h"

namespace tamsel::desktop {

// Launch-file extensions this system accepts, lower-case with their dot.
const std::vector<std::string>& launcherExtensions();

// The child that starts a launch file in the launcher's own folder, prepared but not started.
// Fails for a file name that cannot be handed over safely.
Result<term::Cmd> playCommand(const std::string& launcher);

// The child that hands a folder, file or web address to the system's default handler.
term::Cmd openCommand(const std::string& target);

// Makes one shortcut per launcher for the project; on success the sentence for the status line.
Result<std::string> makeShortcuts(const std::vector<std::string>& launchers, const std::string& project);

// The folder dialog with the title, started at startDir where the dialog can be told one, which
// prints the chosen folder; nothing when this system has no dialog program.
std::optional<term::Cmd> dialogCommand(const std::string& title, const std::string& startDir);

// ---- other systems: the XDG desktop entry for one launcher (desktop_posix.cpp) ----

// The whole file, with Exec and Path escaped so the entry starts exactly that launcher.
std::string desktopEntry(const std::string& launcher);

// ---- cmd's start (cmdstart.cpp: pure, built on every system so it is tested everywhere) ----

// The environment variable that carries the quoted launcher name to cmd. cmd expands %NAME%
// once and never expands the value again, so a % in the name stays as written; it reads
// operators only after that expansion, and the double quotes of the value keep & | < > ^ ( )
// inside the name. (A name's ! would matter only with delayed expansion, which is off.)
constexpr const char* kLauncherVar = "TAMSEL_LAUNCHER";

// The launcher's file name in double quotes, ready to stand as one argument of `start`; nothing
// when the name holds a double quote or a control character, which no quoting can carry
// through cmd (Windows file names cannot hold them either).
std::optional<std::string> cmdQuoted(std::string_view fileName);

// The arguments of cmd for starting the launcher that kLauncherVar names: /c start "" %VAR%.
std::vector<std::string> startArgs();

}  // namespace tamsel::desktop
