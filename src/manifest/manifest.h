// The project manifest, the catalog and the per-project saved state: their records, how
// they are read and written, and where the state lives.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/os.h"
#include "base/result.h"
#include "manifest/json_read.h"

namespace tamsel {

// How to recognise and find the user's copy of the game.
struct gameInfo {
  std::string Name;                   // what the user must point Tamsel at
  std::vector<std::string> Files;     // every entry must match; "a|b" offers alternatives
  std::string Steam;                  // folder below steamapps/common; empty: not on Steam
  std::vector<std::string> Registry;  // HKLM\Key\Path\Value entries that may hold the folder
};

struct source {
  std::string Repo;  // owner/name
  std::string Ref;   // commit id, tag or branch
  std::string Dir;   // destination below the build root
};

struct choice {
  std::string ID;
  std::string Label;
  std::string Note;
};

// A maker's words in another language: the note (by system, as the note is) and the targets'
// labels and notes by target id. Whatever is left out shows in the maker's English.
struct translatedChoice {
  std::string Label;
  std::string Note;
};
struct translated {
  std::map<std::string, std::string> Note;
  std::map<std::string, translatedChoice> Choices;
};

// One game project.
struct manifest {
  std::string Title;
  std::string Repo;
  std::string Accent;
  std::map<std::string, std::string> Note;
  gameInfo Game;
  std::vector<source> Sources;
  std::map<std::string, std::vector<std::string>> Setup;
  std::string Play;
  std::vector<choice> Choices;
  std::map<std::string, translated> Translations;  // by language, as the maker wrote it ("de", "pt_BR")

  // The last element of Repo ("." when Repo is empty).
  std::string name() const;
  // The note and a target in a language (a code of Tamsel's, lang::Language::code): the
  // maker's words for it where given, else their English.
  std::string noteIn(const std::string& language) const;
  choice choiceIn(const choice& c, const std::string& language) const;
  // The ids of Choices that occur in ticked, in manifest order, each once.
  std::vector<std::string> picked(const std::vector<std::string>& ticked) const;

  // Game detection (game.cpp).
  bool isGame(const std::string& folder) const;
  std::string filesText() const;
  // The folder that holds the game and how it was found; both empty when nothing was.
  std::pair<std::string, std::string> findGame() const;
};

// One row of the all-games catalog.
struct entry {
  std::string Repo;
  std::string Title;
};

// What Tamsel remembers per project.
struct state {
  std::string Root;
  std::string Game;
  std::string Built;
  std::vector<std::string> Picked;
};

// The value for the running system, else the one under "default", else empty.
template <class V>
V perOS(const std::map<std::string, V>& m) {
  if (auto it = m.find(os::name()); it != m.end()) return it->second;
  if (auto it = m.find("default"); it != m.end()) return it->second;
  return V{};
}

std::string home();  // the user's home folder, or "."

json::Decoded<manifest> loadManifest(std::string_view b);
// The same read, with every problem (not only the first) and the unknown keys kept in p.
json::Decoded<manifest> loadManifest(std::string_view b, json::Problems& p);
json::Decoded<std::vector<entry>> loadCatalog(std::string_view b);
// Reads b over st, keeping what st already holds for keys the file lacks.
json::Decoded<state> readState(std::string_view b, state st);
// The state in its file format: two-space indentation, keys root, game, built, picked.
std::string encodeState(const state& st);

std::string defaultRoot();                       // recomp in the home folder
std::string statePath(const std::string& name);  // where the project's state file lies
bool built(const std::string& repo);             // its state records a successful build

// #rrggbb (or rrggbb) as red, green and blue; empty when the text does not parse.
std::optional<std::array<uint8_t, 3>> parseAccent(const std::string& accent);

}  // namespace tamsel
