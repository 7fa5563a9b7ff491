// Downloading a source archive into a temporary file and unpacking it, with cancellation,
// progress, a stall limit and retries that resume a broken-off archive.
#include "net/fetch.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/disk.h"
#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "net/http.h"
#include "net/transfer.h"

namespace tamsel::net {
namespace {

using Clock = std::chrono::steady_clock;

// The error of a cancelled download, whichever way out of fetch it takes.
Error cancelledError(const std::string& prefix) {
  return Error::wrap(prefix, Error::cancelled("the download was cancelled"));
}

// The archive's temporary file: closed, then deleted, on every way out of fetch, and when a
// download starts over.
struct TempArchive {
  std::optional<disk::OutFile> file;
  std::function<void(const std::string&)> told;  // FetchOptions::archive
  void discard() {
    if (!file) return;
    std::string path = file->path();
    (void)file->close();
    (void)removeFile(path);
    file.reset();
    if (told) told("");
  }
  ~TempArchive() { discard(); }
};

// What the transfer callback watches: the cancel request, the stall limit and progress.
struct Watch {
  const FetchOptions& opt;
  Clock::time_point lastData = Clock::now();
  Clock::time_point lastReport = lastData;
  curl_off_t lastNow = 0;
  int64_t written = 0;  // body bytes in the temporary file, over all tries
  int64_t total = -1;   // the whole archive's length, when known
  bool cancelled = false;
  bool stalled = false;

  // Each try has the whole stall limit; curl counts its bytes from 0 again.
  void newTry() {
    lastData = Clock::now();
    lastNow = 0;
    stalled = false;
  }

  static int tick(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& w = *static_cast<Watch*>(p);
    auto now = Clock::now();
    if (w.opt.cancelled && w.opt.cancelled()) {
      w.cancelled = true;
      return 1;
    }
    if (dlnow != w.lastNow) {
      w.lastNow = dlnow;
      w.lastData = now;
    } else if (w.opt.stallSeconds > 0 && now - w.lastData >= std::chrono::seconds(w.opt.stallSeconds)) {
      w.stalled = true;
      return 1;
    }
    if (w.opt.progress && w.written > 0 && now - w.lastReport >= std::chrono::seconds(1)) {
      w.lastReport = now;
      w.opt.progress(w.written, w.total);
    }
    return 0;
  }
};

void configure(CURL* h, const FetchOptions& opt, Watch& w) {
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Watch::tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &w);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(opt.connectSeconds));
  if (opt.stallSeconds > 0) {
    // curl's own check as a second line: it starts later than ours (its speed is an average
    // over several seconds), so ours normally reports first.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(opt.stallSeconds));
  }
}

Error stallError(int seconds) {
  return Error(fmt::format("no data arrived for {} second{}", seconds, seconds == 1 ? "" : "s"),
               ErrorDomain::curl, CURLE_OPERATION_TIMEDOUT);
}

// "bytes 300-999/1000" (or ".../*" when the server does not know the length).
struct ContentRange {
  int64_t first = 0, last = 0, total = -1;
};

std::optional<ContentRange> parseContentRange(std::string_view s) {
  auto number = [&s](int64_t& out) {
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    out = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
      if (out > (INT64_MAX - 9) / 10) return false;
      out = out * 10 + (s.front() - '0');
      s.remove_prefix(1);
    }
    return true;
  };
  auto skip = [&s](char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  };
  if (s.substr(0, 6) != "bytes ") return std::nullopt;
  s.remove_prefix(6);
  ContentRange r;
  if (!number(r.first) || !skip('-') || !number(r.last) || !skip('/') || r.last < r.first) return std::nullopt;
  if (!skip('*') && (!number(r.total) || r.last >= r.total)) return std::nullopt;
  return s.empty() ? std::optional(r) : std::nullopt;
}

// Failures that may pass by themselves, so that another try can mend them.
bool transientStatus(long code) { return code == 500 || code == 502 || code == 503 || code == 504; }

