// libzip, loaded when the first archive is unpacked instead of at exec: linked, it brings
// OpenSSL's libcrypto with it, and the two took 5 to 6 ms of the time from exec to the first
// frame on the development machine. These are the entry points Tamsel uses, each passed on
// to the library's own; without the library, archives fail to open with a message saying why.
#include <zip.h>

#include "base/library.h"

namespace {

using tamsel::Error;
using tamsel::Library;
using tamsel::Result;

const char* failure();

// Each entry point: its return type, name, parameters and arguments, then what it does when
// the library could not be loaded.
#define TAMSEL_ZIP_ENTRIES(X)                                                                                    \
  X(void, zip_error_init, (zip_error_t * e), (e), *e = zip_error_t{})                                            \
  X(void, zip_error_fini, (zip_error_t * e), (e), (void)e)                                                       \
  X(void, zip_error_set, (zip_error_t * e, int ze, int se), (e, ze, se), if (e) e->zip_err = ze, e->sys_err = se) \
  X(int, zip_error_code_zip, (const zip_error_t* e), (e), return e->zip_err)                                     \
  X(const char*, zip_error_strerror, (zip_error_t * e), (e), (void)e; return failure())                          \
  X(zip_int64_t, zip_error_to_data, (const zip_error_t* e, void* data, zip_uint64_t len), (e, data, len),        \
    return -1)                                                                                                   \
  X(zip_source_t*, zip_source_function_create, (zip_source_callback fn, void* ud, zip_error_t* e), (fn, ud, e),  \
    if (e) e->zip_err = ZIP_ER_INTERNAL; return nullptr)                                                         \
  X(zip_int64_t, zip_source_seek_compute_offset,                                                                 \
    (zip_uint64_t offset, zip_uint64_t length, void* data, zip_uint64_t len, zip_error_t* e),                    \
    (offset, length, data, len, e), return -1)                                                                   \
  X(void, zip_source_free, (zip_source_t * s), (s), (void)s)                                                     \
  X(zip_t*, zip_open_from_source, (zip_source_t * s, int flags, zip_error_t* e), (s, flags, e),                  \
    if (e) e->zip_err = ZIP_ER_INTERNAL; return nullptr)                                                         \
  X(void, zip_discard, (zip_t * z), (z), (void)z)                                                                \
  X(zip_error_t*, zip_get_error, (zip_t * z), (z), (void)z; return nullptr)                                      \
  X(zip_int64_t, zip_get_num_entries, (zip_t * z, zip_flags_t f), (z, f), return -1)                             \
  X(const char*, zip_get_name, (zip_t * z, zip_uint64_t i, zip_flags_t f), (z, i, f), return nullptr)            \
  X(void, zip_stat_init, (zip_stat_t * st), (st), *st = zip_stat_t{})                                            \
  X(int, zip_file_get_external_attributes,                                                                       \
    (zip_t * z, zip_uint64_t i, zip_flags_t f, zip_uint8_t* os, zip_uint32_t* attr), (z, i, f, os, attr),        \
    return -1)                                                                                                   \
  X(zip_file_t*, zip_fopen_index, (zip_t * z, zip_uint64_t i, zip_flags_t f), (z, i, f), return nullptr)         \
  X(zip_int64_t, zip_fread, (zip_file_t * file, void* buf, zip_uint64_t n), (file, buf, n), return -1)           \
  X(int, zip_fclose, (zip_file_t * file), (file), return -1)                                                     \
  X(const char*, zip_file_strerror, (zip_file_t * file), (file), (void)file; return failure())

// The library's own entry points, each under its own name.
struct Zip {
#define TAMSEL_ZIP_FIELD(ret, name, params, ...) ret(*name) params = nullptr;
  TAMSEL_ZIP_ENTRIES(TAMSEL_ZIP_FIELD)
#undef TAMSEL_ZIP_FIELD
};

Result<Zip> openZip() {
  TAMSEL_TRY_ASSIGN(Library so, Library::open("libzip.so.4"));
  Zip z;
#define TAMSEL_ZIP_FIND(ret, name, ...) so.find(z.name, #name);
  TAMSEL_ZIP_ENTRIES(TAMSEL_ZIP_FIND)
#undef TAMSEL_ZIP_FIND
  TAMSEL_TRY(so.keep());
  return z;
}

// Loaded once, by whichever thread asks first; never unloaded.
const Result<Zip>& libzip() {
  static const Result<Zip> z = [] {
    Result<Zip> opened = openZip();
    if (opened) return opened;
    return Result<Zip>(Error::wrap("the archive library could not be loaded: ", opened.error()));
  }();
  return z;
}

// Why there is no library: no library at all, or the entry point it lacks.
const char* failure() { return libzip().error().message().c_str(); }

}  // namespace

#define TAMSEL_ZIP_FORWARD(ret, name, params, args, ...)          \
  extern "C" ret name params {                                    \
    if (const Result<Zip>& lib = libzip()) return lib->name args; \
    __VA_ARGS__;                                                  \
  }
TAMSEL_ZIP_ENTRIES(TAMSEL_ZIP_FORWARD)
#undef TAMSEL_ZIP_FORWARD
