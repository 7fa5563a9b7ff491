// Whether a folder holds the game, the required files as a phrase, and the search of the
// registry and the Steam libraries. Nothing is cached: the start screen asks on every frame
// so that a game folder appearing or vanishing shows at once.
#include "detect/game.h"

#include <algorithm>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "detect/listing.h"
#include "detect/pattern.h"
#include "lang/lang.h"
#include "manifest/manifest.h"

namespace tamsel {
namespace {

bool hasPlainFile(const std::string& folder, std::string rel) {
  // Manifests write Windows paths; elsewhere a backslash separates just the same.
  if (os::kSep == '/') std::replace(rel.begin(), rel.end(), '\\', '/');
  return fileExists(path::join({folder, rel}));
}

}  // namespace

bool hasFile(const std::string& folder, const std::string& entry) {
  // Plain paths are looked up first and one listing serves all the patterns: the answer is
  // the same as trying the alternatives left to right, since none of them changes anything,
  // and a large folder is listed once per entry instead of once per pattern.
  std::vector<namePattern> patterns;
  for (const std::string& alt : split(entry, '|')) {
    if (!hasMeta(alt)) {
      if (hasPlainFile(folder, alt)) return true;
      continue;
    }
    // Patterns name files directly in the folder, and on Windows a name never holds a
    // separator; refusing both keeps it so where a name may hold a backslash.
    if (alt.find_first_of("\\/") != std::string::npos) continue;
    if (auto p = namePattern::parse(alt, true)) patterns.push_back(std::move(*p));  // malformed: no match
  }
  if (patterns.empty()) return false;
  return anyFileEntry(folder, [&](std::string_view name) {
    for (const namePattern& p : patterns)
      if (p.matches(name)) return true;
    return false;
  });
}

bool manifest::isGame(const std::string& folder) const {
  if (folder.empty()) return false;
  for (const std::string& e : Game.Files)
    if (!hasFile(folder, e)) return false;
  return true;
}

std::string manifest::filesText() const {
  std::vector<std::string> entries;
  for (const std::string& e : Game.Files) {
    std::vector<std::string> kept, keptLower;
    for (std::string& alt : split(e, '|')) {
      std::string low = toLower(alt);
      if (std::find(keptLower.begin(), keptLower.end(), low) != keptLower.end()) continue;
      keptLower.push_back(std::move(low));
      kept.push_back(std::move(alt));
    }
    // TRANSLATORS: joins file names: "A.EXE or B.EXE", then "A.EXE or B.EXE and C.PAK".
    entries.push_back(lang::joinWith(kept, "{first} or {second}"));
  }
  return lang::joinWith(entries, "{first} and {second}");
}

std::pair<std::string, std::string> findGame(const manifest& m, const valueReader& reg) {
  for (const std::string& key : m.Game.Registry) {
    std::string folder = reg(key);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (m.isGame(folder)) return {folder, std::string(lang::marked("Found on this computer"))};
  }
  if (m.Game.Steam.empty()) return {};
  for (const std::string& lib : steamLibraries(reg)) {
    std::string folder = path::join({lib, "steamapps", "common", m.Game.Steam});
    if (m.isGame(folder)) return {folder, std::string(lang::marked("Found in your Steam library"))};
  }
  return {};
}

std::pair<std::string, std::string> manifest::findGame() const { return tamsel::findGame(*this, regValue); }

}  // namespace tamsel
