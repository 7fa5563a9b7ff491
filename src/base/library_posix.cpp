// Shared libraries through dlopen (library.h).
#include "base/library.h"

#include <dlfcn.h>

#include <utility>

namespace tamsel {

Result<Library> Library::open(const std::string& file) {
  // Bound at once: a library whose own dependencies are missing fails here, with a reason,
  // rather than at the first call that needs them.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* said = dlerror();
    std::string why = said ? said : "could not be opened";
    // A dependency of the library that is missing is named alone: say whose it is.
    if (why.find(file) == std::string::npos) why = file + ": " + why;
    return Error(why);
  }
  return Library(file, handle);
}

Library::Library(Library&& o) noexcept
    : file_(std::move(o.file_)), handle_(std::exchange(o.handle_, nullptr)), missing_(std::move(o.missing_)) {}

Library& Library::operator=(Library&& o) noexcept {
  if (this != &o) {
    if (handle_) dlclose(handle_);
    file_ = std::move(o.file_);
    handle_ = std::exchange(o.handle_, nullptr);
    missing_ = std::move(o.missing_);
  }
  return *this;
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

void* Library::address(const char* symbol) {
  void* at = handle_ ? dlsym(handle_, symbol) : nullptr;
  if (!at) missing_ += (missing_.empty() ? "" : ", ") + std::string(symbol);
  return at;
}

Status Library::keep() {
  if (!handle_) return Error(file_ + " is not open");
  if (!missing_.empty()) {
    dlclose(std::exchange(handle_, nullptr));
    return Error(file_ + " lacks " + missing_);
  }
  handle_ = nullptr;  // never closed from here on
  return {};
}

}  // namespace tamsel
