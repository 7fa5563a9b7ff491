// Folder listing on Windows: FindFirstFileExW reports each entry's own attributes, so a
// link is judged by what it is, not by what it points to.
#include <windows.h>

#include "base/wide.h"
#include "detect/listing.h"

namespace tamsel {
namespace {

struct findHandle {
  HANDLE h;
  ~findHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

}  // namespace

bool anyFileEntry(const std::string& folder, const std::function<bool(std::string_view)>& match) {
  if (folder.empty()) return false;  // "*" alone would list the current folder
  std::wstring spec = widen(folder);
  if (!spec.empty() && spec.back() != L'\\' && spec.back() != L'/' && spec.back() != L':') spec += L'\\';
  spec += L'*';
  WIN32_FIND_DATAW fd;
  findHandle f{FindFirstFileExW(spec.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH)};
  if (f.h == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring_view w = fd.cFileName;
    if (w == L"." || w == L"..") continue;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && match(narrow(w))) return true;
  } while (FindNextFileW(f.h, &fd));
  return false;
}

}  // namespace tamsel
