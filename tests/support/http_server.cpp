// The loopback test servers: HttpServer on cpp-httplib, RawHttpServer on plain sockets.
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tamsel::testing {
namespace {

// Serves scripted answers to tests over loopback HTTP. HttpServer runs cpp-httplib on its own
// thread: dispatch records a request and finds the handler by exact path, then answer turns the
// returned HttpResponse into a plain, delayed, paced, cut or stalled reply. RawHttpServer sends
// one fixed byte string to whoever connects, one connection at a time. In HttpServer a single
// mutex guards the routes, the recorded requests and the stopping flag, because test and server
// threads use them together. Both destructors raise their stopping flag before joining the thread.
bool sameNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values, which a plain char can hold, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// A listening socket on 127.0.0.1 at a free port.
int listenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in a is still 0, so the kernel picks a free one, and getsockname reads it back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

std::string HttpRequest::query(const std::string& key) const {
  auto it = params.find(key);
  // A missing key and an empty value look the same to the caller.
  return it == params.end() ? std::string() : it->second;
}

std::string HttpRequest::header(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (sameNoCase(k, name)) return v;
  return {};
}

HttpResponse HttpResponse::redirect(std::string location, int status) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpResponse HttpResponse::ranged(const HttpRequest& q, const std::string& body, const std::string& etag) {
  HttpResponse r;
  if (!etag.empty()) r.headers.emplace_back("ETag", etag);
  std::string range = q.header("Range"), ifRange = q.header("If-Range");
  // These defaults stand in for what the Range header leaves out. With a body of 10 bytes,
  // "bytes=4-" sets only first, last stays 9, and six bytes go out as "bytes 4-9/10".
  size_t first = 0, last = body.empty() ? 0 : body.size() - 1;
  // An If-Range that differs from etag means the client's earlier part belongs to other content,
  // so it gets the whole body rather than a piece that would not fit.
  if (range.empty() || (!ifRange.empty() && ifRange != etag) ||
      (std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last) < 1)) {
    r.body = body;
    return r;
  }
  // This also catches an empty body, where the size less one below would wrap around.
  if (first >= body.size()) {
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
    return r;
  }
  // An end past the body is pulled back: for 10 bytes, "bytes=4-99" is answered as 4-9.
  last = std::min(last, body.size() - 1);
  r.status = 206;
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                              std::to_string(body.size()));
  r.body = body.substr(first, last - first + 1);
  return r;
}

// Shared by the test's thread and the server's worker threads. mu guards routes, seen and
// stopping; port is set before the thread starts and not changed afterwards.
struct HttpServer::Impl {
  httplib::Server svr;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, HttpHandler> routes;
  std::vector<HttpRequest> seen;

  // Waits for d; false when the server began to stop meanwhile.
  bool sleep(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> l(mu);
    // wait_for returns the predicate's value, so true means the server is stopping and the sleep
    // was broken off.
    return !cv.wait_for(l, d, [this] { return stopping; });
  }
  void waitForStop() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [this] { return stopping; });
  }

  void dispatch(const httplib::Request& req, httplib::Response& res);
  void answer(HttpResponse r, httplib::Response& res);
};

void HttpServer::Impl::dispatch(const httplib::Request& req, httplib::Response& res) {
  // cpp-httplib would cut the body to a requested range even under a 200 status; the handler
  // decides. (The request object is the server's own, not a constant one.)
  const_cast<httplib::Request&>(req).ranges.clear();
  HttpRequest q;
  q.method = req.method;
  q.path = req.path;
  for (auto& [k, v] : req.params) q.params.emplace(k, v);
  for (auto& [k, v] : req.headers) q.headers.emplace_back(k, v);
  // The handler is copied under the lock and called after its release. It may therefore call on()
  // or requests() on the same server without deadlock, and a slow handler does not block other
  // requests.
  HttpHandler h;
  {
    std::lock_guard<std::mutex> l(mu);
    // Recorded before the handler runs and also for unknown paths, so a test can see a request
    // whose answer is still held back or was a 404.
    seen.push_back(q);
    if (auto it = routes.find(q.path); it != routes.end()) h = it->second;
  }
  if (!h) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    return;
  }
  answer(h(q), res);
}

