// Reading the manifest, the catalog and the state file; the state's place and format.
#include "manifest/manifest.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "lang/lang.h"
#include "manifest/repo.h"

namespace tamsel {
namespace {

std::vector<json::Field> gameFields(gameInfo& g) {
  return {{"name", json::text(g.Name)},
          {"files", json::texts(g.Files)},
          {"steam", json::text(g.Steam)},
          {"registry", json::texts(g.Registry)}};
}

std::vector<json::Field> sourceFields(source& s) {
  return {{"repo", json::text(s.Repo)}, {"ref", json::text(s.Ref)}, {"dir", json::text(s.Dir)}};
}

std::vector<json::Field> choiceFields(choice& c) {
  return {{"id", json::text(c.ID)}, {"label", json::text(c.Label)}, {"note", json::text(c.Note)}};
}

std::vector<json::Field> choiceWordsFields(translatedChoice& c) {
  return {{"label", json::text(c.Label)}, {"note", json::text(c.Note)}};
}

std::vector<json::Field> translatedFields(translated& w) {
  return {{"note", json::textMap(w.Note)}, {"choices", json::recordMap<translatedChoice>(w.Choices, choiceWordsFields)}};
}

std::vector<json::Field> manifestFields(manifest& m) {
  return {{"title", json::text(m.Title)},
          {"repo", json::text(m.Repo)},
          {"accent", json::text(m.Accent)},
          {"note", json::textMap(m.Note)},
          {"game", json::record<gameInfo>(m.Game, gameFields)},
          {"sources", json::records<source>(m.Sources, sourceFields)},
          {"setup", json::textsMap(m.Setup)},
          {"play", json::text(m.Play)},
          {"choices", json::records<choice>(m.Choices, choiceFields)},
          {"translations", json::recordMap<translated>(m.Translations, translatedFields)}};
}

std::vector<json::Field> entryFields(entry& e) {
  return {{"repo", json::text(e.Repo)}, {"title", json::text(e.Title)}};
}

std::vector<json::Field> stateFields(state& s) {
  return {{"root", json::text(s.Root)},
          {"game", json::text(s.Game)},
          {"built", json::text(s.Built)},
          {"picked", json::texts(s.Picked)}};
}

// The last element of a "/"-separated path, as repositories are written.
std::string lastElement(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

}  // namespace

std::string manifest::name() const { return lastElement(Repo); }

namespace {

// The maker's words for a language: under its own code or any key that names it ("pt-BR").
const translated* wordsIn(const manifest& m, const std::string& language) {
  for (const auto& [key, w] : m.Translations)
    if (const lang::Language* l = lang::find(key); l && l->code == language) return &w;
  return nullptr;
}

}  // namespace

std::string manifest::noteIn(const std::string& language) const {
  if (const translated* w = wordsIn(*this, language)) {
    if (std::string note = perOS(w->Note); !note.empty()) return note;
  }
  return perOS(Note);
}

choice manifest::choiceIn(const choice& c, const std::string& language) const {
  choice out = c;
  if (const translated* w = wordsIn(*this, language)) {
    if (auto it = w->Choices.find(c.ID); it != w->Choices.end()) {
      if (!it->second.Label.empty()) out.Label = it->second.Label;
      if (!it->second.Note.empty()) out.Note = it->second.Note;
    }
  }
  return out;
}

std::vector<std::string> manifest::picked(const std::vector<std::string>& ticked) const {
  std::vector<std::string> ids;
  for (const auto& c : Choices) {
    bool isTicked = std::find(ticked.begin(), ticked.end(), c.ID) != ticked.end();
    bool listed = std::find(ids.begin(), ids.end(), c.ID) != ids.end();
    if (isTicked && !listed) ids.push_back(c.ID);
  }
  return ids;
}

std::string home() { return os::homeDir().value_or("."); }

namespace {

// A repository that is not the service's owner/name is a problem of the document, reported
// where the other reading problems are (the first one wins). An absent one is left to what
// uses it: a build refuses a source that names no repository.
void checkRepo(const std::string& repo, const std::string& where, json::Problems& p) {
  if (!repo.empty() && !isRepo(repo)) p.add(where + ": \"" + repo + "\" is not a repository written owner/name");
}

template <class T>
void addProblems(json::Decoded<T>& d, const json::Problems& p) {
  if (!d.error) d.error = p.first();
}

}  // namespace

json::Decoded<manifest> loadManifest(std::string_view b, json::Problems& p) {
  auto out = json::decode<manifest>(
      b, manifest{}, [](manifest& m) { return json::record<manifest>(m, manifestFields); }, "", p);
  checkRepo(out.value.Repo, "repo", p);
  for (size_t i = 0; i < out.value.Sources.size(); ++i)
    checkRepo(out.value.Sources[i].Repo, "sources[" + std::to_string(i) + "].repo", p);
  out.error = p.first();
  return out;
}

json::Decoded<manifest> loadManifest(std::string_view b) {
  json::Problems p;
  return loadManifest(b, p);
}

json::Decoded<std::vector<entry>> loadCatalog(std::string_view b) {
  auto out = json::decode<std::vector<entry>>(
      b, {}, [](std::vector<entry>& l) { return json::records<entry>(l, entryFields); }, "catalog");
  json::Problems p;
  for (size_t i = 0; i < out.value.size(); ++i) checkRepo(out.value[i].Repo, "catalog[" + std::to_string(i) + "].repo", p);
  addProblems(out, p);
  return out;
}

namespace {

// The exact bytes of texts that are not valid UTF-8 travel under the key "bytes", keyed like
// the texts, while each text itself is written as it always was (stray bytes as U+FFFD).
// So a file still reads everywhere, an older Tamsel sees what it always saw and ignores the
// unknown key, and a file without the key (every file written before it) reads as before.
constexpr std::string_view kBytesKey = "bytes";

// The texts whose bytes are kept, with their keys (a state, or a const one).
template <class State>
auto exactTexts(State& s) {
  return std::array{std::pair{std::string_view("root"), &s.Root}, std::pair{std::string_view("game"), &s.Game},
                    std::pair{std::string_view("built"), &s.Built}};
}

// The "bytes" object, read leniently: it only ever refines texts that did read.
json::Reader bytesOf(std::map<std::string, std::string>& dst) {
  return [&dst](const json::Value& v, const std::string&, json::Problems&) {
    if (!v.is_object()) return;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.value().is_string()) dst[toLower(it.key())] = it.value().get<std::string>();
  };
}

}  // namespace

json::Decoded<state> readState(std::string_view b, state st) {
  std::map<std::string, std::string> bytes;
  auto out = json::decode<state>(
      b, std::move(st),
      [&bytes](state& s) {
        return json::record<state>(s, [&bytes](state& r) {
          auto fields = stateFields(r);
          fields.push_back({std::string(kBytesKey), bytesOf(bytes)});
          return fields;
        });
      },
      "");
  // The exact bytes count only while they still match the text beside them.
  for (auto [key, text] : exactTexts(out.value)) {
    auto it = bytes.find(std::string(key));
    if (it == bytes.end()) continue;
    if (auto raw = json::unescapeBytes(it->second); raw && json::lossy(*raw) == *text) *text = std::move(*raw);
  }
  return out;
}

std::string encodeState(const state& st) {
  std::string picked = "null";
  if (!st.Picked.empty()) {
    picked = "[";
    for (size_t i = 0; i < st.Picked.size(); ++i)
      picked += (i ? ",\n    " : "\n    ") + json::quote(st.Picked[i]);
    picked += "\n  ]";
  }
  std::string exact;
  for (auto [key, text] : exactTexts(st))
    if (!json::validUtf8(*text))
      exact += (exact.empty() ? "\n    " : ",\n    ") + json::quote(key) + ": " + json::quote(json::escapeBytes(*text));
  if (!exact.empty()) exact = ",\n  " + json::quote(kBytesKey) + ": {" + exact + "\n  }";
  return "{\n  \"root\": " + json::quote(st.Root) + ",\n  \"game\": " + json::quote(st.Game) +
         ",\n  \"built\": " + json::quote(st.Built) + ",\n  \"picked\": " + picked + exact + "\n}";
}

std::string defaultRoot() { return path::join({home(), "recomp"}); }

std::string statePath(const std::string& name) {
  std::string base = os::configDir().value_or(os::homeDir().value_or("."));
  return path::join({base, "tamsel", name + ".json"});
}

bool built(const std::string& repo) {
  // Unlike statePath, no home-folder fallback: without a configuration folder the path is
  // relative to the current folder.
  std::string file = path::join({os::configDir().value_or(""), "tamsel", lastElement(repo) + ".json"});
  auto bytes = readFile(file);
  if (!bytes) return false;
  auto st = readState(*bytes, state{});
  return !st.error && !st.value.Built.empty();
}

std::optional<std::array<uint8_t, 3>> parseAccent(const std::string& accent) {
  std::string_view s = accent;
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;  // must fit in 32 bits
  }
  return std::array<uint8_t, 3>{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v)};
}

}  // namespace tamsel
