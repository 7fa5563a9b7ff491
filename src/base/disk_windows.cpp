// The file operations that never follow links (disk.h), on Windows, through the wide-character
// API.
#include <windows.h>

#include <random>
#include <string>

#include "base/disk.h"
#include "base/wide.h"

namespace tamsel::disk {
namespace {

HANDLE handleOf(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }
intptr_t fdOf(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

Error winError(std::string_view op, const std::string& path, DWORD err = GetLastError()) {
  return Error(std::string(op) + " " + path + ": " + systemMessage(err), ErrorDomain::windows, static_cast<int>(err));
}

void closeHandle(intptr_t& fd) {
  if (fd != -1 && handleOf(fd) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(fd));
  fd = -1;
}

// Tries for replacing what stands in the way: the first may find a link to remove, the
// second makes the real thing; a third only when something else keeps putting names back.
constexpr int kTries = 3;

// A link on Windows is a reparse point (a symbolic link or a junction). Opened with
// FILE_FLAG_OPEN_REPARSE_POINT, a handle is the link itself, never its target.
bool isLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes the name itself: a link to a folder is removed as a folder, which takes only the
// link, and a link to a file as a file; what either points to stays.
bool removeName(const std::wstring& w, DWORD attributes) {
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return RemoveDirectoryW(w.c_str());
  return DeleteFileW(w.c_str());
}

// Folders stay open without FILE_SHARE_DELETE, so while they are open nobody can rename them
// or put a link in their place under the files made in them.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

void Descriptor::reset() { closeHandle(fd_); }

Result<OutFile> OutFile::createTemp(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string base = dir;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + std::string(prefix);
    for (int i = 0; i < 6; ++i) name += letters[rd() % (sizeof letters - 1)];
    name += suffix;
    // CREATE_NEW fails on an existing file: the name is ours alone.
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h != INVALID_HANDLE_VALUE) return OutFile(fdOf(h), name);
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return winError("create", name, err);
  }
  return winError("create", base + std::string(prefix) + "*" + std::string(suffix), ERROR_FILE_EXISTS);
}

Status OutFile::write(const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD wrote = 0;
    if (!WriteFile(handleOf(fd_.get()), data, chunk, &wrote, nullptr)) return winError("write", path_);
    data += wrote;
    size -= wrote;
  }
  return {};
}

Status OutFile::setMode(unsigned mode) {
  // Windows has only a read-only attribute: a mode without the owner's write bit sets it.
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(handleOf(fd_.get()), FileBasicInfo, &info, sizeof info)) return winError("chmod", path_);
  DWORD a = info.FileAttributes;
  DWORD want = (mode & 0200) ? (a & ~DWORD(FILE_ATTRIBUTE_READONLY)) : (a | FILE_ATTRIBUTE_READONLY);
  if (want == a) return {};
  FILE_BASIC_INFO change{};  // times of zero stay as they are
  change.FileAttributes = want ? want : FILE_ATTRIBUTE_NORMAL;  // zero would mean "unchanged"
  if (!SetFileInformationByHandle(handleOf(fd_.get()), FileBasicInfo, &change, sizeof change)) return winError("chmod", path_);
  return {};
}

Status OutFile::close() {
  if (!fd_.valid()) return {};
  HANDLE h = handleOf(fd_.release());
  if (!CloseHandle(h)) return winError("close", path_);
  return {};
}

std::string Folder::pathOf(const std::string& name) const {
  return path_.empty() || path_.back() == '\\' || path_.back() == '/' ? path_ + name : path_ + "\\" + name;
}

Result<Folder> Folder::open(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, kFolderShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("open", path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return winError("open", path, ERROR_DIRECTORY);
  }
  return Folder(fdOf(h), path);
}

