// Command lines and the arguments CommandLineToArgvW gives for them, shared by the quoting
// tests on every system and by the Windows test program, which checks them against the real
// CommandLineToArgvW.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tamsel::term::cases {

using Args = std::vector<std::string>;

inline const std::vector<std::pair<std::string, Args>>& splits() {
  static const std::vector<std::pair<std::string, Args>> v = {
      {R"(prog a b)", Args{"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" "a b" c)", Args{R"(C:\Program Files\x.exe)", "a b", "c"}},
      {R"(C:\a\"b c)", Args{R"(C:\a\"b)", "c"}},  // the program name knows no escapes
      {R"(p "" x)", Args{"p", "", "x"}},
      {R"(p a\\\"b)", Args{"p", R"(a\"b)"}},
      {R"(p a\\"b c")", Args{"p", R"(a\b c)"}},
      {R"(p a\\\\b)", Args{"p", R"(a\\\\b)"}},
      {R"(p "a""b")", Args{"p", R"(a"b)"}},
      {"p \t a  \t", Args{"p", "a"}},
      {R"(p "unterminated arg)", Args{"p", "unterminated arg"}},
      {R"("p"x y)", Args{"p", "x", "y"}},
      {"p", Args{"p"}},
  };
  return v;
}

// Arguments that must survive quoting and parsing unchanged.
inline const Args& roundTripArgs() {
  static const Args v = {"", " ", "\"", "\\", "\\\\", "a\\", "a b\\", "a b\\\\", "\\\"", "\"\"", "\" \"",
                         "x\"y z", "tab\there", "{choices}", "C:\\Games\\My Game\\", "--flag=\"v\\\"",
                         "\n", "a\nb", "gr\xc3\xbc\xc3\x9f dich", "\xe2\x82\xac\\\""};
  return v;
}

inline const Args& roundTripPrograms() {
  static const Args v = {R"(C:\Tools\x.exe)", R"(C:\Program Files\x.exe)", "", "C:\\Spiele\\gr\xc3\xbc\xc3\x9f\\x.exe"};
  return v;
}

}  // namespace tamsel::term::cases
