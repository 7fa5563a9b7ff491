// libcurl, loaded when the first request starts instead of at exec. Linked the usual way,
// the library and the two dozen it pulls in (TLS, Kerberos, LDAP, IDN, ...) took 10 to 13 ms
// of the time from exec to the first frame on the development machine, where opening the
// window takes 20 to 30: the release check, the first request, runs only after it. These
// are the entry points Tamsel uses, each passed on to the library's own.
#define CURL_DISABLE_TYPECHECK  // the checking macros would take the names defined here
#include <curl/curl.h>

#include <cstdarg>

#include "base/library.h"

namespace {

using tamsel::Error;
using tamsel::Library;
using tamsel::Result;

struct Curl {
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

Result<Curl> openCurl() {
  TAMSEL_TRY_ASSIGN(Library so, Library::open("libcurl.so.4"));
  Curl c;
  so.find(c.globalInit, "curl_global_init");
  so.find(c.easyInit, "curl_easy_init");
  so.find(c.easySetopt, "curl_easy_setopt");
  so.find(c.easyPerform, "curl_easy_perform");
  so.find(c.easyCleanup, "curl_easy_cleanup");
  so.find(c.easyGetinfo, "curl_easy_getinfo");
  so.find(c.easyStrerror, "curl_easy_strerror");
  so.find(c.slistAppend, "curl_slist_append");
  so.find(c.slistFreeAll, "curl_slist_free_all");
  TAMSEL_TRY(so.keep());
  return c;
}

// Loaded once, by whichever thread asks first; never unloaded. Without the library, or with
// one that lacks an entry point, every request fails with CURLE_FAILED_INIT, and
// curl_easy_strerror says what was missing.
const Result<Curl>& curl() {
  static const Result<Curl> c = [] {
    Result<Curl> opened = openCurl();
    if (opened) return opened;
    return Result<Curl>(Error::wrap("the network library could not be loaded: ", opened.error()));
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

CURLcode curl_global_init(long flags) { return curl() ? curl()->globalInit(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl() ? curl()->easyInit() : nullptr; }

// Every option takes one argument, whose type the option's number tells (curl.h's
// CURLOPTTYPE_ ranges): it is read as that type and passed on as such.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  const Curl& c = *curl();
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = c.easySetopt(h, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = c.easySetopt(h, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = c.easySetopt(h, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = c.easySetopt(h, option, va_arg(ap, curl_off_t));
  else
    rc = c.easySetopt(h, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* h) { return curl() ? curl()->easyPerform(h) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* h) {
  if (curl()) curl()->easyCleanup(h);
}

// Every query takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = curl()->easyGetinfo(h, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

const char* curl_easy_strerror(CURLcode rc) {
  return curl() ? curl()->easyStrerror(rc) : curl().error().message().c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return curl() ? curl()->slistAppend(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl()) curl()->slistFreeAll(list);
}

}  // extern "C"
