// Folder listing on POSIX systems: readdir, with lstat only where the entry type is unknown.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "detect/listing.h"

namespace tamsel {
namespace {

struct dirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

bool isFolderEntry(DIR* d, const dirent* e) {
#ifdef DT_UNKNOWN  // d_type is there; some file systems still leave it unknown
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
#endif
  struct stat st;
  // An entry that vanished since it was listed is not a file any more either.
  if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  return S_ISDIR(st.st_mode);
}

}  // namespace

bool anyFileEntry(const std::string& folder, const std::function<bool(std::string_view)>& match) {
  if (folder.empty()) return false;
  std::unique_ptr<DIR, dirCloser> d(::opendir(folder.c_str()));
  if (!d) return false;
  // readdir returns null both at the end and on an error; either way what was seen counts.
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (match(name) && !isFolderEntry(d.get(), e)) return true;
  }
  return false;
}

}  // namespace tamsel
