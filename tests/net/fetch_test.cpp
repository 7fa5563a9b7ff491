// fetch against a loopback server standing in for the code-hosting service: the archive
// address, status and transfer errors, the temporary file, redirects, the checkout marker,
// cancellation, the stall limit and progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "net/fetch.h"
#include "support/zip_maker.h"
#include "support/http_server.h"
#include "support/support.h"

namespace tamsel::net {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::HttpResponse;
using testing::HttpServer;
using testing::slurp;
using testing::TempDir;
using testing::ZipEntry;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class Fetch : public ::testing::Test {
 protected:
  HttpServer srv;
  EnvGuard hosts = srv.asCodeHost();
  TempDir tmp;  // TMPDIR: the temporary archive must appear here, and only for a while
  TempDir work;
  EnvGuard tmpdir{{{"TMPDIR", tmp.path()}}};
  std::string dest = work / "src/proj";
  const std::string path = "/o/r/archive/abc.zip";
  std::string archive = testing::zipBytes(
      work / "a.zip",
      {ZipEntry::folder("r-abc/"), ZipEntry::file("r-abc/a.txt", "A"), ZipEntry::file("r-abc/bin/run", "#!", 0100755)});

  // An archive of n bytes of incompressible data, for transfers that take a while.
  std::string bigArchive(size_t n) {
    std::string data(n, '\0');
    uint32_t x = 12345;
    for (auto& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return testing::zipBytes(work / "big.zip", {ZipEntry::file("r-abc/blob", data)});
  }
};

TEST_F(Fetch, DownloadsAndUnpacks) {
  srv.serve(path, archive);
  Status s = fetch("o/r", "abc", dest);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(slurp(dest + "/a.txt"), "A");
  EXPECT_EQ(fs::status(dest + "/bin/run").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(srv.requests(), std::vector<std::string>{path});
  EXPECT_EQ(srv.last(path)->header("User-Agent").rfind("Tamsel/", 0), 0u);
  EXPECT_TRUE(names(tmp.path()).empty());
}

TEST_F(Fetch, FollowsRedirects) {
  srv.redirect(path, "/codeload/o/r/zip/abc");
  srv.redirect("/codeload/o/r/zip/abc", srv.url("/final.zip"), 301);
  srv.serve("/final.zip", archive);
  Status s = fetch("o/r", "abc", dest);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(slurp(dest + "/a.txt"), "A");
}

TEST_F(Fetch, StatusOtherThan200) {
  // No server route: 404. And a redirect that ends on a refusal reports the final status.
  Status s = fetch("o/r", "abc", dest);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "downloading o/r: 404 Not Found");
  srv.redirect(path, "/gone");
  srv.serve("/gone", HttpResponse{.status = 410, .body = "gone for good"});
  s = fetch("o/r", "abc", dest);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "downloading o/r: 410 Gone");
  EXPECT_TRUE(names(tmp.path()).empty());
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Fetch, TransportFailureIsCurlsOwnText) {
  EnvGuard closed{{{"TAMSEL_WEB_BASE", "http://127.0.0.1:" + std::to_string(testing::closedPort())}}};
  Status s = fetch("o/r", "abc", dest);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("Failed to connect to 127.0.0.1 port", 0), 0u) << s.error().message();
  EXPECT_TRUE(names(tmp.path()).empty());
}

TEST_F(Fetch, BrokenTransfer) {
  // Every try breaks off (this server knows no ranges): the last try's error is reported.
  srv.serve(path, HttpResponse{.body = archive, .cutAt = archive.size() / 2});
  FetchOptions opt;
  opt.retryPause = 10ms;
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_FALSE(s.ok());
  const std::string& m = s.error().message();
  EXPECT_EQ(m.rfind("downloading o/r: ", 0), 0u) << m;
  ASSERT_NE(s.error().cause(), nullptr);  // curl's error stays inspectable underneath
  EXPECT_EQ(m, "downloading o/r: " + s.error().cause()->message());
  EXPECT_NE(s.error().cause()->code(), 0);
  EXPECT_EQ(s.error().cause()->domain(), ErrorDomain::curl);
  EXPECT_EQ(s.error().domain(), ErrorDomain::curl);  // wrapping keeps what the number means
  EXPECT_EQ(srv.hits(path), 1 + opt.retries);
  EXPECT_TRUE(names(tmp.path()).empty());
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Fetch, NotAnArchive) {
  for (const char* body : {"<html>sign in</html>", ""}) {
    srv.serve(path, body, "text/html");
    Status s = fetch("o/r", "abc", dest);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Not a zip archive");
    EXPECT_TRUE(names(tmp.path()).empty());
  }
}

