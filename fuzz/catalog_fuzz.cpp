// libFuzzer target for loadCatalog and the names Tamsel makes from a catalog's rows: any bytes
// as the catalog document. Besides not crashing: a catalog that reads without a problem,
// written back out, reads back the same; the slug of any title is lower-case letters, digits
// and single dashes between them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/launchers.h"
#include "manifest/manifest.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

nlohmann::ordered_json toJson(const std::vector<tamsel::entry>& list) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& e : list) out.push_back({{"repo", e.Repo}, {"title", e.Title}});
  return out;
}

void checkSlug(const std::string& s) {
  check(s.empty() || (s.front() != '-' && s.back() != '-'));
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '-' && s[i - 1] != '-'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto got = tamsel::loadCatalog(in);
  if (!got.error) {
    auto again = tamsel::loadCatalog(toJson(got.value).dump());
    check(!again.error);
    check(toJson(again.value) == toJson(got.value));
  } else if (!tamsel::json::parse(in)) {
    check(got.value.empty());  // a document that does not parse sets nothing
  }
  for (const auto& e : got.value) {
    checkSlug(tamsel::slug(e.Title));
    checkSlug(tamsel::slug(e.Repo));
  }
  checkSlug(tamsel::slug(std::string(in)));
  return 0;
}
