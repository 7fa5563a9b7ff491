// The file operations that never follow links: unpacking, the build log and the build folder's
// lock (and a download's temporary file), with one implementation per platform (disk_posix.cpp,
// disk_windows.cpp). Errors read like "open /some/path: Permission denied".
//
// Their users write only relative to folders they hold open, and open every folder and file below
// the build root without following links: a link left in the build folder (a setup often links a
// folder of the build to the game's data) is never written, truncated or changed through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tamsel::disk {

// An open file or folder of the system (a descriptor; a HANDLE on Windows), closed when it
// goes. Held by the classes below, whose moves then need nothing of their own.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(intptr_t fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }

  intptr_t get() const { return fd_; }
  bool valid() const { return fd_ != -1; }
  // Gives up ownership, for a close whose error is reported.
  intptr_t release() { return std::exchange(fd_, -1); }

 private:
  void reset();  // closes, dropping the error (disk_posix.cpp, disk_windows.cpp)
  intptr_t fd_ = -1;
};

// A file open for writing. Destroying it closes it and drops the close error; close()
// reports that error instead.
class OutFile {
 public:
  OutFile() = default;

  // A new file dir/<prefix><random><suffix>, created exclusively: never an existing file.
  static Result<OutFile> createTemp(const std::string& dir, std::string_view prefix, std::string_view suffix);

  Status write(const char* data, size_t size);
  // Sets the mode of the open file itself (on Windows the read-only attribute, from the
  // owner's write bit), so no link can redirect it.
  Status setMode(unsigned mode);
  Status close();
  bool isOpen() const { return fd_.valid(); }
  const std::string& path() const { return path_; }

 private:
  friend class Folder;
  OutFile(intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Descriptor fd_;
  std::string path_;
};

// An advisory lock on a whole file, held while this lives. The system drops it when the
// process ends, however it ends; it binds only those who ask for the same lock.
class FileLock {
 public:
  FileLock() = default;
  bool held() const { return fd_.valid(); }

 private:
  friend class Folder;
  explicit FileLock(intptr_t fd) : fd_(fd) {}
  Descriptor fd_;
};

// An open folder in which files and folders are made by name. While it is open its name
// cannot be swapped for a link under the files made in it. Destroying it closes it.
class Folder {
 public:
  Folder() = default;

  // An existing folder, links on its path followed: the place the user chose.
  static Result<Folder> open(const std::string& path);

  // The folder `name` directly in this one, made (0755) when missing. A link standing there
  // is removed (the link only, never what it points to) and a real folder made in its place;
  // anything else that is not a folder is an error.
  Result<Folder> child(const std::string& name) const;

  // The file `name` directly in this one, open for writing from its start, made with mode
  // when missing. A plain file with no other name is truncated. A link, a file that has
  // further (hard) links and anything else that is not a plain file are removed first (the
  // name only, never what it leads to) and a new file is made; a folder is an error.
  Result<OutFile> createFile(const std::string& name, unsigned mode) const;

  // A new file `name` directly in this one, open for writing, made with mode; empty when the
  // name is taken by anything at all (a file, a folder, a link, which stays as it is).
  Result<std::optional<OutFile>> createNew(const std::string& name, unsigned mode) const;

  // The lock on the file `name` directly in this one (made, empty, when missing), taken
  // without waiting; empty while another holder has it. A link standing there is replaced.
  Result<std::optional<FileLock>> tryLock(const std::string& name) const;

  // Removes the name `name` directly in this one: a link goes, what it points to stays. Nothing
  // there is no error; a folder is not removed.
  Status remove(const std::string& name) const;

  const std::string& path() const { return path_; }

 private:
  Folder(intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  std::string pathOf(const std::string& name) const;
  Descriptor fd_;
  std::string path_;
};

// A file open for reading at any offset. Destroying it closes it.
class InFile {
 public:
  InFile() = default;

  // Opens path; it will be read mostly from front to back.
  static Result<InFile> open(const std::string& path);
  uint64_t size() const { return size_; }
  // Reads up to `size` bytes at offset; fewer only at the end of the file. The error's code
  // is the system's error number.
  Result<size_t> readAt(char* data, size_t size, uint64_t offset) const;

 private:
  InFile(intptr_t fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  Descriptor fd_;
  uint64_t size_ = 0;
  std::string path_;
};

}  // namespace tamsel::disk