void HttpServer::Impl::answer(HttpResponse r, httplib::Response& res) {
  // A stop during the delay ends the handler early, so the destructor need not sit the delay out.
  if (r.delay.count() > 0 && !sleep(r.delay)) return;
  res.status = r.status;
  for (auto& [k, v] : r.headers) res.set_header(k, v);
  // cutAt and stallAt are tested for being set, not for their value, so a cut or stall at byte 0
  // also takes the streaming path below.
  if (!r.chunked && !r.piece && !r.cutAt && !r.stallAt) {
    res.set_content(r.body, r.contentType);
    return;
  }
  // cpp-httplib calls the provider after this method has returned, so the response must be owned
  // by the provider and its copies.
  auto b = std::make_shared<HttpResponse>(std::move(r));
  // Sends one piece per call, starting at offset. A body of 10 with piece 4 goes out as 4, 4 and 2
  // bytes, with the pause before the second and third; with cutAt 6 it is 4 and 2 bytes, and the
  // next call returns false.
  auto send = [this, b](size_t offset, httplib::DataSink& sink) -> bool {
    // Returning false makes cpp-httplib give up the response, so the client sees the body end too
    // soon.
    if (b->cutAt && offset >= *b->cutAt) return false;
    if (b->stallAt && offset >= *b->stallAt) {
      // The connection stays open and silent until the destructor sets stopping.
      waitForStop();
      return false;
    }
    size_t end = b->body.size();
    if (b->piece) end = std::min(end, offset + b->piece);
    if (b->cutAt) end = std::min(end, *b->cutAt);
    if (b->stallAt) end = std::min(end, *b->stallAt);
    if (offset > 0 && b->pause.count() > 0 && !sleep(b->pause)) return false;
    if (end > offset && !sink.write(b->body.data() + offset, end - offset)) return false;
    // A chunked body has no announced length, so the end must be signalled here or the provider
    // would be called again.
    if (b->chunked && end == b->body.size()) sink.done();
    return true;
  };
  // Without chunking the full body size is announced even when cutAt or stallAt holds some of it
  // back, which is how a client can notice the shortfall.
  if (b->chunked)
    res.set_chunked_content_provider(b->contentType, send);
  else
    res.set_content_provider(b->body.size(), b->contentType,
                             [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); });
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  Impl* im = impl_.get();
  im->svr.set_keep_alive_timeout(1);
  // cpp-httplib routes HEAD through Get handlers too. Other methods do not reach dispatch and so
  // are not recorded.
  im->svr.Get(".*", [im](const httplib::Request& req, httplib::Response& res) { im->dispatch(req, res); });
  // Binding happens here rather than on the thread, so the port is known, and a failure thrown,
  // before the constructor returns.
  im->port = im->svr.bind_to_any_port("127.0.0.1");
  if (im->port <= 0) throw std::runtime_error("HttpServer: cannot bind 127.0.0.1");
  im->thread = std::thread([im] { im->svr.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so a quick destruction must wait for it.
  while (!im->svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
  {
    // Setting the flag under the lock keeps a handler from missing it between testing the flag and
    // starting to wait.
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->svr.stop();
  // Handlers had to be woken first: a stalled one waits for nothing but stopping, and the join
  // would hang on it.
  impl_->thread.join();
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void HttpServer::on(const std::string& path, HttpHandler handler) {
  std::lock_guard<std::mutex> l(impl_->mu);
  // Replaces an earlier handler for the path; a request already under way keeps the copy it took.
  impl_->routes[path] = std::move(handler);
}

void HttpServer::serve(const std::string& path, HttpResponse response) {
  // Each request gets its own copy of r, because answer may move the response away.
  on(path, [r = std::move(response)](const HttpRequest&) { return r; });
}

void HttpServer::serve(const std::string& path, std::string body, std::string contentType) {
  HttpResponse r;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  serve(path, std::move(r));
}

void HttpServer::redirect(const std::string& path, const std::string& location, int status) {
  serve(path, HttpResponse::redirect(location, status));
}

std::vector<std::string> HttpServer::requests() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  std::vector<std::string> out;
  for (auto& q : impl_->seen) out.push_back(q.path);
  return out;
}

int HttpServer::hits(const std::string& path) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return static_cast<int>(
      std::count_if(impl_->seen.begin(), impl_->seen.end(), [&](auto& q) { return q.path == path; }));
}

std::vector<HttpRequest> HttpServer::requestsTo(const std::string& path) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  std::vector<HttpRequest> out;
  for (auto& q : impl_->seen)
    if (q.path == path) out.push_back(q);
  return out;
}

std::optional<HttpRequest> HttpServer::last(const std::string& path) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  // Searched from the back, so the latest request to the path is found first.
  for (auto it = impl_->seen.rbegin(); it != impl_->seen.rend(); ++it)
    if (it->path == path) return *it;
  return std::nullopt;
}

EnvGuard HttpServer::asCodeHost() const {
  // The three bases share one table of routes, so a path registered once answers under each of
  // them.
  return EnvGuard({{"TAMSEL_WEB_BASE", url()}, {"TAMSEL_API_BASE", url()}, {"TAMSEL_RAW_BASE", url()}});
}

struct RawHttpServer::Impl {
  std::string reply;
  int fd = -1;
  int port = 0;
  // Atomic because loop reads it without a mutex.
  std::atomic<bool> stopping{false};
  std::thread thread;

  void serveOne(int c) {
    // Read the request head (or give up after a second), answer, close.
    std::string head;
    char buf[4096];
    // The whole head is searched each time, since the blank line that ends it can be split across
    // two reads. The one-second limit starts anew with each read, and the reply is sent even if
    // the head stayed incomplete.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    for (size_t off = 0; off < reply.size();) {
      // send may take only part of the data. MSG_NOSIGNAL turns a closed connection into an error
      // instead of a SIGPIPE that would end the test program.
      ssize_t n = ::send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  void loop() {
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      // Waking every 50 ms to look at stopping keeps the destructor's join short.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) serveOne(c);
    }
  }
};

RawHttpServer::RawHttpServer(std::string reply) : impl_(std::make_unique<Impl>()) {
  impl_->reply = std::move(reply);
  impl_->fd = listenLoopback(&impl_->port);
  // Started last, because the thread reads reply and fd without a lock.
  impl_->thread = std::thread([im = impl_.get()] { im->loop(); });
}

RawHttpServer::~RawHttpServer() {
  impl_->stopping = true;
  // The join comes before the close, or the loop could poll a descriptor number that has been
  // reused.
  impl_->thread.join();
  ::close(impl_->fd);
}

std::string RawHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

int closedPort() {
  int port = 0;
  int fd = listenLoopback(&port);
  ::close(fd);
  // The port was free a moment ago and nothing listens on it now, so connecting is refused as long
  // as no other program takes it.
  return port;
}

}  // namespace tamsel::testing
