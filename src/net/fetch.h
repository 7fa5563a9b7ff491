// Bringing one source into a folder: download the code-hosting service's ZIP archive of a
// revision into a temporary file, then unpack it below the destination.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

struct zip_file;
struct zip;  // libzip's zip_t

namespace tamsel::net {

struct FetchOptions {
  // Polled during the transfer (several times a second, and before it starts); true aborts
  // it at once with "downloading <repo>: the download was cancelled" (see wasCancelled).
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
  // Told the path of the archive's temporary file once it is made, and an empty path once it
  // has been removed: a program that must end at once (its window closed) removes it itself.
  std::function<void(const std::string& path)> archive;
};

// Whether an error returned by fetch comes from FetchOptions::cancelled.
bool wasCancelled(const Error& e);

// Downloads web base + "/" + repo + "/archive/" + ref + ".zip" and unpacks it into dest. A dest
// that holds a ".git" folder is a checkout and is left alone.
Status fetch(const std::string& repo, const std::string& ref, const std::string& dest,
             const FetchOptions& options = {});

// Unpacks an archive below dest, dropping its top folder and refusing entries that would land
// outside dest ("<entry>: a path outside the folder").
Status unzip(const std::string& zipPath, const std::string& dest);

// Writes entry `index` of an open archive to path (created with mode, or truncated when it
// exists), then sets the file's mode to `mode`. The entry's stream is closed on every path.
Status extract(zip* archive, uint64_t index, const std::string& path, unsigned mode);

}  // namespace tamsel::net
