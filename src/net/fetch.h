// Bringing one source into a folder: download the code-hosting service's ZIP archive of a
// revision into a temporary file, then unpack it below the destination.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

struct zip_file;
struct zip;  // libzip's zip_t

namespace tamsel::net {

// Why a try of the download failed and what the next one does; see FetchOptions::retrying.
struct Retry {
  int number = 0;     // 1 for the first retry
  int of = 0;         // the most retries there will be
  std::chrono::milliseconds pause{0};  // the wait before it
  int64_t resumeAt = 0;  // bytes kept on disk: the next try asks for the rest (0: from the start)
  int64_t total = -1;    // the archive's length when known
  Error reason;          // the failed try's error, as fetch would have returned it

  // One line for the build log, such as "downloading o/r: transfer closed with 5 bytes
  // remaining to read; retry 1 of 3 in 1s, resuming at 4.2 MB of 14.0 MB".
  std::string text() const;
};

struct FetchOptions {
  // Polled during the transfer (several times a second, and before it starts); true aborts
  // it at once with "downloading <repo>: the download was cancelled", an error whose
  // isCancel() is true.
  std::function<bool()> cancelled;
  // Bytes received so far and the total (-1 when the server did not say), at most once a
  // second while the body arrives, and once more with the final figure when it is complete.
  // Called on the thread that runs fetch.
  std::function<void(int64_t received, int64_t total)> progress;
  // A transfer that receives nothing for this long is abandoned with
  // "downloading <repo>: no data arrived for <n> seconds".
  int stallSeconds = 60;
  // Reaching the server (name lookup and connection) may take at most this long.
  int connectSeconds = 30;
  // A try that breaks off for a reason that may pass (the connection dropped, the body came
  // short, the stall limit above, the server's 500, 502, 503 or 504) is followed by up to this
  // many more, after a pause of retryPause that doubles each time. A broken-off archive is
  // continued from the bytes already on disk when the server can vouch that it is the same
  // file (its ETag, or its length); otherwise, or when the server sends the whole file
  // again, it starts over. The stall limit counts for each try on its own.
  int retries = 3;
  std::chrono::milliseconds retryPause{1000};
  // Told before each pause; Retry::text() is the line for the build log. Called on the thread
  // that runs fetch. The cancel request is polled during the pause too.
  std::function<void(const Retry&)> retrying;
  // The build root that dest lies in (see unzip); empty makes dest itself the root.
  std::string root;
  // Told the path of the archive's temporary file once it is made, and an empty path once it
  // has been removed: a program that must end at once (its window closed) removes it itself.
  std::function<void(const std::string& path)> archive;
};

// Downloads web base + "/" + repo + "/archive/" + ref + ".zip" and unpacks it into dest, only
// once the whole archive has arrived. A dest that holds a ".git" folder is a checkout and is
// left alone.
Status fetch(const std::string& repo, const std::string& ref, const std::string& dest,
             const FetchOptions& options = {});

// Unpacks an archive below dest, dropping its top folder and refusing entries that would land
// outside dest ("<entry>: a path outside the folder"). dest lies in root (or is it; empty root
// means dest): root and the folders on its way are the user's and are made as needed with
// links followed, but from root down no link is ever written through. A link that stands
// where a folder or file is to be made is replaced, the link only, never what it points to.
Status unzip(const std::string& zipPath, const std::string& dest, const std::string& root = {});

// Writes entry `index` of an open archive to path (created with mode, or truncated when it
// exists), then sets the file's mode to `mode`. The entry's stream is closed on every path.
// The folder of path is taken as it is; a link at path itself is replaced, as in unzip.
Status extract(zip* archive, uint64_t index, const std::string& path, unsigned mode);

}  // namespace tamsel::net
