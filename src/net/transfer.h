// One libcurl exchange with the settings every request of Tamsel shares (redirects, TLS
// checks, User-Agent, status line), used by `get` and by the archive download.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tamsel::net::detail {

// curl_global_init, once per process, safe to call from any thread.
void globalInit();

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlDeleter>;

// The standard reason phrase of an HTTP status code, empty for codes it does not know.
std::string_view reasonPhrase(long code);

class Transfer {
 public:
  // Receives the body of the final response, chunk by chunk; false stops the transfer.
  using Sink = std::function<bool(const char* data, size_t size)>;

  explicit Transfer(const std::string& url);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() const { return h_.get(); }
  // Only a 200 response's body reaches the sink (or a 206's, after resumeAt): any other final
  // status ends the transfer as soon as its body begins, since nobody reads an error page.
  void onBody(Sink sink) { sink_ = std::move(sink); }
  // The next perform asks for the bytes from `from` on ("Range: bytes=<from>-"), with
  // "If-Range: <ifRange>" unless that is empty; 0 asks for the whole file again.
  void resumeAt(int64_t from, const std::string& ifRange);

  // May be called again: each call is a new request with the same settings.
  CURLcode perform();

  // The final response's status code; 0 when no response arrived.
  long status() const;
  // True when the transfer stopped because the final status was not 200.
  bool refused() const { return refused_; }
  // A non-200 status that decides the outcome: the transfer was refused, or it ended
  // (well or not) on a final response other than 200 that was not a redirect being followed.
  bool statusFailed(CURLcode rc) const;
  // "404 Not Found": the code and the reason phrase of the final status line, or the
  // standard phrase when the server sent none (HTTP/2 never does).
  std::string statusText() const;
  // curl's own description of a failed transfer, with the CURLcode as the error's code.
  Error failure(CURLcode rc) const;
  // Whether a connection to the server was made at all.
  bool connected() const;
  // A header of the latest response (name without regard to case), empty when it has none.
  std::string header(std::string_view name) const;
  // The latest response's Content-Length, -1 when it gave none.
  int64_t contentLength() const;

 private:
  static size_t writeCb(char* data, size_t size, size_t n, void* self);
  static size_t headerCb(char* data, size_t size, size_t n, void* self);

  struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };

  CurlEasy h_;
  char err_[CURL_ERROR_SIZE] = {};
  // Why a secure request cannot be checked (no certificate store), or empty.
  std::string noStore_;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;  // of the latest response
  std::unique_ptr<curl_slist, SlistDeleter> extraHeaders_;
  Sink sink_;
  bool partial_ = false;  // a 206 answers the request
  bool decided_ = false;
  bool refused_ = false;
};

}  // namespace tamsel::net::detail
