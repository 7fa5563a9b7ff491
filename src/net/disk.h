// The few file-system operations downloading and unpacking need, with one implementation
// per platform (disk_posix.cpp). Errors read like "open /some/path: Permission denied".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::net::disk {

// A file open for writing. Destroying it closes it and drops the close error; close()
// reports that error instead.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(OutFile&& o) noexcept;
  OutFile& operator=(OutFile&& o) noexcept;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Creates path with mode, or truncates the file already there (keeping its mode).
  static Result<OutFile> create(const std::string& path, unsigned mode);
  // A new file dir/<prefix><random><suffix>, created exclusively: never an existing file.
  static Result<OutFile> createTemp(const std::string& dir, std::string_view prefix, std::string_view suffix);

  Status write(const char* data, size_t size);
  Status close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  OutFile(intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  intptr_t fd_ = -1;
  std::string path_;
};

// A file open for reading at any offset. Destroying it closes it.
class InFile {
 public:
  InFile() = default;
  ~InFile();
  InFile(InFile&& o) noexcept;
  InFile& operator=(InFile&& o) noexcept;
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  // Opens path; it will be read mostly from front to back.
  static Result<InFile> open(const std::string& path);
  uint64_t size() const { return size_; }
  // Reads up to `size` bytes at offset; fewer only at the end of the file. The error's code
  // is the system's error number.
  Result<size_t> readAt(char* data, size_t size, uint64_t offset) const;

 private:
  InFile(intptr_t fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  intptr_t fd_ = -1;
  uint64_t size_ = 0;
  std::string path_;
};

Status setMode(const std::string& path, unsigned mode);

enum class DirResult { made, existed, noParent };
// Makes one folder. A folder already there is `existed`; a missing parent is `noParent`;
// anything else in the way, or another failure, is an error.
Result<DirResult> makeDir(const std::string& path, unsigned mode);

}  // namespace tamsel::net::disk
