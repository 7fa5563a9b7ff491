// What Tamsel needs to know about the system it runs on. One implementation per platform
// (os_posix.cpp, os_windows.cpp), chosen by the build.
#pragma once

#include <optional>
#include <string>

namespace tamsel::os {

// The path separator that joins paths on this system, and whether c separates elements.
extern const char kSep;
bool isSep(char c);

// The key this system has in per-system maps ("windows", "linux", "darwin"), and the
// processor architecture in the same style ("amd64", "arm64").
std::string name();
std::string arch();

std::optional<std::string> env(const std::string& key);  // unset and empty are both absent
void setEnv(const std::string& key, const std::string& value);

std::optional<std::string> configDir();  // %AppData%; $XDG_CONFIG_HOME, else ~/.config
std::optional<std::string> homeDir();    // %USERPROFILE%; $HOME
std::string tempDir();                   // %TEMP%; $TMPDIR, else /tmp

}  // namespace tamsel::os
