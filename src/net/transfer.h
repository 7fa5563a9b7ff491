// One libcurl exchange with the settings every request of Tamsel shares (redirects, TLS
// checks, User-Agent, status line), used by `get` and by the archive download.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  // Only a 200 response's body reaches the sink: any other final status ends the transfer
  // as soon as its body begins, since nobody reads an error page.
  void onBody(Sink sink) { sink_ = std::move(sink); }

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

 private:
  static size_t writeCb(char* data, size_t size, size_t n, void* self);
  static size_t headerCb(char* data, size_t size, size_t n, void* self);

  CurlEasy h_;
  char err_[CURL_ERROR_SIZE] = {};
  std::string reason_;
  Sink sink_;
  bool decided_ = false;
  bool refused_ = false;
};

}  // namespace tamsel::net::detail
