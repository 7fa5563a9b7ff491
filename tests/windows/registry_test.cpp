// regValue against the real registry: each case writes its own values below
// HKCU\Software\TamselTest (HKLM where allowed) and removes them again.
#include <string>

#include "detect/game.h"
#include "windows/check.h"

using namespace tamsel;

namespace {

// A scratch key below a root, created fresh and deleted with everything in it at the end.
class scratchKey {
 public:
  explicit scratchKey(HKEY root, const wchar_t* sub = L"Software\\TamselTest", REGSAM view = 0)
      : root_(root), sub_(sub), view_(view) {
    remove();  // whatever an earlier, interrupted run left
    if (RegCreateKeyExW(root_, sub_, 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key_, nullptr) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~scratchKey() {
    if (!key_) return;
    RegCloseKey(key_);
    remove();
  }
  scratchKey(const scratchKey&) = delete;
  bool ok() const { return key_ != nullptr; }

  // Writes bytes as they are, so a test can leave out the terminating NUL or add inner ones.
  void raw(const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    LONG r = RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
    CHECK_EQ(r, ERROR_SUCCESS);
  }
  // A text value with its terminating NUL, as programs normally write them.
  void text(const wchar_t* name, const std::wstring& v, DWORD type = REG_SZ) {
    raw(name, type, v.c_str(), (v.size() + 1) * sizeof(wchar_t));
  }
  HKEY get() const { return key_; }

 private:
  void remove() {
    HKEY parent;  // the root in the wanted view, so the tree goes from that view
    if (RegOpenKeyExW(root_, nullptr, 0, KEY_ALL_ACCESS | view_, &parent) != ERROR_SUCCESS) return;
    RegDeleteTreeW(parent, sub_);
    RegCloseKey(parent);
  }

  HKEY root_;
  const wchar_t* sub_;
  REGSAM view_;
  HKEY key_ = nullptr;
};

const std::string kKey = "HKCU\\Software\\TamselTest\\";

}  // namespace

TEST_CASE(registry_reads_text_values) {
  scratchKey k(HKEY_CURRENT_USER);
  REQUIRE(k.ok());
  k.text(L"Path", L"C:\\Games\\X\\\\");
  k.text(L"Expand", L"%SystemRoot%\\Games", REG_EXPAND_SZ);
  k.text(L"Umlaut", L"D:\\Spiele\\\u00dcber \u6e38\u620f");
  k.text(L"", L"E:\\Default");
  k.raw(L"Inner", REG_SZ, L"abc\0def", 8 * sizeof(wchar_t));
  k.raw(L"Unterminated", REG_SZ, L"F:\\Open", 7 * sizeof(wchar_t));
  k.raw(L"Empty", REG_SZ, L"", 0);
  k.text(L"Blank", L"");

  CHECK_EQ(regValue(kKey + "Path"), std::string("C:\\Games\\X\\\\"));  // trailing backslashes are the caller's
  CHECK_EQ(regValue(kKey + "Expand"), std::string("%SystemRoot%\\Games"));  // not expanded
  CHECK_EQ(regValue(kKey + "Umlaut"), std::string("D:\\Spiele\\\xc3\x9c" "ber \xe6\xb8\xb8\xe6\x88\x8f"));
  CHECK_EQ(regValue(kKey), std::string("E:\\Default"));  // an empty name reads the default value
  CHECK_EQ(regValue(kKey + "Inner"), std::string("abc"));
  CHECK_EQ(regValue(kKey + "Unterminated"), std::string("F:\\Open"));
  CHECK_EQ(regValue(kKey + "Empty"), std::string());
  CHECK_EQ(regValue(kKey + "Blank"), std::string());
}

TEST_CASE(registry_reads_values_of_any_length) {
  scratchKey k(HKEY_CURRENT_USER);
  REQUIRE(k.ok());
  // Lengths around the first read's buffer, and one far beyond it.
  for (size_t n : {127u, 128u, 129u, 1000u, 5000u, 40000u}) {
    std::wstring v;
    for (size_t i = 0; i < n; ++i) v += static_cast<wchar_t>(i % 7 == 6 ? L'\u00e9' : L'a' + i % 26);
    k.text(L"Long", v);
    CHECK_EQ(regValue(kKey + "Long"), narrow(v));
  }
}

TEST_CASE(registry_other_types_read_as_nothing) {
  scratchKey k(HKEY_CURRENT_USER);
  REQUIRE(k.ok());
  DWORD dw = 42;
  k.raw(L"Dword", REG_DWORD, &dw, sizeof dw);
  k.raw(L"Multi", REG_MULTI_SZ, L"C:\\A\0C:\\B\0", 11 * sizeof(wchar_t));
  k.raw(L"Binary", REG_BINARY, "C:\\x", 4);
  k.text(L"Path", L"C:\\Games");

  CHECK_EQ(regValue(kKey + "Dword"), std::string());
  CHECK_EQ(regValue(kKey + "Multi"), std::string());
  CHECK_EQ(regValue(kKey + "Binary"), std::string());
  CHECK_EQ(regValue(kKey + "Missing"), std::string());
  CHECK_EQ(regValue("HKCU\\Software\\TamselTest\\NoSuchKey\\Path"), std::string());
}

TEST_CASE(registry_roots_are_exact) {
  scratchKey k(HKEY_CURRENT_USER);
  REQUIRE(k.ok());
  k.text(L"Path", L"C:\\Games");
  CHECK_EQ(regValue("HKCU\\Software\\TamselTest\\Path"), std::string("C:\\Games"));
  CHECK_EQ(regValue("HKEY_CURRENT_USER\\Software\\TamselTest\\Path"), std::string());
  CHECK_EQ(regValue("hkcu\\Software\\TamselTest\\Path"), std::string());
  CHECK_EQ(regValue("Hkcu\\Software\\TamselTest\\Path"), std::string());
  CHECK_EQ(regValue("HKCR\\Software\\TamselTest\\Path"), std::string());
  CHECK_EQ(regValue("HKCU"), std::string());  // no backslash at all
  CHECK_EQ(regValue(""), std::string());
  // Key names are the registry's business, and it ignores their case.
  CHECK_EQ(regValue("HKCU\\SOFTWARE\\tamseltest\\Path"), std::string("C:\\Games"));
}

TEST_CASE(registry_reads_the_machine_hive_and_its_32_bit_view) {
  scratchKey native(HKEY_LOCAL_MACHINE);
  if (!native.ok()) SKIP("HKLM cannot be written by this user");
  native.text(L"InstallPath", L"C:\\Program Files\\Game");
  CHECK_EQ(regValue("HKLM\\Software\\TamselTest\\InstallPath"), std::string("C:\\Program Files\\Game"));

  // A 32-bit program's settings: this 64-bit process reaches them through WOW6432Node.
  scratchKey wow(HKEY_LOCAL_MACHINE, L"Software\\TamselTest32", KEY_WOW64_32KEY);
  REQUIRE(wow.ok());
  wow.text(L"InstallPath", L"C:\\Program Files (x86)\\Game");
  CHECK_EQ(regValue("HKLM\\SOFTWARE\\WOW6432Node\\TamselTest32\\InstallPath"),
           std::string("C:\\Program Files (x86)\\Game"));
  CHECK_EQ(regValue("HKLM\\SOFTWARE\\TamselTest32\\InstallPath"), std::string());
}
