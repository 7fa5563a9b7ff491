// A loopback HTTP server for tests, standing in for the code-hosting service: it listens on
// 127.0.0.1 at a free port from construction to destruction, in its own threads.
//
//   HttpServer srv;
//   srv.serve("/o/r/archive/abc.zip", zipBytes);                 // 200 with a body
//   srv.serve("/repos/o/r/releases", {.status = 403});            // any status
//   srv.redirect("/old", "/new");                                 // 302 to a path or URL
//   srv.on("/slow", [](const HttpRequest& q) {                    // anything computed
//     return HttpResponse{.body = q.query("per_page"), .delay = std::chrono::seconds(3)};
//   });
//   srv.on("/file", [](const HttpRequest& q) {                    // honours Range and If-Range
//     return HttpResponse::ranged(q, bytes, "\"v1\"");
//   });
//   EnvGuard env = srv.asCodeHost();   // TAMSEL_WEB_BASE, _API_BASE, _RAW_BASE point here
//   ... srv.url("/x"), srv.hits("/x"), srv.requests(), srv.requestsTo("/x") ...
//
// Paths are matched exactly, without the query; an unknown path answers 404 Not Found.
// A Range header is left to the handler: the server never cuts a body down by itself.
// Destruction ends delays and stalls at once and cuts every open connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/support.h"

namespace tamsel::testing {

// A request as the server received it.
struct HttpRequest {
  std::string method;                          // "GET"
  std::string path;                            // "/repos/o/r/releases", without the query
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::vector<std::pair<std::string, std::string>> headers;

  std::string query(const std::string& key) const;   // first value of a query parameter, or ""
  std::string header(const std::string& name) const;  // first value, name without regard to case
};

// What a handler answers. Every field has a plain default: 200, empty body, sent at once.
struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  // Wait this long before answering at all (no status line, no headers).
  std::chrono::milliseconds delay{0};
  // How the body goes out. By default in one go with a Content-Length.
  bool chunked = false;  // chunked encoding: the client learns no total
  size_t piece = 0;      // send the body in pieces of this many bytes (0: one piece)
  std::chrono::milliseconds pause{0};  // wait between two pieces
  // After this many body bytes, close the connection although the body is not complete
  // (with a Content-Length the client sees a broken transfer).
  std::optional<size_t> cutAt;
  // After this many body bytes, send nothing more until the server is destroyed.
  std::optional<size_t> stallAt;

  // A redirect with a Location header (a path on this server or a full URL).
  static HttpResponse redirect(std::string location, int status = 302);
  // What a server that supports ranges answers for body: with "Range: bytes=N-" (or N-M),
  // 206 with that part and "Content-Range: bytes N-M/<size>", or 416 when N lies past the end;
  // without a Range, or with an If-Range other than etag, 200 with the whole body. The ETag
  // header is sent when etag is not empty.
  static HttpResponse ranged(const HttpRequest& q, const std::string& body, const std::string& etag = "");
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "") const;

  // Handlers for GET requests to an exact path; a later one for the same path replaces the
  // earlier. Handlers run on the server's threads, several at a time.
  void on(const std::string& path, HttpHandler handler);
  void serve(const std::string& path, HttpResponse response);
  void serve(const std::string& path, std::string body, std::string contentType = "application/octet-stream");
  void redirect(const std::string& path, const std::string& location, int status = 302);

  // Paths requested so far, in order of arrival (handled or not), and how often one was.
  std::vector<std::string> requests() const;
  int hits(const std::string& path) const;
  // The most recent request to path, if any.
  std::optional<HttpRequest> last(const std::string& path) const;
  // Every request to path so far, in order of arrival.
  std::vector<HttpRequest> requestsTo(const std::string& path) const;

  // Points the service's three addresses at this server until the guard goes.
  [[nodiscard]] EnvGuard asCodeHost() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A server that answers every connection with the same raw bytes and then closes it: for
// replies no well-behaved server library writes, such as a status line without a reason
// phrase ("HTTP/1.1 404\r\n...").
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string reply);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(std::string_view path = "") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens (for refused connections).
int closedPort();

}  // namespace tamsel::testing