TEST_F(Fetch, CheckoutMarkerIsAFolderOnly) {
  fs::create_directories(dest + "/.git");
  std::ofstream(dest + "/a.txt") << "local change";
  srv.serve(path, archive);
  ASSERT_TRUE(fetch("o/r", "abc", dest).ok());
  EXPECT_EQ(srv.hits(path), 0);
  EXPECT_EQ(slurp(dest + "/a.txt"), "local change");

  // A ".git" file (as in a worktree) is no checkout of this folder: download as usual.
  fs::remove_all(dest + "/.git");
  std::ofstream(dest + "/.git") << "gitdir: elsewhere";
  ASSERT_TRUE(fetch("o/r", "abc", dest).ok());
  EXPECT_EQ(srv.hits(path), 1);
  EXPECT_EQ(slurp(dest + "/a.txt"), "A");
}

TEST_F(Fetch, TemporaryArchiveLivesInTmpdirDuringTheDownload) {
  std::string big = bigArchive(3 << 20);
  srv.serve(path, HttpResponse{.body = big, .piece = 256 << 10, .pause = 150ms});
  std::vector<std::string> seen;
  FetchOptions opt;
  opt.progress = [&](int64_t, int64_t) {
    if (seen.empty()) seen = names(tmp.path());
  };
  ASSERT_TRUE(fetch("o/r", "abc", dest, opt).ok());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::regex_match(seen[0], std::regex(R"(recomp-[A-Za-z0-9]{6}\.zip)"))) << seen[0];
  EXPECT_TRUE(names(tmp.path()).empty());
}

TEST_F(Fetch, ProgressAtMostOnceASecondThenTheFinalFigure) {
  std::string big = bigArchive(2 << 20);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    srv.serve(path, HttpResponse{.body = big, .chunked = chunked, .piece = 128 << 10, .pause = 100ms});
    struct Call {
      int64_t received, total;
      std::chrono::steady_clock::time_point at;
    };
    std::vector<Call> calls;
    FetchOptions opt;
    opt.progress = [&](int64_t r, int64_t t) { calls.push_back({r, t, std::chrono::steady_clock::now()}); };
    ASSERT_TRUE(fetch("o/r", "abc", dest, opt).ok());
    ASSERT_GE(calls.size(), 2u);  // the body takes about 1.6 seconds
    int64_t total = chunked ? -1 : static_cast<int64_t>(big.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].total, total);
      EXPECT_GT(calls[i].received, 0);
      if (i > 0) {
        EXPECT_GE(calls[i].received, calls[i - 1].received);
      }
      if (i > 0 && i + 1 < calls.size()) {
        EXPECT_GE(calls[i].at - calls[i - 1].at, 990ms);
      }
    }
    EXPECT_EQ(calls.back().received, static_cast<int64_t>(big.size()));
  }
}

TEST_F(Fetch, CancelStopsTheTransfer) {
  // The server sends a little and then nothing: only the cancel can end this download.
  srv.serve(path, HttpResponse{.body = bigArchive(1 << 20), .stallAt = 64 << 10});
  std::atomic<bool> cancel{false};
  FetchOptions opt;
  opt.stallSeconds = 0;
  opt.cancelled = [&] { return cancel.load(); };
  opt.progress = [&](int64_t, int64_t) { cancel = true; };  // as soon as data has arrived
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "downloading o/r: the download was cancelled");
  EXPECT_TRUE(s.error().isCancel());
  EXPECT_TRUE(names(tmp.path()).empty());
  EXPECT_FALSE(fs::exists(dest));

  // Cancelled before it starts: the server is never asked.
  int before = srv.hits(path);
  Status early = fetch("o/r", "abc", dest, opt);
  EXPECT_TRUE(early.error().isCancel());
  EXPECT_EQ(srv.hits(path), before);
  EXPECT_FALSE(Error("downloading o/r: 404 Not Found").isCancel());
}

TEST_F(Fetch, StalledTransferIsAbandoned) {
  srv.serve(path, HttpResponse{.body = archive, .stallAt = 10});
  FetchOptions opt;
  opt.stallSeconds = 1;
  opt.retries = 0;  // a stall is retried like a dropped connection: see fetch_resume_test
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "downloading o/r: no data arrived for 1 second");
  EXPECT_TRUE(names(tmp.path()).empty());

  // Nothing at all after the request counts as well: the server never answers.
  srv.serve(path, HttpResponse{.delay = 600s});
  opt.stallSeconds = 2;
  s = fetch("o/r", "abc", dest, opt);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "downloading o/r: no data arrived for 2 seconds");
}

TEST_F(Fetch, TemporaryFolderMissing) {
  srv.serve(path, archive);
  EnvGuard gone{{{"TMPDIR", tmp / "missing"}}};
  Status s = fetch("o/r", "abc", dest);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("create " + tmp.path() + "/missing/recomp-", 0), 0u) << s.error().message();
  EXPECT_NE(s.error().message().find(": No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::net