bool transientTransport(CURLcode rc, bool reachedBefore) {
  switch (rc) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;  // the connection broke while the exchange was under way
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
      // The network that dropped a connection may take a few seconds to come back; but when
      // the server was never reached, the user learns it at once.
      return reachedBefore;
    default:
      return false;
  }
}

// One download of one archive, try after try, into one temporary file.
class Download {
 public:
  Download(const std::string& repo, const FetchOptions& opt, detail::Transfer& t, TempArchive& tmp)
      : opt_(opt), prefix_("downloading " + repo + ": "), t_(t), tmp_(tmp), w_{opt} {
    t_.onBody([this](const char* data, size_t n) { return body(data, n); });
    if (t_.handle()) configure(t_.handle(), opt_, w_);
  }

  // The whole archive in the temporary file, closed; or why not.
  Status run();

 private:
  enum class Outcome { complete, retry, fail };
  struct Try {
    Outcome outcome;
    Error error;  // why the try failed
  };

  Try once();
  Try judge(CURLcode rc);
  bool createTemp();
  bool body(const char* data, size_t n);
  bool begin();
  void startOver();
  bool pause(std::chrono::milliseconds d) const;
  Error changed() const { return Error(prefix_ + "the archive changed on the server"); }
  Error cancelled() const { return cancelledError(prefix_); }

  const FetchOptions& opt_;
  std::string prefix_;
  detail::Transfer& t_;
  TempArchive& tmp_;
  Watch w_;
  std::string etag_;     // of the archive being continued
  bool began_ = false;   // the try's first body bytes were judged
  bool reached_ = false;  // an earlier try got an answer from the server
  std::optional<Error> createError_, writeError_, mismatch_;
};

Status Download::run() {
  std::chrono::milliseconds wait = opt_.retryPause;
  for (int retry = 1;; ++retry) {
    Try r = once();
    if (r.outcome == Outcome::complete) break;
    if (r.outcome == Outcome::fail || retry > opt_.retries) return r.error;
    // A continuation needs proof that the server still has the same file.
    if (w_.total < 0 && etag_.empty()) startOver();
    if (opt_.retrying) opt_.retrying(Retry{retry, opt_.retries, wait, w_.written, w_.total, r.error});
    if (!pause(wait)) return cancelled();
    wait *= 2;
  }
  if (!tmp_.file && !createTemp()) return *createError_;  // an empty 200 body
  if (Status s = tmp_.file->close(); !s) return Error::wrap(prefix_, s.error());
  if (opt_.progress) opt_.progress(w_.written, w_.total);
  return {};
}

Download::Try Download::once() {
  w_.newTry();
  began_ = false;
  createError_.reset();
  writeError_.reset();
  mismatch_.reset();
  // A strong ETag lets the server itself send the whole new file when it changed.
  bool strong = !etag_.empty() && etag_.rfind("W/", 0) != 0;
  t_.resumeAt(w_.written, strong ? etag_ : std::string());
  CURLcode rc = t_.perform();
  Try r = judge(rc);
  if (t_.status() != 0) reached_ = true;
  return r;
}

Download::Try Download::judge(CURLcode rc) {
  if (w_.cancelled) return {Outcome::fail, cancelled()};
  if (mismatch_) {
    startOver();
    return {Outcome::retry, *mismatch_};
  }
  if (t_.status() == 416 && w_.written > 0) {  // the file on the server is shorter now
    startOver();
    return {Outcome::retry, changed()};
  }
  if (t_.statusFailed(rc)) {
    Error e(prefix_ + t_.statusText());
    return {transientStatus(t_.status()) ? Outcome::retry : Outcome::fail, e};
  }
  if (createError_) return {Outcome::fail, *createError_};
  if (writeError_) return {Outcome::fail, Error::wrap(prefix_, *writeError_)};
  if (rc != CURLE_OK) {
    // Without a total time limit, a time-out once connected is the stall limit.
    if (w_.stalled || (rc == CURLE_OPERATION_TIMEDOUT && t_.connected()))
      return {Outcome::retry, Error::wrap(prefix_, stallError(opt_.stallSeconds))};
    Error e = t_.status() == 0 ? t_.failure(rc) : Error::wrap(prefix_, t_.failure(rc));
    return {transientTransport(rc, reached_) ? Outcome::retry : Outcome::fail, e};
  }
  if (w_.total >= 0 && w_.written != w_.total)
    return {Outcome::retry, Error(prefix_ + fmt::format("only {} of {} bytes arrived", w_.written, w_.total))};
  return {Outcome::complete, Error()};
}

