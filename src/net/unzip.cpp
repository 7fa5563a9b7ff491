// Unpacking a source archive with libzip: the top folder is dropped, files at the root are
// skipped, links are skipped, nothing may land outside the destination, and no link already
// standing below the build root is followed (see base/disk.h).
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/disk.h"
#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "net/fetch.h"

namespace tamsel::net {
namespace {

// Large reads and writes keep the per-call cost small next to inflating (see
// bench/fetch_bench.cpp).
constexpr size_t kCopyBuffer = 256 * 1024;
constexpr size_t kReadAhead = 1024 * 1024;

struct ArchiveCloser {
  // Read-only: nothing to write back, so discard instead of zip_close.
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using EntryStream = std::unique_ptr<zip_file_t, EntryCloser>;
struct SourceFreer {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;  // until an archive takes it

// The archive as libzip sees it. libzip's own file source reads through stdio in 4 KiB
// pieces with a seek before each; this one reads ahead 1 MiB with pread, so a seek inside
// what was read costs nothing. It measured about 15 % off the whole unpacking.
class ArchiveReader {
 public:
  explicit ArchiveReader(disk::InFile file) : file_(std::move(file)), buf_(new char[kReadAhead]) {
    zip_error_init(&error_);
  }
  ~ArchiveReader() { zip_error_fini(&error_); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<ArchiveReader*>(self)->command(data, len, cmd);
  }

 private:
  zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN: pos_ = 0; return 0;
      case ZIP_SOURCE_READ: return read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = file_.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(pos_, file_.size(), data, len, &error_);
        if (to < 0) return -1;
        pos_ = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(pos_);
      case ZIP_SOURCE_ACCEPT_EMPTY: return 0;  // an empty file is no archive
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t read(char* out, zip_uint64_t len) {
    if (pos_ >= file_.size()) return 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>(len, file_.size() - pos_));
    if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) {
      if (want >= kReadAhead) return direct(out, want);
      auto n = file_.readAt(buf_.get(), kReadAhead, pos_);
      if (!n) return fail(n.error());
      bufStart_ = pos_;
      bufLen_ = *n;
      if (bufLen_ == 0) return 0;
    }
    size_t n = std::min<size_t>(want, static_cast<size_t>(bufStart_ + bufLen_ - pos_));
    std::memcpy(out, buf_.get() + (pos_ - bufStart_), n);
    pos_ += n;
    return static_cast<zip_int64_t>(n);
  }

  zip_int64_t direct(char* out, size_t want) {
    auto n = file_.readAt(out, want, pos_);
    if (!n) return fail(n.error());
    pos_ += *n;
    return static_cast<zip_int64_t>(*n);
  }

  zip_int64_t fail(const Error& e) {
    // libzip reads a read error's number as errno (through strerror): any other system's
    // number would name the wrong fault, so those pass as a plain input/output error.
    zip_error_set(&error_, ZIP_ER_READ, e.domain() == ErrorDomain::posix ? e.code() : EIO);
    return -1;
  }

