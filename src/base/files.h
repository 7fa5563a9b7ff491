// Whole-file reads and writes, folders and existence tests. Errors read like
// "open /some/path: Permission denied".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tamsel {

bool isDir(const std::string& path);      // exists and is a folder, links followed
bool fileExists(const std::string& path);  // exists and is not a folder, links followed

Result<std::string> readFile(const std::string& path);
// Creates or truncates the file with the mode (for a new file) and writes all of data.
Status writeFile(const std::string& path, std::string_view data, unsigned mode);
// Writes a temporary file beside path, then renames it over path, so readers and a crash
// mid-write only ever see the old or the new content. The result has the given mode.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);
// Appends data to a file opened for appending (created with the mode), normally with a single
// write; a write that takes only a part is followed by the rest, or reports why it could not.
Status appendFile(const std::string& path, std::string_view data, unsigned mode);
Status makeDirs(const std::string& path, unsigned mode);
Status removeFile(const std::string& path);

// A new folder of Tamsel's own in the temporary folder, named prefix and a random part and
// made only for the caller (never an existing folder, on POSIX with mode 0700), so nobody
// else can have put links into it. It goes with everything in it, links removed rather than
// followed, when the object goes.
class TempFolder {
 public:
  TempFolder() = default;
  ~TempFolder();
  TempFolder(TempFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempFolder& operator=(TempFolder&& o) noexcept {
    if (this != &o) {
      TempFolder gone(std::move(*this));  // the folder held so far goes now
      path_ = std::move(o.path_);
      o.path_.clear();
    }
    return *this;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  static Result<TempFolder> make(std::string_view prefix);
  const std::string& path() const { return path_; }  // empty when there is none

 private:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// An error for a failed system call: "<op> <path>: <system message>". err is the system's own
// number: errno on POSIX, a GetLastError code on Windows.
Error sysError(std::string_view op, const std::string& path, int err);

}  // namespace tamsel