bool Download::createTemp() {
  auto f = disk::OutFile::createTemp(os::tempDir(), "recomp-", ".zip");
  if (!f) createError_ = f.error();
  else tmp_.file.emplace(std::move(*f));
  if (f.ok() && opt_.archive) opt_.archive(tmp_.file->path());
  return f.ok();
}

bool Download::body(const char* data, size_t n) {
  if (!began_ && !begin()) return false;
  if (!tmp_.file && !createTemp()) return false;
  if (Status s = tmp_.file->write(data, n); !s) {
    writeError_ = s.error();
    return false;
  }
  w_.written += static_cast<int64_t>(n);
  return true;
}

// The first body bytes of a response: do they continue the archive on disk, begin it anew,
// or belong to another file?
bool Download::begin() {
  began_ = true;
  std::string etag = t_.header("ETag");
  std::string range = t_.header("Content-Range");
  // Some servers (cpp-httplib 0.11) send the part asked for with a 200 and a Content-Range.
  bool part = t_.status() == 206 || (w_.written > 0 && !range.empty());
  if (!part) {
    // The whole file, from its first byte, whatever was asked for.
    if (w_.written > 0) startOver();
    etag_ = etag;
    w_.total = t_.contentLength();
    return true;
  }
  auto got = parseContentRange(range);
  if (!got || got->first != w_.written) {
    mismatch_ = Error(prefix_ + "the server sent another part of the archive than the one asked for");
    return false;
  }
  bool sameTag = !etag_.empty() && etag == etag_;
  bool sameLength = w_.total >= 0 && got->total == w_.total;
  bool otherTag = !etag_.empty() && !etag.empty() && etag != etag_;
  bool otherLength = w_.total >= 0 && got->total >= 0 && got->total != w_.total;
  if (otherTag || otherLength || !(sameTag || sameLength)) {
    mismatch_ = changed();
    return false;
  }
  if (w_.total < 0) w_.total = got->total;
  return true;
}

void Download::startOver() {
  tmp_.discard();
  w_.written = 0;
  w_.total = -1;
  etag_.clear();
}

// Waits d, asking often whether the build was cancelled; false when it was.
bool Download::pause(std::chrono::milliseconds d) const {
  auto until = Clock::now() + d;
  while (Clock::now() < until) {
    if (opt_.cancelled && opt_.cancelled()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
  }
  return !(opt_.cancelled && opt_.cancelled());
}

}  // namespace

std::string Retry::text() const {
  auto ms = pause.count();
  std::string wait = ms % 1000 == 0 ? fmt::format("{}s", ms / 1000) : fmt::format("{}ms", ms);
  std::string from = resumeAt > 0 ? "resuming at " + formatAmount(resumeAt) : "from the start";
  if (resumeAt > 0 && total >= 0) from += " of " + formatAmount(total);
  return fmt::format("{}; retry {} of {} in {}, {}", reason.message(), number, of, wait, from);
}

Status fetch(const std::string& repo, const std::string& ref, const std::string& dest, const FetchOptions& opt) {
  if (isDir(path::join({dest, ".git"}))) return {};
  std::string prefix = "downloading " + repo + ": ";
  if (opt.cancelled && opt.cancelled()) return cancelledError(prefix);

  // Declared first, so the response is let go of last, after the temporary file is gone.
  detail::Transfer t(webBase() + "/" + repo + "/archive/" + ref + ".zip");
  TempArchive tmp{std::nullopt, opt.archive};
  TAMSEL_TRY(Download(repo, opt, t, tmp).run());
  return unzip(tmp.file->path(), dest, opt.root);
}

}  // namespace tamsel::net
