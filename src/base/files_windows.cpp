// File operations on Windows, through the wide-character API so every path works.
#include <windows.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/files.h"
#include "base/handle_windows.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/wide.h"

namespace tamsel {
namespace {

using win::Handle;

// Does whole-file work through Win32 handles, with paths widened for each call and failures turned
// into Errors that carry the system's code. lastError has to run before any other call that could
// replace the thread's last error, which is why it comes straight after the failing one. Files are
// held in Handle objects, so early returns close them too. Modes are reduced to the read-only
// attribute, which applyMode sets by path once the content is in place.
Error lastError(std::string_view op, const std::string& path) {
  DWORD err = GetLastError();
  return Error(std::string(op) + " " + path + ": " + systemMessage(err), ErrorDomain::windows, static_cast<int>(err));
}

DWORD attributes(const std::string& path) { return GetFileAttributesW(widen(path).c_str()); }

// Returns ok only when all of data is written, and at once for empty data. path serves only the
// error message.
Status writeAll(HANDLE h, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // WriteFile takes a 32-bit length. With 1 GiB pieces, 2.5 GiB goes out as 1, 1 and 0.5 GiB,
    // where a plain cast would cut a length of 4 GiB to zero.
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD wrote = 0;
    if (!WriteFile(h, data.data(), chunk, &wrote, nullptr)) return lastError("write", path);
    data.remove_prefix(wrote);
  }
  return {};
}

// Windows has only a read-only attribute: a mode without the owner's write bit sets it.
void applyMode(const std::string& path, unsigned mode) {
  // Read first so that the other attributes, such as hidden, survive the change.
  DWORD a = attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // 0644 has the 0200 bit and clears read-only; 0444 lacks it and sets read-only. The remaining
  // mode bits have no effect.
  a = (mode & 0200) ? (a & ~FILE_ATTRIBUTE_READONLY) : (a | FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(widen(path).c_str(), a);
}

}  // namespace

// For a code already in hand; lastError fetches the current one itself.
Error sysError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + systemMessage(static_cast<DWORD>(err)), ErrorDomain::windows, err);
}

bool isDir(const std::string& path) {
  DWORD a = attributes(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled out
  // before the bit is tested.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

Result<std::string> readFile(const std::string& path) {
  // Sharing everything lets others write, rename or delete the file while it is being read; a
  // narrower share mode would make their calls fail, or this open if they already hold the file.
  Handle f(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) return lastError("open", path);
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) return lastError("read", path);
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

Status writeFile(const std::string& path, std::string_view data, unsigned mode) {
  {
    Handle f(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) return lastError("open", path);
    TAMSEL_TRY(writeAll(f.get(), data, path));
  }
  // The block above has closed the file by now, and a failed write has already returned without
  // touching the attributes.
  applyMode(path, mode);
  return {};
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = path + ".tmp" + std::to_string(GetCurrentProcessId());
  {
    // CREATE_NEW fails if the name is taken, and share mode 0 keeps others from opening the
    // half-written file.
    Handle f(CreateFileW(widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) return lastError("open", tmp);
    Status s = writeAll(f.get(), data, tmp);
    // Flushed before the rename, so that the final name does not go to data still waiting in the
    // cache.
    if (s && !FlushFileBuffers(f.get())) s = lastError("sync", tmp);
    if (!s) {
      f.reset();  // closed first, or the file cannot be deleted
      DeleteFileW(widen(tmp).c_str());
      return s;
    }
  }
  // The handle is closed by the end of the block; it was opened without delete sharing, so the
  // rename would fail while it was open.
  if (!MoveFileExW(widen(tmp).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Taken before DeleteFileW, which could replace the last error.
    Error e = lastError("rename", path);
    DeleteFileW(widen(tmp).c_str());
    return e;
  }
  applyMode(path, mode);
  return {};
}

Status appendFile(const std::string& path, std::string_view data, unsigned) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put each write at the current end,
  // even when other handles have added to the file since it was opened.
  Handle f(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) return lastError("open", path);
  // In pieces of at most 1 GiB: a length cut to 32 bits would write a part and report success.
  return writeAll(f.get(), data, path);
}

// Parents come first, as CreateDirectoryW makes one level only. The mode is handed down but has no
// effect on the folders. The parent != path test ends the recursion at a path that is its own
// parent.
Status makeDirs(const std::string& path, unsigned mode) {
  if (path.empty() || isDir(path)) return {};
  std::string parent = path::dir(path);
  if (parent != path) TAMSEL_TRY(makeDirs(parent, mode));
  if (!CreateDirectoryW(widen(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return lastError("mkdir", path);
  return {};
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Widened explicitly, because a path built from a narrow string would be read in the system's
  // code page.
  if (!path_.empty()) std::filesystem::remove_all(std::filesystem::path(widen(path_)), ignored);
}

Result<TempFolder> TempFolder::make(std::string_view prefix) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  const std::string base = path::join({os::tempDir(), std::string(prefix)});
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    // sizeof counts the closing null, so 37 - 1 leaves the indexes 0 to 35, and eight letters give
    // about 2.8 trillion names.
    for (int i = 0; i < 8; ++i) name += letters[rd() % (sizeof letters - 1)];
    // Fails on an existing folder: the one made here is new, and the user's own temporary
    // folder gives it an access list for the user alone.
    if (CreateDirectoryW(widen(name).c_str(), nullptr)) return TempFolder(name);
    // Only a name already taken is worth another try; a missing or forbidden parent would fail the
    // same way all 100 times.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return lastError("mkdir", name);
  }
  // Reached after 100 taken names; the star stands for the random part.
  return sysError("mkdir", base + "*", ERROR_ALREADY_EXISTS);
}

Status removeFile(const std::string& path) {
  // Deletes files only: a folder or a missing path comes back as an error.
  if (!DeleteFileW(widen(path).c_str())) return lastError("remove", path);
  return {};
}

}  // namespace tamsel
