// The log file of one build, in the folder "logs" of the build root.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/disk.h"

namespace tamsel {

// The open log file of one build, made anew; closed when destroyed.
class BuildLog {
 public:
  // The log `name` in the folder "logs" of the build root, made when missing. Neither the
  // folder nor the file is reached through a link: a link standing in their place is
  // replaced, so a build log never lands outside the build root.
  static std::unique_ptr<BuildLog> open(const std::string& root, const std::string& name);
  // The log at path, whose folder exists.
  static std::unique_ptr<BuildLog> open(const std::string& path);
  ~BuildLog();
  void write(std::string_view text);  // failures are ignored: a log never stops a build
  void close();                       // closes; later writes are dropped

 private:
  static std::unique_ptr<BuildLog> openIn(const net::disk::Folder& dir, const std::string& name);
  explicit BuildLog(net::disk::OutFile f) : f_(std::move(f)) {}
  net::disk::OutFile f_;
};

}  // namespace tamsel