Result<Folder> Folder::child(const std::string& name) const {
  const std::string path = pathOf(name);
  const std::wstring w = widen(path);
  for (int i = 0; i < kTries; ++i) {
    HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kFolderShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return winError("open", path, err);
      if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return winError("mkdir", path);
      continue;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      Error e = winError("stat", path);
      CloseHandle(h);
      return e;
    }
    if (!isLink(info.dwFileAttributes) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Folder(fdOf(h), path);
    CloseHandle(h);
    if (!isLink(info.dwFileAttributes)) return winError("mkdir", path, ERROR_ALREADY_EXISTS);  // a file in the way
    if (!removeName(w, info.dwFileAttributes)) return winError("remove", path);
  }
  return winError("mkdir", path, ERROR_ALREADY_EXISTS);
}

Status Folder::remove(const std::string& name) const {
  const std::string path = pathOf(name);
  const std::wstring w = widen(path);
  DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(attributes)) return winError("remove", path, ERROR_DIRECTORY);
  if (!removeName(w, attributes) && GetLastError() != ERROR_FILE_NOT_FOUND) return winError("remove", path);
  return {};
}

Result<OutFile> Folder::createFile(const std::string& name, unsigned) const {
  // A file has no Unix mode here; OutFile::setMode handles the read-only attribute afterwards.
  const std::string path = pathOf(name);
  const std::wstring w = widen(path);
  DWORD disposition = OPEN_ALWAYS;
  for (int i = 0; i < kTries; ++i) {
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD attributes;
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      // A link to a folder does not open for writing: look at the name itself.
      attributes = GetFileAttributesW(w.c_str());
      if (!isLink(attributes)) return winError("open", path, err);
    } else {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(h, &info)) {
        Error e = winError("stat", path);
        CloseHandle(h);
        return e;
      }
      // Truncating a file with another name would empty that one too, wherever it lies.
      if (!isLink(info.dwFileAttributes) && info.nNumberOfLinks <= 1) {
        bool empty = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;  // a new file, mostly
        if (!empty && !SetEndOfFile(h)) {  // at offset 0: whatever was there goes
          Error e = winError("truncate", path);
          CloseHandle(h);
          return e;
        }
        return OutFile(fdOf(h), path);
      }
      attributes = info.dwFileAttributes;
      CloseHandle(h);
    }
    if (!removeName(w, attributes)) return winError("remove", path);
    disposition = CREATE_NEW;
  }
  return winError("open", path, ERROR_ALREADY_EXISTS);
}

Result<std::optional<OutFile>> Folder::createNew(const std::string& name, unsigned) const {
  const std::string path = pathOf(name);
  // CREATE_NEW fails on any name that is there; a link there is neither followed nor changed.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) return std::optional<OutFile>(OutFile(fdOf(h), path));
  DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::optional<OutFile>();
  if (err == ERROR_ACCESS_DENIED && GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return std::optional<OutFile>();  // a folder stands there
  return winError("create", path, err);
}

Result<std::optional<FileLock>> Folder::tryLock(const std::string& name) const {
  const std::string path = pathOf(name);
  const std::wstring w = widen(path);
  for (int i = 0; i < kTries; ++i) {
    // Shared for everything: the lock, not the opening, keeps a second holder out.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      DWORD attributes = GetFileAttributesW(w.c_str());
      if (!isLink(attributes)) return winError("open", path, err);
      if (!removeName(w, attributes)) return winError("remove", path);
      continue;
    }
    FileLock lock(fdOf(h));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return winError("stat", path);
    if (isLink(info.dwFileAttributes)) {
      lock = FileLock();
      if (!removeName(w, info.dwFileAttributes)) return winError("remove", path);
      continue;
    }
    OVERLAPPED at{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return std::optional<FileLock>(std::move(lock));
    DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return std::optional<FileLock>();
    return winError("lock", path, err);
  }
  return winError("open", path, ERROR_ALREADY_EXISTS);
}

Result<InFile> InFile::open(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("open", path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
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
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD chunk = size - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - got), n = 0;
    if (!ReadFile(handleOf(fd_.get()), data + got, chunk, &n, &at)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return winError("read", path_, err);
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace tamsel::disk
