// A shared library opened at run time and the table of its entry points, filled by name: one
// way for every library Tamsel loads when first needed instead of at exec (POSIX only).
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace tamsel {

// Open, look every entry point up, then keep():
//
//   TAMSEL_TRY_ASSIGN(Library so, Library::open("libz.so.1"));
//   so.find(table.crc32, "crc32");
//   TAMSEL_TRY(so.keep());
//
// A library kept stays for the life of the process: others (SDL) may hold the same one, and
// closing it at exit buys nothing. One that lacks an entry point is closed again, so a table
// is either whole or not there at all.
class Library {
 public:
  // The library of that file name, searched for the usual way; when it cannot be opened,
  // dlerror()'s words, put after the file's name when they do not give it (they name only a
  // dependency that is missing).
  static Result<Library> open(const std::string& file);

  Library(Library&& o) noexcept;
  Library& operator=(Library&& o) noexcept;
  ~Library();

  // The entry point or data symbol of that name, typed as `to` is (a function pointer, or a
  // pointer to the library's data); null, and remembered for keep(), when it is missing.
  template <class Pointer>
  void find(Pointer& to, const char* symbol) {
    static_assert(std::is_pointer_v<Pointer>, "an entry point is a pointer");
    to = reinterpret_cast<Pointer>(address(symbol));
  }

  // The library kept for good when every find() succeeded; else it is closed, and the error
  // names the library and what it lacks ("libdbus-1.so.3 lacks dbus_connection_send").
  Status keep();

 private:
  Library(std::string file, void* handle) : file_(std::move(file)), handle_(handle) {}
  void* address(const char* symbol);

  std::string file_;
  void* handle_ = nullptr;
  std::string missing_;  // the entry points not found, in the order asked for
};

}  // namespace tamsel
