// Registry reads on Windows: one REG_SZ or REG_EXPAND_SZ value as UTF-8 text, or nothing.
// Only the query right is asked for, so reading works for users without write access.
#include <windows.h>

#include "base/wide.h"
#include "detect/game.h"

namespace tamsel {
namespace {

// An open key, closed on every way out.
class openKey {
 public:
  openKey(HKEY root, const std::wstring& sub) {
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_QUERY_VALUE, &h_) != ERROR_SUCCESS) h_ = nullptr;
  }
  ~openKey() {
    if (h_) RegCloseKey(h_);
  }
  openKey(const openKey&) = delete;
  openKey& operator=(const openKey&) = delete;
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

HKEY rootKey(const std::string& name) {
  if (name == "HKLM") return HKEY_LOCAL_MACHINE;
  if (name == "HKCU") return HKEY_CURRENT_USER;
  return nullptr;
}

// The value's text up to its first NUL; empty for other types, a missing value or an error.
std::string readText(HKEY key, const std::wstring& name) {
  std::wstring buf(128, L'\0');
  // The value may grow between the size query and the read; a few rounds settle that.
  for (int round = 0; round < 8; ++round) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    LONG r = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size);
    if (r == ERROR_MORE_DATA) {
      size_t need = size / sizeof(wchar_t) + 1;
      buf.assign(need > buf.size() ? need : buf.size() * 2, L'\0');
      continue;
    }
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    std::wstring_view w(buf.data(), size / sizeof(wchar_t));
    return narrow(w.substr(0, w.find(L'\0')));
  }
  return {};
}

}  // namespace

std::string regValue(const std::string& path) {
  size_t last = path.rfind('\\');
  if (last == std::string::npos) return {};
  std::string keyPart = path.substr(0, last);
  size_t first = keyPart.find('\\');
  HKEY root = rootKey(keyPart.substr(0, first));
  if (!root) return {};
  std::string sub = first == std::string::npos ? std::string() : keyPart.substr(first + 1);
  openKey key(root, widen(sub));
  if (!key.get()) return {};
  return readText(key.get(), widen(path.substr(last + 1)));
}

}  // namespace tamsel
