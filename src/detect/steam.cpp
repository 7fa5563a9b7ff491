// Where Steam keeps its libraries: the Windows registry values and default folder first, then
// the usual places on Linux and macOS, each with the libraries its libraryfolders.vdf lists.
#include <re2/re2.h>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "detect/game.h"

namespace tamsel {
namespace {

const RE2& vdfPath() {
  static const RE2 re(R"re("path"\s+"([^"]+)")re");
  return re;
}

// Steam's folders on systems without a registry, most common first: the native package,
// the links it leaves in ~/.steam, the Debian package, Flatpak and Snap, and macOS.
std::vector<std::string> otherSteamFolders() {
  std::vector<std::string> out;
  if (os::name() == "windows") return out;
  auto home = os::homeDir();
  auto data = os::env("XDG_DATA_HOME");
  if (data && data->front() == '/')  // a relative XDG_DATA_HOME is invalid and ignored
    out.push_back(path::join({*data, "Steam"}));
  else if (home)
    out.push_back(path::join({*home, ".local/share/Steam"}));
  if (!home) return out;
  for (const char* rel : {".steam/steam", ".steam/root", ".steam/debian-installation",
                          ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                          ".var/app/com.valvesoftware.Steam/.steam/steam", "snap/steam/common/.local/share/Steam"})
    out.push_back(path::join({*home, rel}));
  if (os::name() == "darwin") out.push_back(path::join({*home, "Library/Application Support/Steam"}));
  return out;
}

}  // namespace

std::vector<std::string> vdfLibraries(std::string_view text) {
  std::vector<std::string> out;
  re2::StringPiece in(text.data(), text.size());
  std::string lib;
  while (RE2::FindAndConsume(&in, vdfPath(), &lib)) out.push_back(replaceAll(lib, "\\\\", "\\"));
  return out;
}

std::vector<std::string> steamLibraries(const valueReader& reg) {
  std::vector<std::string> candidates = {
      reg("HKCU\\Software\\Valve\\Steam\\SteamPath"),
      reg("HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath"),
      "C:\\Program Files (x86)\\Steam",
  };
  for (std::string& f : otherSteamFolders()) candidates.push_back(std::move(f));

  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    if (c.empty() || !isDir(c)) continue;
    out.push_back(c);
    auto text = readFile(path::join({c, "steamapps", "libraryfolders.vdf"}));
    if (!text) continue;
    for (std::string& lib : vdfLibraries(*text)) out.push_back(std::move(lib));
  }
  return out;
}

std::vector<std::string> steamLibraries() { return steamLibraries(regValue); }

}  // namespace tamsel
