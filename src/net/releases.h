// Release queries against the code-hosting service's REST API and raw files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "manifest/manifest.h"

namespace tamsel::net {

struct releaseInfo {
  std::string Tag;
  std::string URL;
  bool Draft = false;
};

// The tag and page of the first release that is not a draft, unless its tag is `version`;
// both empty otherwise. A list that does not read gives what was read.
std::pair<std::string, std::string> newer(std::string_view list, const std::string& version);

// The newest published release's tag and the manifest stored at it
// (raw base/<repo>/<tag>/launcher/launcher.json). Errors are returned, not shown.
struct Release {
  std::string tag;
  manifest m;
};
Result<Release> release(const std::string& repo);

// The release to offer instead of `version`, within 5 seconds; empty on any failure.
std::pair<std::string, std::string> latest(const std::string& repo, const std::string& version);

}  // namespace tamsel::net
