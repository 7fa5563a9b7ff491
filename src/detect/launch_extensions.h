// The extensions of the launch files Tamsel starts, per system: the one list that finding launch
// files for Play and the manifest checker both read, so the two cannot disagree.
#pragma once

#include <string>
#include <vector>

namespace tamsel {

// Lower-case with their dot, in the order the checker's messages name them. The checker needs
// both lists whatever system it runs on; Play uses its own system's.
inline const std::vector<std::string>& windowsLauncherExtensions() {
  static const std::vector<std::string> exts{".cmd", ".lnk", ".bat"};
  return exts;
}

// Linux and every other system but Windows.
inline const std::vector<std::string>& otherLauncherExtensions() {
  static const std::vector<std::string> exts{".sh", ".command"};
  return exts;
}

}  // namespace tamsel
