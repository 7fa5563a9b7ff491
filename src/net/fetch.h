// Bringing one source into a folder: download the code-hosting service's ZIP archive of a
// revision into a temporary file, then unpack it below the destination.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

struct zip_file;

namespace tamsel::net {

struct FetchOptions {
  // Polled during the transfer; true aborts it at once with an error.
  std::function<bool()> cancelled;
  // Bytes received so far and the total (-1 when the server did not say), at most once a second.
  std::function<void(int64_t received, int64_t total)> progress;
  // A transfer that receives nothing for this long is abandoned.
  int stallSeconds = 60;
};

// Downloads web base + "/" + repo + "/archive/" + ref + ".zip" and unpacks it into dest. A dest
// that holds a ".git" folder is a checkout and is left alone.
Status fetch(const std::string& repo, const std::string& ref, const std::string& dest,
             const FetchOptions& options = {});

// Unpacks an archive below dest, dropping its top folder and refusing entries that would land
// outside dest ("<entry>: a path outside the folder").
Status unzip(const std::string& zipPath, const std::string& dest);

}  // namespace tamsel::net