  disk::InFile file_;
  std::unique_ptr<char[]> buf_;
  uint64_t bufStart_ = 0;
  size_t bufLen_ = 0;
  uint64_t pos_ = 0;
  zip_error_t error_;
};

// Takes the message out of a libzip error and releases it.
Error takeError(zip_error_t* ze) {
  Error e(zip_error_strerror(ze), ErrorDomain::zip, zip_error_code_zip(ze));
  zip_error_fini(ze);
  return e;
}

Error archiveError(zip_t* za) {
  zip_error_t* ze = zip_get_error(za);
  return Error(zip_error_strerror(ze), ErrorDomain::zip, zip_error_code_zip(ze));
}

enum class Kind { file, folder, link };

// Unix file-type bits, spelled out so this reads the same on systems without them.
constexpr uint32_t kTypeMask = 0170000, kTypeDir = 0040000, kTypeLink = 0120000;
constexpr uint32_t kDosFolder = 0x10;

struct EntryType {
  Kind kind = Kind::file;
  unsigned exec = 0;  // the execute bits of a Unix mode
};

EntryType typeOf(zip_t* za, zip_uint64_t i, std::string_view name) {
  zip_uint8_t opsys = ZIP_OPSYS_DEFAULT;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) < 0) attr = 0;
  EntryType t;
  switch (opsys) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_MACINTOSH:
    case ZIP_OPSYS_OS_X: {
      uint32_t mode = attr >> 16;
      if ((mode & kTypeMask) == kTypeDir) t.kind = Kind::folder;
      else if ((mode & kTypeMask) == kTypeLink) t.kind = Kind::link;
      t.exec = mode & 0111;
      break;
    }
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_OS_2:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
      if (attr & kDosFolder) t.kind = Kind::folder;
      break;
    default:
      break;
  }
  if (!name.empty() && name.back() == '/') t.kind = Kind::folder;
  if (t.kind != Kind::file) t.exec = 0;
  return t;
}

Status copyEntry(zip_t* za, zip_uint64_t index, const disk::Folder& dir, const std::string& name, unsigned mode,
                 char* buf, size_t size) {
  EntryStream in(zip_fopen_index(za, index, 0));
  if (!in) return archiveError(za);
  TAMSEL_TRY_ASSIGN(disk::OutFile out, dir.createFile(name, mode));
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buf, size);
    if (n < 0) return Error(zip_file_strerror(in.get()));
    if (n == 0) break;
    TAMSEL_TRY(out.write(buf, static_cast<size_t>(n)));
  }
  // The mode given at creation does not reach a file that was already there, and the umask
  // may have cut it: set it outright, on the open file.
  TAMSEL_TRY(out.setMode(mode));
  return out.close();
}

// Whether the cleaned path lies strictly inside the cleaned folder, judged on the text.
bool below(const std::string& path, const std::string& folder) {
  if (folder != ".") {
    std::string prefix = os::isSep(folder.back()) ? folder : folder + os::kSep;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
  }
  // The current folder: anything relative that does not climb out.
  if (path == "." || path == ".." || path::isAbs(path)) return false;
  return !(path.size() > 2 && path[0] == '.' && path[1] == '.' && os::isSep(path[2]));
}

// The elements of a cleaned relative path.
std::vector<std::string> elements(std::string_view rel) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t i = 0; i <= rel.size(); ++i) {
    if (i < rel.size() && !os::isSep(rel[i])) continue;
    if (i > from) out.emplace_back(rel.substr(from, i - from));
    from = i + 1;
  }
  return out;
}

// Opens the destination. The build root is the user's choice: it is made when missing, and
// links on its way are followed. Below it nothing is followed: each folder down to the
// destination is opened (or made) as a real folder.
//
// A link in the way is replaced rather than refused. Setups link folders of the build to the
// game's data; refusing would make every rebuild fail until the player found and removed the
// link by hand, while removing the link itself loses nothing (its target stays untouched)
// and the setup makes it again. The archive decides what its own paths hold, as it does for
// files that were there before.
Result<disk::Folder> openDestination(const std::string& dest, const std::string& root) {
  const std::string to = path::clean(dest);
  const std::string base = root.empty() ? to : path::clean(root);
  if (to != base && !below(to, base)) return Error(fmt::format("{}: a folder outside {}", dest, root));
  TAMSEL_TRY(makeDirs(base, 0755));
  auto folder = disk::Folder::open(base);
  if (!folder || to == base) return folder;
  for (const std::string& name : elements(std::string_view(to).substr(base == "." ? 0 : base.size()))) {
    auto next = folder->child(name);
    if (!next) return next;
    folder = std::move(next);
  }
  return folder;
}

