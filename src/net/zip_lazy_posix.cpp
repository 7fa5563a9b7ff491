// libzip, loaded when the first archive is unpacked instead of at exec: linked, it brings
// OpenSSL's libcrypto with it, and the two took 5 to 6 ms of the time from exec to the first
// frame on the development machine. These are the entry points Tamsel uses, each passed on
// to the library's own; without the library, archives fail to open with a message saying so.
#include <dlfcn.h>
#include <zip.h>

namespace {

void* library() {
  static void* lib = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
  return lib;
}

// The library's own entry point of that name, or null without the library.
template <class F>
F entry(const char* name) {
  void* lib = library();
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

constexpr const char* kMissing = "the archive library libzip.so.4 could not be loaded";

}  // namespace

// Each entry point looks its target up once; the last argument is what it does without one.
#define TAMSEL_FORWARD(ret, name, params, args, ...)        \
  extern "C" ret name params {                              \
    static const auto target = entry<ret(*) params>(#name); \
    if (target) return target args;                         \
    __VA_ARGS__;                                            \
  }

TAMSEL_FORWARD(void, zip_error_init, (zip_error_t * e), (e), *e = zip_error_t{})
TAMSEL_FORWARD(void, zip_error_fini, (zip_error_t * e), (e), (void)e)
TAMSEL_FORWARD(void, zip_error_set, (zip_error_t * e, int ze, int se), (e, ze, se),
               if (e) e->zip_err = ze, e->sys_err = se)
TAMSEL_FORWARD(int, zip_error_code_zip, (const zip_error_t* e), (e), return e->zip_err)
TAMSEL_FORWARD(const char*, zip_error_strerror, (zip_error_t * e), (e), (void)e; return kMissing)
TAMSEL_FORWARD(zip_int64_t, zip_error_to_data, (const zip_error_t* e, void* data, zip_uint64_t len), (e, data, len),
               return -1)
TAMSEL_FORWARD(zip_source_t*, zip_source_function_create, (zip_source_callback fn, void* ud, zip_error_t* e),
               (fn, ud, e), if (e) e->zip_err = ZIP_ER_INTERNAL; return nullptr)
TAMSEL_FORWARD(zip_int64_t, zip_source_seek_compute_offset,
               (zip_uint64_t offset, zip_uint64_t length, void* data, zip_uint64_t len, zip_error_t* e),
               (offset, length, data, len, e), return -1)
TAMSEL_FORWARD(void, zip_source_free, (zip_source_t * s), (s), (void)s)
TAMSEL_FORWARD(zip_t*, zip_open_from_source, (zip_source_t * s, int flags, zip_error_t* e), (s, flags, e),
               if (e) e->zip_err = ZIP_ER_INTERNAL; return nullptr)
TAMSEL_FORWARD(void, zip_discard, (zip_t * z), (z), (void)z)
TAMSEL_FORWARD(zip_error_t*, zip_get_error, (zip_t * z), (z), (void)z; return nullptr)
TAMSEL_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t * z, zip_flags_t f), (z, f), return -1)
TAMSEL_FORWARD(const char*, zip_get_name, (zip_t * z, zip_uint64_t i, zip_flags_t f), (z, i, f), return nullptr)
TAMSEL_FORWARD(void, zip_stat_init, (zip_stat_t * st), (st), *st = zip_stat_t{})
TAMSEL_FORWARD(int, zip_file_get_external_attributes,
               (zip_t * z, zip_uint64_t i, zip_flags_t f, zip_uint8_t* os, zip_uint32_t* attr), (z, i, f, os, attr),
               return -1)
TAMSEL_FORWARD(zip_file_t*, zip_fopen_index, (zip_t * z, zip_uint64_t i, zip_flags_t f), (z, i, f), return nullptr)
TAMSEL_FORWARD(zip_int64_t, zip_fread, (zip_file_t * file, void* buf, zip_uint64_t n), (file, buf, n), return -1)
TAMSEL_FORWARD(int, zip_fclose, (zip_file_t * file), (file), return -1)
TAMSEL_FORWARD(const char*, zip_file_strerror, (zip_file_t * file), (file), (void)file; return kMissing)
