// Downloading a source archive into a temporary file and unpacking it, with cancellation,
// progress and a stall limit for the build that waits on it.
#include "net/fetch.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"
#include "net/disk.h"
#include "net/http.h"
#include "net/transfer.h"

namespace tamsel::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCancelled = "the download was cancelled";

// The archive's temporary file: closed, then deleted, on every way out of fetch.
struct TempArchive {
  std::optional<disk::OutFile> file;
  std::function<void(const std::string&)> told;  // FetchOptions::archive
  ~TempArchive() {
    if (!file) return;
    std::string path = file->path();
    (void)file->close();
    (void)removeFile(path);
    if (told) told("");
  }
};

// What the transfer callback watches: the cancel request, the stall limit and progress.
struct Watch {
  const FetchOptions& opt;
  CURL* h;
  Clock::time_point lastData = Clock::now();
  Clock::time_point lastReport = lastData;
  curl_off_t lastNow = 0;
  int64_t written = 0;  // body bytes in the temporary file
  bool cancelled = false;
  bool stalled = false;

  int64_t total() const {
    curl_off_t len = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    return len >= 0 ? static_cast<int64_t>(len) : -1;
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
      w.opt.progress(w.written, w.total());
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
               CURLE_OPERATION_TIMEDOUT);
}

}  // namespace

bool wasCancelled(const Error& e) { return e.root().message() == kCancelled; }

Status fetch(const std::string& repo, const std::string& ref, const std::string& dest, const FetchOptions& opt) {
  if (isDir(path::join({dest, ".git"}))) return {};
  std::string prefix = "downloading " + repo + ": ";
  Error cancelled(std::string(kCancelled), CURLE_ABORTED_BY_CALLBACK);
  if (opt.cancelled && opt.cancelled()) return Error::wrap(prefix, cancelled);

  // Declared first, so the response is let go of last, after the temporary file is gone.
  detail::Transfer t(webBase() + "/" + repo + "/archive/" + ref + ".zip");
  TempArchive tmp{std::nullopt, opt.archive};
  std::optional<Error> createError, writeError;
  Watch w{opt, t.handle()};
  auto createTemp = [&]() -> bool {
    auto f = disk::OutFile::createTemp(os::tempDir(), "recomp-", ".zip");
    if (!f) createError = f.error();
    else tmp.file.emplace(std::move(*f));
    if (f.ok() && opt.archive) opt.archive(tmp.file->path());
    return f.ok();
  };
  t.onBody([&](const char* data, size_t n) {
    if (!tmp.file && !createTemp()) return false;
    if (Status s = tmp.file->write(data, n); !s) {
      writeError = s.error();
      return false;
    }
    w.written += static_cast<int64_t>(n);
    return true;
  });
  if (t.handle()) configure(t.handle(), opt, w);
  CURLcode rc = t.perform();

  if (w.cancelled) return Error::wrap(prefix, cancelled);
  if (t.statusFailed(rc)) return Error(prefix + t.statusText());
  if (createError) return *createError;
  if (writeError) return Error::wrap(prefix, *writeError);
  if (rc != CURLE_OK) {
    // Without a total time limit, a time-out once connected is the stall limit.
    if (w.stalled || (rc == CURLE_OPERATION_TIMEDOUT && t.connected()))
      return Error::wrap(prefix, stallError(opt.stallSeconds));
    if (t.status() == 0) return t.failure(rc);
    return Error::wrap(prefix, t.failure(rc));
  }
  if (!tmp.file && !createTemp()) return *createError;  // an empty 200 body
  if (Status s = tmp.file->close(); !s) return Error::wrap(prefix, s.error());
  if (opt.progress) opt.progress(w.written, w.total());
  return unzip(tmp.file->path(), dest);
}

}  // namespace tamsel::net
