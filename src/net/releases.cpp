// Release queries: the release list of a repository, the newest published release, and the
// manifest stored at its tag.
#include "net/releases.h"

#include <chrono>
#include <optional>

#include "net/http.h"

namespace tamsel::net {
namespace {

std::vector<releaseInfo> readList(std::string_view list) {
  // The reading rules: a read that reports an error keeps what was read.
  return json::decode<std::vector<releaseInfo>>(
             list, {},
             [](std::vector<releaseInfo>& l) {
               return json::records<releaseInfo>(l, [](releaseInfo& r) {
                 return std::vector<json::Field>{
                     {"tag_name", json::text(r.Tag)}, {"html_url", json::text(r.URL)}, {"draft", json::flag(r.Draft)}};
               });
             },
             "releases")
      .value;
}

// The first release that is not a draft; later ones are never looked at.
std::optional<releaseInfo> firstPublished(std::string_view list) {
  for (auto& r : readList(list))
    if (!r.Draft) return r;
  return std::nullopt;
}

// The page address comes from the network and ends up in the system's URL opener, so only a
// web page over HTTPS is offered.
bool isHttps(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

std::string listURL(const std::string& repo) { return apiBase() + "/repos/" + repo + "/releases?per_page=5"; }

}  // namespace

std::pair<std::string, std::string> newer(std::string_view list, const std::string& version) {
  auto r = firstPublished(list);
  if (!r || r->Tag.empty() || r->Tag == version || !isHttps(r->URL)) return {};
  return {r->Tag, r->URL};
}

Result<Release> release(const std::string& repo) {
  TAMSEL_TRY_ASSIGN(std::string list, get(listURL(repo)));
  // The page address plays no part here, so a release is taken whatever its page says.
  auto first = firstPublished(list);
  if (!first || first->Tag.empty()) return Error(repo + " has no release yet");
  TAMSEL_TRY_ASSIGN(std::string body, get(rawBase() + "/" + repo + "/" + first->Tag + "/launcher/launcher.json"));
  auto m = loadManifest(body);
  if (m.error) return *m.error;
  return Release{first->Tag, std::move(m.value)};
}

std::pair<std::string, std::string> latest(const std::string& repo, const std::string& version) {
  auto list = get(listURL(repo), std::chrono::seconds(5));
  if (!list) return {};
  return newer(*list, version);
}

}  // namespace tamsel::net
