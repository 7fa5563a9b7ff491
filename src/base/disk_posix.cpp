// The file operations that never follow links (disk.h), on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/disk.h"
#include "base/files.h"

namespace tamsel::disk {
namespace {

int openAt(int dir, const std::string& name, int flags, unsigned mode = 0) {
  int fd;
  do fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The type of what stands at name in the folder dir, links not followed; 0 for nothing.
mode_t typeAt(int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// Removes the name itself: a link goes, what it points to stays.
Status removeName(int dir, const std::string& name, const std::string& path) {
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return sysError("remove", path, errno);
  return {};
}

// Tries for replacing what stands in the way: the first may find a link to remove, the
// second makes the real thing; a third only when something else keeps putting names back.
constexpr int kTries = 3;

}  // namespace

void Descriptor::reset() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  fd_ = -1;
}

Result<OutFile> OutFile::createTemp(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  std::string name = dir;
  if (!name.empty() && name.back() != '/') name += '/';
  name.append(prefix).append("XXXXXX").append(suffix);
  // mkostemps opens with O_EXCL; close-on-exec keeps the file out of the setup's processes.
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return sysError("create", name, errno);
  return OutFile(fd, name);
}

Status OutFile::write(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(fd_.get()), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path_, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status OutFile::setMode(unsigned mode) {
  if (::fchmod(static_cast<int>(fd_.get()), mode) != 0) return sysError("chmod", path_, errno);
  return {};
}

Status OutFile::close() {
  if (!fd_.valid()) return {};
  int fd = static_cast<int>(fd_.release());
  // POSIX leaves the descriptor's state unspecified after EINTR; Linux has closed it, so
  // never retry.
  if (::close(fd) != 0 && errno != EINTR) return sysError("close", path_, errno);
  return {};
}

std::string Folder::pathOf(const std::string& name) const {
  return path_.empty() || path_.back() == '/' ? path_ + name : path_ + "/" + name;
}

Result<Folder> Folder::open(const std::string& path) {
  int fd = openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return sysError("open", path, errno);
  return Folder(fd, path);
}

Result<Folder> Folder::child(const std::string& name) const {
  const int dir = static_cast<int>(fd_.get());
  const std::string path = pathOf(name);
  for (int i = 0; i < kTries; ++i) {
    int fd = openAt(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) return Folder(fd, path);
    int e = errno;
    mode_t type = typeAt(dir, name);
    if (type == S_IFLNK) {
      TAMSEL_TRY(removeName(dir, name, path));
    } else if (type == 0 && e == ENOENT) {
      if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return sysError("mkdir", path, errno);
    } else if (type != 0 && type != S_IFDIR) {
      return sysError("mkdir", path, ENOTDIR);
    } else {
      return sysError("open", path, e);
    }
  }
  return sysError("mkdir", path, EEXIST);
}

Result<std::optional<OutFile>> Folder::createNew(const std::string& name, unsigned mode) const {
  // O_EXCL fails on any name that is there, a link included, whatever it points to.
  int fd = openAt(static_cast<int>(fd_.get()), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd >= 0) return std::optional<OutFile>(OutFile(fd, pathOf(name)));
  if (errno == EEXIST) return std::optional<OutFile>();
  return sysError("create", pathOf(name), errno);
}

Result<std::optional<FileLock>> Folder::tryLock(const std::string& name) const {
  const int dir = static_cast<int>(fd_.get());
  const std::string path = pathOf(name);
  for (int i = 0; i < kTries; ++i) {
    // Never truncated: the file holds nothing, and another holder may have it open.
    int fd = openAt(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
      int e = errno;
      if (typeAt(dir, name) != S_IFLNK) return sysError("open", path, e);
      TAMSEL_TRY(removeName(dir, name, path));
      continue;
    }
    FileLock lock(fd);
    // flock, not fcntl's locks: those belong to the process, so a second build of this
    // process would pass, and closing any descriptor of the file would drop them.
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return std::optional<FileLock>(std::move(lock));
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return sysError("lock", path, errno);
  }
  return sysError("open", path, ELOOP);
}

Status Folder::remove(const std::string& name) const {
  const int dir = static_cast<int>(fd_.get());
  if (typeAt(dir, name) == S_IFDIR) return sysError("remove", pathOf(name), EISDIR);
  return removeName(dir, name, pathOf(name));
}

Result<OutFile> Folder::createFile(const std::string& name, unsigned mode) const {
  const int dir = static_cast<int>(fd_.get());
  const std::string path = pathOf(name);
  // O_NONBLOCK: a FIFO standing in the way must not make the open wait for a reader. It
  // changes nothing for a plain file.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
  for (int i = 0; i < kTries; ++i) {
    int fd = openAt(dir, name, flags, mode);
    if (fd < 0) {
      int e = errno;
      mode_t type = typeAt(dir, name);
      // Nothing there, a folder, or a plain file that may not be written: the system's answer.
      if (type == 0 || type == S_IFREG || type == S_IFDIR) return sysError("open", path, e);
    } else {
      OutFile f(fd, path);
      struct stat st;
      if (::fstat(fd, &st) != 0) return sysError("stat", path, errno);
      // Truncating a file with another name would empty that one too, wherever it lies.
      if (S_ISREG(st.st_mode) && st.st_nlink <= 1) {
        // A new file is empty already, and truncating costs a file-system transaction.
        if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) return sysError("truncate", path, errno);
        return f;
      }
    }
    TAMSEL_TRY(removeName(dir, name, path));
    flags |= O_EXCL;
  }
  return sysError("open", path, EEXIST);
}

Result<InFile> InFile::open(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return sysError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return sysError("stat", path, e);
  }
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
    ssize_t n = ::pread(static_cast<int>(fd_.get()), data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path_, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace tamsel::disk
