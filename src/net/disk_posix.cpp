// File operations for downloading and unpacking on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"
#include "net/disk.h"

namespace tamsel::net::disk {

OutFile::~OutFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

// Setting the source's fd_ to -1 leaves the descriptor with one owner: the moved-from object's
// destructor then closes nothing.
OutFile::OutFile(OutFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    // The file held so far is closed before its descriptor is overwritten, or it would leak; a
    // close error is dropped, as in the destructor. Without the self test above, a self-assignment
    // would close the file it is meant to keep.
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<OutFile> OutFile::create(const std::string& path, unsigned mode) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return sysError("open", path, errno);
  return OutFile(fd, path);
}

Result<OutFile> OutFile::createTemp(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  std::string name = dir;
  if (!name.empty() && name.back() != '/') name += '/';
  // The six X are the part mkostemps replaces, and the suffix length tells it how many characters
  // follow them: prefix "recomp-" and suffix ".zip" give recomp-XXXXXX.zip and a length of 4. An
  // empty dir leaves the name relative to the current folder.
  name.append(prefix).append("XXXXXX").append(suffix);
  // mkostemps opens with O_EXCL; close-on-exec keeps the file out of the setup's processes.
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return sysError("create", name, errno);
  // mkostemps wrote the chosen letters into name itself, so path() gives the real file.
  return OutFile(fd, name);
}

Status OutFile::write(const char* data, size_t size) {
  while (size > 0) {
    // The system may take fewer bytes than asked for: after 4096 of 10000, the loop goes on with
    // the remaining 5904.
    ssize_t n = ::write(static_cast<int>(fd_), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path_, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status OutFile::close() {
  if (fd_ < 0) return {};
  int fd = static_cast<int>(fd_);
  // Given up before the close, so that neither the destructor nor a second close() closes the
  // number again; by then it could belong to another file.
  fd_ = -1;
  // POSIX leaves the descriptor's state unspecified after EINTR; Linux has closed it, so
  // never retry.
  if (::close(fd) != 0 && errno != EINTR) return sysError("close", path_, errno);
  return {};
}

InFile::~InFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

InFile::InFile(InFile&& o) noexcept : fd_(o.fd_), size_(o.size_), path_(std::move(o.path_)) { o.fd_ = -1; }

InFile& InFile::operator=(InFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = o.fd_;
    size_ = o.size_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<InFile> InFile::open(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return sysError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return sysError("stat", path, e);
  }
  // Opening a folder read-only succeeds on POSIX, so it is turned away here instead of at the
  // first read.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return sysError("read", path, EISDIR);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return InFile(fd, static_cast<uint64_t>(st.st_size), path);
}

Result<size_t> InFile::readAt(char* data, size_t size, uint64_t offset) const {
  size_t got = 0;
  while (got < size) {
    // pread takes its own offset and leaves the file position alone, so reads in any order don't
    // disturb each other.
    ssize_t n = ::pread(static_cast<int>(fd_), data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path_, errno);
    }
    // The end of the file is no error: 50 bytes asked for at offset 80 of a 100-byte file return
    // 20, and an offset past the end returns 0.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Status setMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), mode) != 0) return sysError("chmod", path, errno);
  return {};
}

Result<DirResult> makeDir(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), mode) == 0) return DirResult::made;
  int e = errno;
  if (e == ENOENT) return DirResult::noParent;
  if (e == EEXIST) {
    struct stat st;
    // stat follows links, so a link to a folder counts as existed; a plain file or a dangling link
    // gives the ENOTDIR error below.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DirResult::existed;
    return sysError("mkdir", path, ENOTDIR);
  }
  return sysError("mkdir", path, e);
}

}  // namespace tamsel::net::disk
