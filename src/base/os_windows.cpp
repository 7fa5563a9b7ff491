// 64-bit Windows.
#include <windows.h>

#include "base/os.h"
#include "base/wide.h"

namespace tamsel::os {

// Answers from the wide-character environment and system calls, converting to and from narrow
// strings at the edges. The home and config folders are plain lookups through env, while the
// temporary folder is asked of the system.
const char kSep = '\\';
bool isSep(char c) { return c == '\\' || c == '/'; }

std::string name() { return "windows"; }

std::string arch() {
#if defined(_M_ARM64) || defined(__aarch64__)
  return "arm64";
#else
  return "amd64";
#endif
}

std::optional<std::string> env(const std::string& key) {
  std::wstring k = widen(key);
  DWORD n = GetEnvironmentVariableW(k.c_str(), nullptr, 0);
  // The size includes the closing null: 0 means unset, 1 means empty, and "abc" gives 4.
  if (n <= 1) return std::nullopt;
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(k.c_str(), v.data(), n);
  // On success the second call returns the length without the null, so "abc" shrinks from 4 to 3.
  v.resize(n);
  if (v.empty()) return std::nullopt;
  return narrow(v);
}

void setEnv(const std::string& key, const std::string& value) {
  SetEnvironmentVariableW(widen(key).c_str(), widen(value).c_str());
  _wputenv_s(widen(key).c_str(), widen(value).c_str());  // keep the C runtime's copy in step
}

std::optional<std::string> homeDir() { return env("USERPROFILE"); }
std::optional<std::string> configDir() { return env("AppData"); }

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  // Zero is a failure, and a larger number is the size that would have been needed.
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring w(buf, n);
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return narrow(w);
}

}  // namespace tamsel::os
