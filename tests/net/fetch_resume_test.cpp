// fetch on a flaky network, against a loopback server that drops connections, ignores
// ranges, changes the file between tries or refuses the second try: what is resumed, what
// starts over, what is retried at all, and what the build hears of each retry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "net/fetch.h"
#include "support/zip_maker.h"
#include "support/http_server.h"
#include "support/support.h"

namespace tamsel::net {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using testing::slurp;
using testing::TempDir;
using testing::ZipEntry;
namespace fs = std::filesystem;

std::string noise(size_t n, uint32_t seed) {
  std::string data(n, '\0');
  for (auto& c : data) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  return data;
}

class Resume : public ::testing::Test {
 protected:
  HttpServer srv;
  EnvGuard hosts = srv.asCodeHost();
  TempDir tmp;  // TMPDIR: the temporary archive must not outlive fetch
  TempDir work;
  EnvGuard tmpdir{{{"TMPDIR", tmp.path()}}};
  std::string dest = work / "src/proj";
  const std::string path = "/o/r/archive/abc.zip";
  std::string blob = noise(300 << 10, 1);
  std::string archive = zipOf(blob, "a.zip");
  size_t cut = archive.size() * 3 / 10;  // where a dropping server closes the connection
  std::vector<Retry> retries;
  FetchOptions opt;

  Resume() {
    opt.retryPause = 10ms;
    opt.retrying = [this](const Retry& r) { retries.push_back(r); };
  }

  std::string zipOf(const std::string& data, const std::string& name) {
    return testing::zipBytes(work / name, {ZipEntry::file("r-abc/blob", data)});
  }
  // The Range header of every request for the archive, in order ("" for none).
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    for (auto& q : srv.requestsTo(path)) out.push_back(q.header("Range"));
    return out;
  }
  std::string at(size_t offset) const { return "bytes=" + std::to_string(offset) + "-"; }
  bool tmpEmpty() const { return fs::is_empty(tmp.path()); }
};

// The first try breaks off at 30 %; every later one asks for the rest only.
TEST_F(Resume, ContinuesFromTheBytesOnDisk) {
  struct Case {
    const char* name;
    std::string etag;
    bool everyTry;  // each connection drops after 30 % of the file, not only the first
  };
  for (const Case& c : {Case{"with an ETag", "\"v1\"", false}, Case{"with the length only", "", false},
                        Case{"dropped on every try", "\"v1\"", true}}) {
    SCOPED_TRACE(c.name);
    retries.clear();
    fs::remove_all(dest);
    std::atomic<int> n{0};
    srv.on(path, [&](const HttpRequest& q) {
      HttpResponse r = HttpResponse::ranged(q, archive, c.etag);
      if (n++ == 0 || c.everyTry) r.cutAt = cut;
      return r;
    });
    size_t before = srv.requestsTo(path).size();
    Status s = fetch("o/r", "abc", dest, opt);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(slurp(dest + "/blob"), blob);
    EXPECT_TRUE(tmpEmpty());

    std::vector<std::string> want = {"", at(cut)};
    if (c.everyTry) want = {"", at(cut), at(2 * cut), at(3 * cut)};
    std::vector<std::string> got = ranges();
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(before), got.end()), want);
    auto asked = srv.requestsTo(path);
    EXPECT_EQ(asked.back().header("If-Range"), c.etag);  // the server can tell a changed file
    ASSERT_EQ(retries.size(), want.size() - 1);
    for (size_t i = 0; i < retries.size(); ++i) {
      EXPECT_EQ(retries[i].number, static_cast<int>(i) + 1);
      EXPECT_EQ(retries[i].of, 3);
      EXPECT_EQ(retries[i].resumeAt, static_cast<int64_t>((i + 1) * cut));
      EXPECT_EQ(retries[i].total, static_cast<int64_t>(archive.size()));
      EXPECT_EQ(retries[i].reason.message().rfind("downloading o/r: ", 0), 0u) << retries[i].reason.message();
    }
  }
}

