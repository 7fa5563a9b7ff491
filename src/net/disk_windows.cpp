// File operations for downloading and unpacking on Windows, through the wide-character API.
#include <windows.h>

#include <random>
#include <string>

#include "base/wide.h"
#include "net/disk.h"

namespace tamsel::net::disk {
namespace {

// Handles travel as intptr_t so that disk.h needs no Windows header. INVALID_HANDLE_VALUE is -1 as
// a number, the same value fd_ has when nothing is open.
HANDLE handleOf(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }
intptr_t fdOf(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

// The default argument reads the last error when winError is called, before the string building in
// its body can change it. Callers that make other system calls in between save the code and pass
// it themselves.
Error winError(std::string_view op, const std::string& path, DWORD err = GetLastError()) {
  return Error(std::string(op) + " " + path + ": " + systemMessage(err), static_cast<int>(err));
}

// Resets fd to -1 whatever it held, so a repeated call does nothing; the destructors and move
// assignments rely on this. A failed close goes unreported here, unlike in OutFile::close.
void closeHandle(intptr_t& fd) {
  if (fd != -1 && handleOf(fd) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(fd));
  fd = -1;
}

}  // namespace

OutFile::~OutFile() { closeHandle(fd_); }

OutFile::OutFile(OutFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

OutFile& OutFile::operator=(OutFile&& o) noexcept {
  if (this != &o) {
    closeHandle(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<OutFile> OutFile::create(const std::string& path, unsigned) {
  // A file has no Unix mode here; setMode handles the read-only attribute afterwards.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CREATE_ALWAYS empties a file already there. While this handle is open, others may open the
  // file for reading, but not for writing or deleting.
  if (h == INVALID_HANDLE_VALUE) return winError("open", path);
  return OutFile(fdOf(h), path);
}

Result<OutFile> OutFile::createTemp(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string base = dir;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + std::string(prefix);
    // sizeof counts the terminating zero, so 63 - 1 leaves 62 letters and digits to pick from, at
    // indexes 0 to 61.
    for (int i = 0; i < 6; ++i) name += letters[rd() % (sizeof letters - 1)];
    name += suffix;
    // CREATE_NEW fails on an existing file: the name is ours alone.
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h != INVALID_HANDLE_VALUE) return OutFile(fdOf(h), name);
    DWORD err = GetLastError();
    // Only a name already taken is worth another draw; a missing folder or a denied access would
    // fail the same way every time.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return winError("create", name, err);
  }
  // All 100 names were taken; the * in the message stands for the random part.
  return winError("create", base + std::string(prefix) + "*" + std::string(suffix), ERROR_FILE_EXISTS);
}

Status OutFile::write(const char* data, size_t size) {
  while (size > 0) {
    // WriteFile counts in 32 bits, so a plain cast of a 4 GiB size would give 0. Pieces of at most
    // 1 GiB avoid that: 2.5 GiB goes out as 1, 1 and 0.5.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD wrote = 0;
    if (!WriteFile(handleOf(fd_), data, chunk, &wrote, nullptr)) return winError("write", path_);
    data += wrote;
    size -= wrote;
  }
  return {};
}

Status OutFile::close() {
  if (fd_ == -1) return {};
  HANDLE h = handleOf(fd_);
  // Cleared even if the close fails, so the destructor never closes the same handle twice.
  fd_ = -1;
  if (!CloseHandle(h)) return winError("close", path_);
  return {};
}

InFile::~InFile() { closeHandle(fd_); }

InFile::InFile(InFile&& o) noexcept : fd_(o.fd_), size_(o.size_), path_(std::move(o.path_)) { o.fd_ = -1; }

InFile& InFile::operator=(InFile&& o) noexcept {
  if (this != &o) {
    closeHandle(fd_);
    fd_ = o.fd_;
    size_ = o.size_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<InFile> InFile::open(const std::string& path) {
  // Others may read, rename or delete the file while it is open here. Writing is not shared, so
  // the open fails while an OutFile still holds the same path: close that first.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("open", path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    // The error is built before CloseHandle, which could replace the last error.
    Error e = winError("stat", path);
    CloseHandle(h);
    return e;
  }
  return InFile(fdOf(h), static_cast<uint64_t>(size.QuadPart), path);
}

Result<size_t> InFile::readAt(char* data, size_t size, uint64_t offset) const {
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at{};
    uint64_t pos = offset + got;
    // The offset is handed over in two 32-bit halves: 5 GiB, 0x140000000, becomes Offset
    // 0x40000000 and OffsetHigh 1. The handle was opened without the overlapped flag, so ReadFile
    // still returns only when the read is done.
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD chunk = size - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - got), n = 0;
    if (!ReadFile(handleOf(fd_), data + got, chunk, &n, &at)) {
      DWORD err = GetLastError();
      // With an explicit offset, a read starting at or past the end fails with this code instead
      // of returning 0 bytes; both count as the end, and the bytes read so far are returned.
      if (err == ERROR_HANDLE_EOF) break;
      return winError("read", path_, err);
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

Status setMode(const std::string& path, unsigned mode) {
  // Windows has only a read-only attribute: a mode without the owner's write bit sets it.
  std::wstring w = widen(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return winError("chmod", path);
  // Only the owner's write bit matters: 0644 clears read-only and 0444 sets it, while the other
  // attributes stay as they were.
  DWORD want = (mode & 0200) ? (a & ~DWORD(FILE_ATTRIBUTE_READONLY)) : (a | FILE_ATTRIBUTE_READONLY);
  if (want != a && !SetFileAttributesW(w.c_str(), want)) return winError("chmod", path);
  return {};
}

Result<DirResult> makeDir(const std::string& path, unsigned) {
  std::wstring w = widen(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return DirResult::made;
  DWORD err = GetLastError();
  if (err == ERROR_PATH_NOT_FOUND) return DirResult::noParent;
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_ACCESS_DENIED) {
    // A drive root answers "access denied" rather than "exists".
    DWORD a = GetFileAttributesW(w.c_str());
    // A plain file of that name is not accepted: it falls through to the error, which carries the
    // code saved from CreateDirectoryW.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return DirResult::existed;
  }
  return winError("mkdir", path, err);
}

}  // namespace tamsel::net::disk
