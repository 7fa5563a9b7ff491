// get and the service's addresses: bodies, status texts (with and without a reason phrase),
// transport failures in curl's words, and the time limit.
#include <gtest/gtest.h>

#include <chrono>

#include "net/http.h"
#include "support/http_server.h"
#include "support/support.h"

namespace tamsel::net {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::HttpResponse;
using testing::HttpServer;
using testing::RawHttpServer;

TEST(Bases, DefaultsAndSettings) {
  EnvGuard env(
      {{"TAMSEL_WEB_BASE", std::nullopt}, {"TAMSEL_API_BASE", ""}, {"TAMSEL_RAW_BASE", "http://127.0.0.1:8/raw/"}});
  EXPECT_EQ(webBase(), "https://github.com");
  EXPECT_EQ(apiBase(), "https://api.github.com");
  EXPECT_EQ(rawBase(), "http://127.0.0.1:8/raw");
  env.set("TAMSEL_WEB_BASE", "http://127.0.0.1:9");
  EXPECT_EQ(webBase(), "http://127.0.0.1:9");
}

TEST(Get, BodyOf200AfterRedirects) {
  HttpServer srv;
  std::string body(300000, 'x');
  body += "end";
  srv.serve("/data", body);
  srv.redirect("/moved", "/data", 307);
  auto r = get(srv.url("/moved"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, body);
  EXPECT_EQ(srv.last("/data")->header("User-Agent").rfind("Tamsel/", 0), 0u);
  // An empty 200 is an empty body, not an error.
  srv.serve("/empty", "");
  auto e = get(srv.url("/empty"));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(*e, "");
}

TEST(Get, StatusText) {
  HttpServer srv;
  srv.serve("/teapot", HttpResponse{.status = 403, .body = "{\"message\":\"rate limit\"}"});
  srv.redirect("/hop", "/nowhere");
  for (auto [path, text] :
       {std::pair{"/missing", "404 Not Found"}, {"/teapot", "403 Forbidden"}, {"/hop", "404 Not Found"}}) {
    auto r = get(srv.url(path));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), srv.url(path) + ": " + text);
  }
}

TEST(Get, StatusLineWithoutReasonPhrase) {
  // As over HTTP/2, where no reason phrase exists: the standard one stands in.
  for (auto [line, text] : {std::pair{"HTTP/1.1 404", "404 Not Found"},
                            {"HTTP/1.1 404 ", "404 Not Found"},
                            {"HTTP/1.1 503 Slow Down", "503 Slow Down"},
                            {"HTTP/1.1 599", "599"}}) {
    RawHttpServer raw(std::string(line) + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
    auto r = get(raw.url("/x"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), raw.url("/x") + ": " + text);
  }
}

TEST(Get, TransportFailureIsCurlsOwnText) {
  std::string url = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/x";
  auto r = get(url);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("Failed to connect to 127.0.0.1 port", 0), 0u) << r.error().message();
  EXPECT_EQ(r.error().code(), 7);  // CURLE_COULDNT_CONNECT
  EXPECT_EQ(r.error().domain(), ErrorDomain::curl);

  auto bad = get("ftp://127.0.0.1/x");  // only HTTP and HTTPS are spoken
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("ftp"), std::string::npos) << bad.error().message();
}

TEST(Get, TimeLimitCoversTheWholeExchange) {
  HttpServer srv;
  srv.serve("/late", HttpResponse{.body = "late", .delay = 60s});
  // Headers at once, then a body that trickles in for longer than the limit.
  srv.serve("/trickle", HttpResponse{.body = std::string(100, 'x'), .piece = 1, .pause = 100ms});
  for (const char* path : {"/late", "/trickle"}) {
    auto start = std::chrono::steady_clock::now();
    auto r = get(srv.url(path), 1s);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find("timed out"), std::string::npos) << r.error().message();
    EXPECT_EQ(r.error().code(), 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_EQ(r.error().domain(), ErrorDomain::curl);
    EXPECT_LT(took, 20s);
  }
}

TEST(Get, BrokenBody) {
  HttpServer srv;
  srv.serve("/cut", HttpResponse{.body = std::string(100000, 'x'), .cutAt = 5000});
  auto r = get(srv.url("/cut"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), 18);  // CURLE_PARTIAL_FILE
  EXPECT_EQ(r.error().domain(), ErrorDomain::curl);
}

TEST(Get, OversizedAnswerIsRefused) {
  // Plain sockets: this has to stream more than 64 MiB, quickly.
  RawHttpServer raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string((64 << 20) + 1, 'x'));
  auto r = get(raw.url("/huge"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), raw.url("/huge") + ": the answer is larger than 64 MiB");
}

}  // namespace
}  // namespace tamsel::net
