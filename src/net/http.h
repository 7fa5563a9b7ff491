// HTTP GET over libcurl with time limits, and the addresses of the code-hosting service,
// which are settings (TAMSEL_WEB_BASE, TAMSEL_API_BASE, TAMSEL_RAW_BASE) so tests can point
// them at a loopback server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace tamsel::net {

std::string webBase();  // https://github.com
std::string apiBase();  // https://api.github.com
std::string rawBase();  // https://raw.githubusercontent.com

// GET url; the whole exchange (connect, redirects, body) may take at most `limit`.
// A transport failure is curl's own message; a status other than 200 is "<url>: 404 Not Found".
Result<std::string> get(const std::string& url, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace tamsel::net
