// Linux and other Unix-like systems.
#include <cstdlib>

#include "base/os.h"

namespace tamsel::os {

// Answers from compile-time platform macros and the process environment. The folder lookups go
// through env, so a variable set to nothing falls back just like an unset one.
const char kSep = '/';
bool isSep(char c) { return c == '/'; }

std::string name() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "linux";
#endif
}

std::string arch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

std::optional<std::string> env(const std::string& key) {
  const char* v = std::getenv(key.c_str());
  // getenv gives null for an unset variable and a pointer to a null character for an empty one.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The final 1 replaces an existing value.
void setEnv(const std::string& key, const std::string& value) { ::setenv(key.c_str(), value.c_str(), 1); }

std::optional<std::string> homeDir() { return env("HOME"); }

std::optional<std::string> configDir() {
#if defined(__APPLE__)
  if (auto h = homeDir()) return *h + "/Library/Application Support";
  return std::nullopt;
#else
  // XDG says a relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (auto x = env("XDG_CONFIG_HOME"); x && x->front() == '/') return x;
  // With HOME=/home/me this gives /home/me/.config; without HOME there is no answer.
  if (auto h = homeDir()) return *h + "/.config";
  return std::nullopt;
#endif
}

std::string tempDir() { return env("TMPDIR").value_or("/tmp"); }

}  // namespace tamsel::os
