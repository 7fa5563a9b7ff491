// libcurl, loaded when the first request starts instead of at exec. Linked the usual way,
// the library and the two dozen it pulls in (TLS, Kerberos, LDAP, IDN, ...) took 10 to 13 ms
// of the time from exec to the first frame on the development machine, where opening the
// window takes 20 to 30: the release check, the first request, runs only after it. These
// are the entry points Tamsel uses, each passed on to the library's own.
#define CURL_DISABLE_TYPECHECK  // the checking macros would take the names defined here
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct Curl {
  bool loaded = false;
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;
};

template <class F>
bool find(void* lib, F& to, const char* name) {
  to = reinterpret_cast<F>(dlsym(lib, name));
  return to != nullptr;
}

// Loaded once, by whichever thread asks first; never unloaded. A library that is missing
// or lacks an entry point makes every request fail with CURLE_FAILED_INIT.
const Curl& curl() {
  static const Curl c = [] {
    Curl c;
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return c;
    c.loaded = find(lib, c.globalInit, "curl_global_init") && find(lib, c.easyInit, "curl_easy_init") &&
               find(lib, c.easySetopt, "curl_easy_setopt") && find(lib, c.easyPerform, "curl_easy_perform") &&
               find(lib, c.easyCleanup, "curl_easy_cleanup") && find(lib, c.easyGetinfo, "curl_easy_getinfo") &&
               find(lib, c.easyStrerror, "curl_easy_strerror") && find(lib, c.slistAppend, "curl_slist_append") &&
               find(lib, c.slistFreeAll, "curl_slist_free_all");
    return c;
  }();
  return c;
}

}  // namespace

// The prototypes are curl.h's, whose last named parameters are enums: clang warns that a
// promoted type before "..." is undefined, but these enums hold no negative values and are
// passed as the int or unsigned they are, as libcurl's own definitions rely on.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return curl().loaded ? curl().globalInit(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().loaded ? curl().easyInit() : nullptr; }

// Every option takes one argument, whose type the option's number tells (curl.h's
// CURLOPTTYPE_ ranges): it is read as that type and passed on as such.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = curl().easySetopt(h, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = curl().easySetopt(h, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = curl().easySetopt(h, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = curl().easySetopt(h, option, va_arg(ap, curl_off_t));
  else
    rc = curl().easySetopt(h, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* h) { return curl().loaded ? curl().easyPerform(h) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* h) {
  if (curl().loaded) curl().easyCleanup(h);
}

// Every query takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = curl().easyGetinfo(h, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

const char* curl_easy_strerror(CURLcode rc) {
  return curl().loaded ? curl().easyStrerror(rc) : "the network library libcurl.so.4 could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return curl().loaded ? curl().slistAppend(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl().loaded) curl().slistFreeAll(list);
}

}  // extern "C"