// A server without ranges answers the second try with the whole file again: the file on
// disk starts over, not appended to. One that sends the part with a 200 (cpp-httplib 0.11
// does) is continued.
TEST_F(Resume, ServerThatIgnoresRangesStartsOver) {
  struct Case {
    const char* name;
    bool wholeFile;
  };
  for (const Case& c : {Case{"200 with the whole file", true}, Case{"200 with the part and a Content-Range", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    std::atomic<int> n{0};
    srv.on(path, [&](const HttpRequest& q) {
      HttpResponse r;
      if (c.wholeFile) {
        r.body = archive;
      } else {
        r = HttpResponse::ranged(q, archive);
        r.status = 200;
      }
      if (n++ == 0) r.cutAt = cut;
      return r;
    });
    std::vector<int64_t> seen;
    opt.progress = [&](int64_t got, int64_t total) {
      EXPECT_LE(got, total);
      seen.push_back(got);
    };
    Status s = fetch("o/r", "abc", dest, opt);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(slurp(dest + "/blob"), blob);
    EXPECT_EQ(n.load(), 2);
    EXPECT_EQ(srv.last(path)->header("Range"), at(cut));
    EXPECT_EQ(seen.back(), static_cast<int64_t>(archive.size()));
    EXPECT_TRUE(tmpEmpty());
  }
}

// The archive changes on the server between two tries (a branch moved on): nothing of the
// old one may be mixed into the new one.
TEST_F(Resume, ChangedFileStartsOver) {
  std::string blob2 = noise(blob.size(), 2);
  std::string sameLength = zipOf(blob2, "b.zip");
  ASSERT_EQ(sameLength.size(), archive.size());  // only the ETag can tell these apart
  std::string blob3 = noise(blob.size() + 999, 3);
  std::string longer = zipOf(blob3, "c.zip");
  std::string tiny = zipOf("new", "d.zip");
  ASSERT_LT(tiny.size(), cut);
  struct Case {
    const char* name;
    std::string etag, etag2, next, content;
    bool honourIfRange;
    size_t requests;
  };
  for (const Case& c :
       {Case{"new ETag, If-Range honoured: 200 with the new file", "\"v1\"", "\"v2\"", sameLength, blob2, true, 2},
        Case{"new ETag, If-Range ignored: 206 of the new file", "\"v1\"", "\"v2\"", sameLength, blob2, false, 3},
        Case{"no ETag, another length", "", "", longer, blob3, false, 3},
        Case{"no ETag, now shorter than what arrived: 416", "", "", tiny, "new", false, 3}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    retries.clear();
    std::atomic<int> n{0};
    srv.on(path, [&](const HttpRequest& q) {
      if (n++ == 0) {
        HttpResponse r = HttpResponse::ranged(q, archive, c.etag);
        r.cutAt = cut;
        return r;
      }
      HttpRequest asked = q;
      if (!c.honourIfRange) std::erase_if(asked.headers, [](auto& h) { return h.first == "If-Range"; });
      return HttpResponse::ranged(asked, c.next, c.etag2);
    });
    size_t before = srv.requestsTo(path).size();
    Status s = fetch("o/r", "abc", dest, opt);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(slurp(dest + "/blob"), c.content);
    EXPECT_EQ(srv.requestsTo(path).size() - before, c.requests);
    EXPECT_EQ(srv.last(path)->header("Range"), c.requests == 2 ? at(cut) : "");  // the last try from the start
    if (c.requests == 3) {
      ASSERT_EQ(retries.size(), 2u);
      EXPECT_EQ(retries[1].reason.message(), "downloading o/r: the archive changed on the server");
      EXPECT_EQ(retries[1].resumeAt, 0);
    }
    EXPECT_TRUE(tmpEmpty());
  }
}

TEST_F(Resume, NotFoundOnTheSecondTry) {
  std::atomic<int> n{0};
  srv.on(path, [&](const HttpRequest& q) {
    if (n++ > 0) return HttpResponse{.status = 404, .body = "Not Found"};
    HttpResponse r = HttpResponse::ranged(q, archive, "\"v1\"");
    r.cutAt = cut;
    return r;
  });
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "downloading o/r: 404 Not Found");
  EXPECT_EQ(n.load(), 2);  // a refusal is final
  EXPECT_EQ(retries.size(), 1u);
  EXPECT_TRUE(tmpEmpty());
  EXPECT_FALSE(fs::exists(dest));
}

// What is worth another try: failures that may pass. What is not: the server's refusal, a
// connection that was never made, the disk.
TEST_F(Resume, WhatIsRetried) {
  struct Case {
    const char* name;
    std::vector<int> statuses;  // per try; 0: the archive, cut at 30 %; 200: the archive
    bool ok;
    int requests;
    std::string error;
  };
  std::vector<Case> cases = {
      {"503, then the archive", {503, 200}, true, 2, ""},
      {"502, 504, then the archive", {502, 504, 200}, true, 3, ""},
      {"500 every time", {500}, false, 4, "downloading o/r: 500 Internal Server Error"},
      {"dropped every time", {0}, false, 4, ""},
      {"403", {403}, false, 1, "downloading o/r: 403 Forbidden"},
      {"429", {429}, false, 1, "downloading o/r: 429 Too Many Requests"},
      {"501", {501}, false, 1, "downloading o/r: 501 Not Implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    retries.clear();
    std::atomic<size_t> n{0};
    srv.on(path, [&](const HttpRequest&) {
      int status = c.statuses[std::min(n++, c.statuses.size() - 1)];
      if (status == 200) return HttpResponse{.body = archive};
      if (status == 0) return HttpResponse{.body = archive, .cutAt = cut};  // no ranges: each try anew
      return HttpResponse{.status = status, .body = "no"};
    });
    Status s = fetch("o/r", "abc", dest, opt);
    EXPECT_EQ(s.ok(), c.ok) << (s.ok() ? "" : s.error().message());
    EXPECT_EQ(n.load(), static_cast<size_t>(c.requests));
    EXPECT_EQ(retries.size(), static_cast<size_t>(c.requests - 1));
    if (!c.error.empty() && !s.ok()) {
      EXPECT_EQ(s.error().message(), c.error);
    }
    if (c.ok) {
      EXPECT_EQ(slurp(dest + "/blob"), blob);
    }
    EXPECT_TRUE(tmpEmpty());
  }
}

TEST_F(Resume, NoRetryWithoutAServerOrADisk) {
  {
    // Nothing listens: the user hears at once that there is no connection.
    EnvGuard closed{{{"TAMSEL_WEB_BASE", "http://127.0.0.1:" + std::to_string(testing::closedPort())}}};
    opt.retryPause = 60s;
    auto t0 = std::chrono::steady_clock::now();
    Status s = fetch("o/r", "abc", dest, opt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message().rfind("Failed to connect to 127.0.0.1 port", 0), 0u) << s.error().message();
    EXPECT_TRUE(retries.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  }
  {
    // The temporary folder cannot take the archive.
    srv.serve(path, archive);
    EnvGuard gone{{{"TMPDIR", tmp / "missing"}}};
    Status s = fetch("o/r", "abc", dest, opt);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message().find(": No such file or directory"), std::string::npos) << s.error().message();
    EXPECT_EQ(srv.hits(path), 1);
    EXPECT_TRUE(retries.empty());
  }
}

// The network goes away after the drop: the connection that cannot be made now counts as
// passing trouble, every retry is made, and the last error is what fetch reports.
TEST_F(Resume, NetworkGoneAfterTheDrop) {
  auto gone = std::make_unique<HttpServer>();
  EnvGuard host{{{"TAMSEL_WEB_BASE", gone->url()}}};
  gone->serve(path, HttpResponse{.body = archive, .cutAt = cut});
  opt.retrying = [&](const Retry& r) {
    retries.push_back(r);
    gone.reset();  // its port now refuses connections
  };
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("Failed to connect to 127.0.0.1 port", 0), 0u) << s.error().message();
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_EQ(retries[1].reason.message().rfind("Failed to connect to 127.0.0.1 port", 0), 0u);
  EXPECT_TRUE(tmpEmpty());
}

// The stall limit is each try's own: a try that stalls is followed by another, with the
// whole limit again.
TEST_F(Resume, StallLimitCountsPerTry) {
  std::atomic<int> n{0};
  srv.on(path, [&](const HttpRequest& q) {
    HttpResponse r = HttpResponse::ranged(q, archive, "\"v1\"");
    if (n++ < 2) r.stallAt = cut / 2;
    return r;
  });
  opt.stallSeconds = 1;
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(slurp(dest + "/blob"), blob);
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(retries[0].reason.message(), "downloading o/r: no data arrived for 1 second");
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", at(cut / 2), at(cut)}));
}

TEST_F(Resume, CancelDuringThePauseEndsItAtOnce) {
  srv.serve(path, HttpResponse{.body = archive, .cutAt = cut});
  std::atomic<bool> cancel{false};
  opt.retryPause = 60s;
  opt.cancelled = [&] { return cancel.load(); };
  std::thread canceller;
  opt.retrying = [&](const Retry& r) {
    retries.push_back(r);
    canceller = std::thread([&] {
      std::this_thread::sleep_for(200ms);  // well into the pause
      cancel = true;
    });
  };
  auto t0 = std::chrono::steady_clock::now();
  Status s = fetch("o/r", "abc", dest, opt);
  canceller.join();
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().isCancel());
  EXPECT_EQ(s.error().message(), "downloading o/r: the download was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);  // not the minute's pause
  EXPECT_EQ(srv.hits(path), 1);
  EXPECT_TRUE(tmpEmpty());
}

// Progress over a resumed download: one total throughout, the count goes on from the bytes
// kept, never past the total, and ends on the whole archive.
TEST_F(Resume, ProgressGoesOnAcrossTries) {
  std::string big = zipOf(noise(2 << 20, 3), "big.zip");
  size_t bigCut = big.size() * 3 / 10;
  std::atomic<int> n{0};
  srv.on(path, [&](const HttpRequest& q) {
    HttpResponse r = HttpResponse::ranged(q, big, "\"v1\"");
    r.piece = 64 << 10;
    r.pause = 130ms;
    if (n++ == 0) r.cutAt = bigCut;
    return r;
  });
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> calls;
  opt.progress = [&](int64_t got, int64_t total) {
    std::lock_guard<std::mutex> l(mu);
    calls.emplace_back(got, total);
  };
  Status s = fetch("o/r", "abc", dest, opt);
  ASSERT_TRUE(s.ok()) << s.error().message();
  ASSERT_EQ(retries.size(), 1u);
  ASSERT_GE(calls.size(), 3u);  // about 1.3 s before the drop, 3 s after
  bool beforeTheDrop = false, afterTheDrop = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, static_cast<int64_t>(big.size()));
    EXPECT_LE(calls[i].first, calls[i].second);
    if (i > 0) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
    if (calls[i].first < static_cast<int64_t>(bigCut)) beforeTheDrop = true;
    if (calls[i].first > static_cast<int64_t>(bigCut) && calls[i].first < static_cast<int64_t>(big.size()))
      afterTheDrop = true;
  }
  EXPECT_TRUE(beforeTheDrop);
  EXPECT_TRUE(afterTheDrop);
  EXPECT_EQ(calls.back().first, static_cast<int64_t>(big.size()));
}

TEST(RetryText, OneLineForTheBuildLog) {
  Error why("downloading o/r: transfer closed with 9800000 bytes remaining to read");
  struct Case {
    Retry r;
    std::string text;
  };
  for (const Case& c :
       {Case{{1, 3, 1000ms, 4'200'000, 14'000'000, why},
             "downloading o/r: transfer closed with 9800000 bytes remaining to read; retry 1 of 3 in 1s, "
             "resuming at 4.2 MB of 14.0 MB"},
        Case{{3, 3, 4000ms, 0, -1, Error("downloading o/r: 503 Service Unavailable")},
             "downloading o/r: 503 Service Unavailable; retry 3 of 3 in 4s, from the start"},
        Case{{2, 5, 250ms, 512'000, -1, Error("downloading o/r: no data arrived for 60 seconds")},
             "downloading o/r: no data arrived for 60 seconds; retry 2 of 5 in 250ms, resuming at 512 kB"}}) {
    EXPECT_EQ(c.r.text(), c.text);
  }
}

}  // namespace
}  // namespace tamsel::net