// One unpacking run: the destination, the buffer, and the open folders of the last entry,
// which the next entry mostly shares, so each folder is opened once in a row of entries.
class Unpacker {
 public:
  Unpacker(zip_t* za, const std::string& dest, const std::string& root)
      : za_(za), dest_(dest), root_(root), clean_(path::clean(dest)), buf_(new char[kCopyBuffer]) {}

  Status entry(zip_uint64_t i) {
    const char* raw = zip_get_name(za_, i, ZIP_FL_ENC_GUESS);
    if (!raw) return archiveError(za_);
    std::string_view name(raw);
    size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash + 1 == name.size()) return {};
    std::string rest(name.substr(slash + 1));
    if (os::kSep != '/')
      for (char& c : rest)
        if (c == '/') c = os::kSep;
    std::string target = path::join({clean_, rest});
    if (!below(target, clean_)) return Error(fmt::format("{}: a path outside the folder", name));
    EntryType t = typeOf(za_, i, name);
    if (t.kind == Kind::link) return {};
    std::vector<std::string> parts = elements(std::string_view(target).substr(clean_ == "." ? 0 : clean_.size()));
    bool isFolder = t.kind == Kind::folder;
    TAMSEL_TRY_ASSIGN(const disk::Folder* dir, folderOf(parts, isFolder ? parts.size() : parts.size() - 1));
    if (isFolder) return {};
    return copyEntry(za_, i, *dir, parts.back(), (t.exec & 0111) | 0644, buf_.get(), kCopyBuffer);
  }

 private:
  // The open folder of the first n parts, made where missing. The destination itself is
  // opened with the first entry that needs it, so an archive with nothing to unpack makes
  // nothing.
  Result<const disk::Folder*> folderOf(const std::vector<std::string>& parts, size_t n) {
    if (!top_) {
      TAMSEL_TRY_ASSIGN(top_, openDestination(dest_, root_));
    }
    size_t keep = 0;
    while (keep < n && keep < open_.size() && open_[keep].first == parts[keep]) ++keep;
    open_.erase(open_.begin() + static_cast<ptrdiff_t>(keep), open_.end());
    for (size_t k = keep; k < n; ++k) {
      TAMSEL_TRY_ASSIGN(disk::Folder next, (k == 0 ? *top_ : open_[k - 1].second).child(parts[k]));
      open_.emplace_back(parts[k], std::move(next));
    }
    return n == 0 ? &*top_ : &open_[n - 1].second;
  }

  zip_t* za_;
  std::string dest_, root_;
  std::string clean_;  // the destination, cleaned
  std::optional<disk::Folder> top_;
  std::vector<std::pair<std::string, disk::Folder>> open_;  // the folders of the last entry
  std::unique_ptr<char[]> buf_;
};

}  // namespace

Status extract(zip_t* archive, uint64_t index, const std::string& path, unsigned mode) {
  TAMSEL_TRY_ASSIGN(disk::Folder dir, disk::Folder::open(path::dir(path)));
  std::unique_ptr<char[]> buf(new char[kCopyBuffer]);
  return copyEntry(archive, index, dir, path::base(path), mode, buf.get(), kCopyBuffer);
}

Status unzip(const std::string& zipPath, const std::string& dest, const std::string& root) {
  TAMSEL_TRY_ASSIGN(disk::InFile file, disk::InFile::open(zipPath));
  // Declared before the archive, so it outlives it: libzip calls it until zip_discard.
  ArchiveReader reader(std::move(file));
  zip_error_t err;
  zip_error_init(&err);
  Source src(zip_source_function_create(&ArchiveReader::callback, &reader, &err));
  if (!src) return takeError(&err);
  Archive za(zip_open_from_source(src.get(), ZIP_RDONLY, &err));
  if (!za) return takeError(&err);
  src.release();  // the archive owns it now
  zip_error_fini(&err);
  Unpacker u(za.get(), dest, root);
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i)
    TAMSEL_TRY(u.entry(static_cast<zip_uint64_t>(i)));
  return {};
}

}  // namespace tamsel::net
