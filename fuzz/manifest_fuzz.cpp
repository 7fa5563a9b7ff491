// libFuzzer target for loadManifest and what Tamsel derives from a manifest without touching
// the disk: in all-games mode the manifest comes from the network, so any bytes may arrive.
// Besides not crashing: a document that reads without a problem, written back out as JSON,
// reads back to the same record; and the derived values keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "manifest/manifest.h"

namespace {

using tamsel::manifest;
using Json = nlohmann::ordered_json;

void check(bool ok) {
  if (!ok) std::abort();
}

Json toJson(const manifest& m) {
  Json sources = Json::array(), choices = Json::array();
  for (const auto& s : m.Sources) sources.push_back({{"repo", s.Repo}, {"ref", s.Ref}, {"dir", s.Dir}});
  for (const auto& c : m.Choices) choices.push_back({{"id", c.ID}, {"label", c.Label}, {"note", c.Note}});
  return {{"title", m.Title},
          {"repo", m.Repo},
          {"accent", m.Accent},
          {"note", m.Note},
          {"game", {{"name", m.Game.Name}, {"files", m.Game.Files}, {"steam", m.Game.Steam}, {"registry", m.Game.Registry}}},
          {"sources", sources},
          {"setup", m.Setup},
          {"play", m.Play},
          {"choices", choices}};
}

bool hexDigits(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto got = tamsel::loadManifest(in);
  const manifest& m = got.value;
  check(toJson(m) == toJson(tamsel::loadManifest(in).value));  // nothing depends on state

  if (!got.error) {
    auto again = tamsel::loadManifest(toJson(m).dump());
    check(!again.error);
    check(toJson(again.value) == toJson(m));
  }

  // name: the last element of the repository, never empty, never a path unless "/".
  std::string name = m.name();
  check(!name.empty());
  check(name == "/" || name.find('/') == std::string::npos);

  // picked: ids of Choices, each once, in manifest order, only those ticked.
  std::vector<std::string> ticked;
  for (size_t i = 0; i < m.Choices.size(); i += 2) ticked.push_back(m.Choices[i].ID);
  auto ids = m.picked(ticked);
  size_t from = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = 0; j < i; ++j) check(ids[j] != ids[i]);
    while (from < m.Choices.size() && m.Choices[from].ID != ids[i]) ++from;
    check(from < m.Choices.size());
    check(std::find(ticked.begin(), ticked.end(), ids[i]) != ticked.end());
  }

  // parseAccent reads "#rrggbb" and other hex forms that fit 32 bits, nothing else.
  std::string_view accent = m.Accent;
  if (!accent.empty() && accent.front() == '#') accent.remove_prefix(1);
  bool parsed = tamsel::parseAccent(m.Accent).has_value();
  if (parsed) check(hexDigits(accent));
  if (hexDigits(accent)) check(parsed);

  (void)m.filesText();
  (void)tamsel::perOS(m.Setup);
  (void)tamsel::perOS(m.Note);
  return 0;
}
