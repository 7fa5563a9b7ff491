// File operations on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"

namespace tamsel {
namespace {

// Does whole-file work directly on POSIX descriptors and reports failures as Errors that sysError
// builds from errno. The three writers share writeAll, which loops until the view is empty: a
// write that takes 4096 of 10000 bytes leaves 5904 for the next round, and one interrupted by a
// signal is repeated. The writers differ in their open flags and in what they do once the data is
// out. makeDirs climbs to the nearest existing folder and creates downwards from there.
Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

// The number is passed in, so building the strings cannot disturb it. It is stored beside the text
// with its domain, since the same number means something else on Windows.
Error sysError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err), ErrorDomain::posix, err);
}

// A failed stat counts as no, so a dangling link or a path behind an unsearchable folder is
// neither a folder nor a file here.
bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that arrives before any data is no failure; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close() may overwrite errno.
      int e = errno;
      ::close(fd);
      return sysError("read", path, e);
    }
    // Zero bytes mean end of file. The size is never asked for beforehand, so a file that grows or
    // reports no size is still read to its end.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status writeFile(const std::string& path, std::string_view data, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return sysError("open", path, errno);
  Status s = writeAll(fd, data, path);
  // Some file systems report a failed write only at close. An earlier error from writeAll takes
  // precedence.
  if (::close(fd) != 0 && s.ok()) return sysError("close", path, errno);
  return s;
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::random_device rd;
  // Beside the target, because rename() cannot cross file systems.
  std::string tmp = path + ".tmp" + std::to_string(rd() % 1000000);
  // O_EXCL refuses a name already taken. That failure returns before the unlink below, so a file
  // belonging to another writer is left alone.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return sysError("open", tmp, errno);
  Status s = writeAll(fd, data, tmp);
  // open() reduces the mode by the umask: 0666 under umask 022 gives 0644. fchmod sets the mode
  // exactly as asked.
  if (s.ok() && ::fchmod(fd, mode) != 0) s = sysError("chmod", tmp, errno);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (s.ok() && ::fsync(fd) != 0) s = sysError("sync", tmp, errno);
  if (::close(fd) != 0 && s.ok()) s = sysError("close", tmp, errno);
  if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) s = sysError("rename", path, errno);
  // Each step above runs only while s is ok, apart from the close, so a single cleanup here covers
  // them all.
  if (!s.ok()) ::unlink(tmp.c_str());
  return s;
}

Status appendFile(const std::string& path, std::string_view data, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return sysError("open", path, errno);
  // One write keeps a record whole beside other writers; should the system take only a part
  // (a full disk, a size limit), the rest follows, or its failure is reported.
  Status s = writeAll(fd, data, path);
  ::close(fd);
  return s;
}

Status makeDirs(const std::string& path, unsigned mode) {
  if (path.empty() || isDir(path)) return {};
  std::string parent = path::dir(path);
  if (parent != path) TAMSEL_TRY(makeDirs(parent, mode));
  // EEXIST is accepted because another process may have created the folder since the isDir test;
  // the next check makes sure that it is a folder and not a file.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return sysError("mkdir", path, errno);
  if (!isDir(path)) return sysError("mkdir", path, ENOTDIR);
  return {};
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of a destructor. A moved-from
  // object has an empty path and removes nothing.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Result<TempFolder> TempFolder::make(std::string_view prefix) {
  std::string name = path::join({os::tempDir(), std::string(prefix) + "XXXXXX"});
  // mkdtemp replaces the six X's inside name itself, so afterwards name holds the real path.
  if (!::mkdtemp(name.data())) return sysError("mkdir", name, errno);  // mode 0700
  return TempFolder(name);
}

Status removeFile(const std::string& path) {
  // unlink removes a link itself and not its target; a missing file is reported as an error.
  if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
  return {};
}

}  // namespace tamsel
