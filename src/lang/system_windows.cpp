/*
 * Asks Windows for the display languages twice, first for the size and then for the text, and
 * splits the reply into one string per language.
 */
#include <windows.h>

#include "base/wide.h"
#include "lang/lang.h"

namespace tamsel::lang {

std::vector<std::string> systemLanguages() {
  // The user's preferred display languages, most wanted first: "de-DE\0en-US\0\0".
  ULONG count = 0, size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring buffer(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
  std::vector<std::string> out;
  // Each step passes a name and its \0; the empty name at the end stops the loop.
  for (const wchar_t* p = buffer.c_str(); *p; p += wcslen(p) + 1) out.push_back(narrow(p));
  return out;
}

}  // namespace tamsel::lang
