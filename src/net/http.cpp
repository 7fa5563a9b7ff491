// The service's addresses (settings, so tests can use a loopback server) and `get`, a GET
// whose whole exchange is bounded in time.
#include "net/http.h"

#include <fmt/format.h>

#include "base/os.h"
#include "net/transfer.h"

namespace tamsel::net {
namespace {

// Release lists and manifests are a few KiB; a server streaming more than this is broken or
// hostile, and must not be able to fill the memory before the time limit ends it.
constexpr size_t kMaxBody = size_t(64) << 20;

std::string base(const char* key, const char* fallback) {
  std::string b = os::env(key).value_or(fallback);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

}  // namespace

std::string webBase() { return base("TAMSEL_WEB_BASE", "https://github.com"); }
std::string apiBase() { return base("TAMSEL_API_BASE", "https://api.github.com"); }
std::string rawBase() { return base("TAMSEL_RAW_BASE", "https://raw.githubusercontent.com"); }

Result<std::string> get(const std::string& url, std::chrono::seconds limit) {
  detail::Transfer t(url);
  std::string body;
  bool tooLarge = false;
  t.onBody([&](const char* data, size_t n) {
    if (body.size() + n > kMaxBody) {
      tooLarge = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (t.handle()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    curl_easy_setopt(t.handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(ms > 0 ? ms : 1));
  }
  CURLcode rc = t.perform();
  if (t.statusFailed(rc)) return Error(url + ": " + t.statusText());
  if (tooLarge) return Error(fmt::format("{}: the answer is larger than {} MiB", url, kMaxBody >> 20));
  if (rc != CURLE_OK) return t.failure(rc);
  return body;
}

}  // namespace tamsel::net
