// Pieces the Windows runner files share: an owned HANDLE (base's), system error texts, the
// program lookup with PATH and PATHEXT, and a process-and-thread attribute list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/handle_windows.h"
#include "base/result.h"

namespace tamsel::term::win {

using tamsel::win::Handle;

// The system's text for an error code (a Win32 error or an HRESULT), "what: text" when
// what is given; a "%1" in the text (as in "Bad EXE format for %1.") names file.
Error sysError(DWORD code, const std::string& what = "", const std::string& file = "");

// The program file for name, relative paths taken against dir (the child's working folder).
Result<std::string> lookPathIn(const std::string& dir, const std::string& name);

// A process-and-thread attribute list with room for n attributes, deleted when it goes.
class AttrList {
 public:
  AttrList() = default;
  AttrList(const AttrList&) = delete;
  AttrList& operator=(const AttrList&) = delete;
  ~AttrList();
  Status init(DWORD n);
  Status set(DWORD_PTR attribute, void* value, size_t size);
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return list_; }

 private:
  std::vector<char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace tamsel::term::win
