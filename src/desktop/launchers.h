// Launch files and the desktop, as Tamsel's features use them: finding a build's launch files
// with the play pattern, starting one, naming its button and shortcut, and opening folders and
// links. Nothing here knows the application record.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tamsel {

// The launch files the play pattern names below buildDir, with an extension this system
// starts, in plain byte order; none for a malformed pattern.
std::vector<std::string> findLaunchFiles(const std::string& buildDir, const std::string& play);
// Starts a launch file in its own folder and lets it run on its own.
Status startLauncher(const std::string& launcher);
// Hands a folder, file or web address to the system's default handler; reports nothing.
void open(const std::string& target);

// The label of a launch file's Play button: "Play " and its name without extension and
// without "(recomp)".
std::string playLabel(const std::string& path);
// Lower-case letters, digits and single dashes.
std::string slug(const std::string& text);

}  // namespace tamsel
