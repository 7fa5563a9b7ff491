// The assertion harness of the Windows test program. mingw-w64 has no GoogleTest here, so
// every tests/windows/*_test.cpp is compiled, with the Windows-only sources, into one program
// (windows_check.exe) that scripts/test-windows.sh (`make test-windows`) runs under Wine.
//
// A test file:
//
//   #include "windows/check.h"
//
//   TEST_CASE(registry_reads_a_string) {     // a name that is a valid identifier
//     CHECK(cond);                           // a failure is recorded; the case goes on
//     CHECK_EQ(actual, expected);            // prints both sides on failure
//     REQUIRE(cond);                         // a failure also ends the case at once
//     if (check::wine()) SKIP("why Wine cannot show this");  // ends the case as skipped
//     check::note("anything worth a line in the output");
//   }
//
// CHECK_EQ prints numbers, std::string (quoted, control bytes escaped), std::wstring (as
// UTF-8), std::vector<std::string>, bool and anything with an operator<<.
//
// Helpers in namespace check:
//   wine()               true when running under Wine
//   selfPath()           this program's path, UTF-8
//   TempDir              a fresh folder under %TEMP%, removed with its content at the end:
//                        path(), operator/(name), write(name, content)
//   EnvVar v("K", "x")   sets (or with std::nullopt unsets) a variable, restores it at the end
//   readFile(path)       a whole file, empty when it cannot be read
//
// A child program without building another executable: CHILD(name) { ... return code; }
// makes `windows_check.exe --child name a b` run the body with check::childArgs() == {"a",
// "b"} and exit with the (unsigned 32-bit) code it returns. Tests start it through
// check::selfPath().
//
// Running: `windows_check.exe [word...]` runs the cases whose names hold one of the words
// (all without). One line per case: "ok", "FAIL" (with file:line and the expression) or
// "skip" (with the reason); then a summary. The exit status is 0 only when nothing failed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/wide.h"

namespace check {

struct Case {
  const char* name;
  void (*body)();
  const char* file;
};
struct Child {
  const char* name;
  uint32_t (*body)();
};

inline std::vector<Case>& cases() {
  static std::vector<Case> c;
  return c;
}
inline std::vector<Child>& children() {
  static std::vector<Child> c;
  return c;
}
inline std::vector<std::string>& childArgs() {
  static std::vector<std::string> a;
  return a;
}

struct Register {
  Register(const char* name, void (*body)(), const char* file) { cases().push_back({name, body, file}); }
  Register(const char* name, uint32_t (*body)()) { children().push_back({name, body}); }
};

// Thrown by REQUIRE and SKIP to leave a case.
struct Stop {
  bool skipped;
  std::string reason;
};

// Failures of the running case.
inline std::vector<std::string>& failures() {
  static std::vector<std::string> f;
  return f;
}

void note(const std::string& text);

inline std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

template <class T>
std::string show(const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return quote(std::string(v));
  } else if constexpr (std::is_same_v<D, std::wstring> || std::is_same_v<D, const wchar_t*>) {
    return "L" + quote(tamsel::narrow(std::wstring_view(v)));
  } else if constexpr (std::is_same_v<D, std::vector<std::string>>) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + quote(v[i]);
    return out + "]";
  } else if constexpr (std::is_same_v<D, bool>) {
    return v ? "true" : "false";
  } else {
    std::ostringstream o;
    o << v;
    return o.str();
  }
}

inline void fail(const char* file, int line, const std::string& what) {
  failures().push_back(std::string(file) + ":" + std::to_string(line) + ": " + what);
}

template <class A, class B>
bool checkEq(const A& a, const B& b, const char* file, int line, const char* ea, const char* eb) {
  if (a == b) return true;
  fail(file, line, std::string(ea) + " == " + eb + "\n      got:  " + show(a) + "\n      want: " + show(b));
  return false;
}

inline bool wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::string selfPath() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return tamsel::narrow(buf);
}

inline std::string readFile(const std::string& path) {
  std::string out;
  HANDLE h = CreateFileW(tamsel::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[65536];
  DWORD got;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    wchar_t tmp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, tmp);
    std::wstring base = tmp;
    for (int i = 0; path_.empty(); ++i) {
      std::wstring p = base + L"tamsel-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(++serial) + L"-" + std::to_wstring(i);
      if (CreateDirectoryW(p.c_str(), nullptr)) path_ = tamsel::narrow(p);
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(tamsel::widen(path_)), ec);
  }
  TempDir(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  void write(const std::string& name, const std::string& content) const {
    HANDLE h = CreateFileW(tamsel::widen(*this / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
    CloseHandle(h);
  }

 private:
  std::string path_;
};

class EnvVar {
 public:
  EnvVar(const std::string& key, const std::optional<std::string>& value) : key_(tamsel::widen(key)) {
    DWORD n = GetEnvironmentVariableW(key_.c_str(), nullptr, 0);
    if (n > 0) {
      std::wstring v(n, L'\0');
      v.resize(GetEnvironmentVariableW(key_.c_str(), v.data(), n));
      old_ = v;
    }
    SetEnvironmentVariableW(key_.c_str(), value ? tamsel::widen(*value).c_str() : nullptr);
  }
  ~EnvVar() { SetEnvironmentVariableW(key_.c_str(), old_ ? old_->c_str() : nullptr); }
  EnvVar(const EnvVar&) = delete;

 private:
  std::wstring key_;
  std::optional<std::wstring> old_;
};

}  // namespace check

#define CHECK_CAT2(a, b) a##b
#define CHECK_CAT(a, b) CHECK_CAT2(a, b)

#define TEST_CASE(name)                                                   \
  static void check_case_##name();                                        \
  static ::check::Register check_reg_##name(#name, &check_case_##name, __FILE__); \
  static void check_case_##name()

#define CHILD(name)                                                       \
  static uint32_t check_child_##name();                                   \
  static ::check::Register check_child_reg_##name(#name, &check_child_##name); \
  static uint32_t check_child_##name()

#define CHECK(cond) \
  ((cond) ? true : (::check::fail(__FILE__, __LINE__, "CHECK(" #cond ")"), false))
#define CHECK_EQ(a, b) ::check::checkEq((a), (b), __FILE__, __LINE__, #a, #b)
#define REQUIRE(cond)                                                   \
  do {                                                                  \
    if (!(cond)) {                                                      \
      ::check::fail(__FILE__, __LINE__, "REQUIRE(" #cond ")");          \
      throw ::check::Stop{false, ""};                                   \
    }                                                                   \
  } while (0)
#define SKIP(reason) throw ::check::Stop{true, (reason)}
