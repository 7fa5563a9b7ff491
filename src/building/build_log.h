// The log file of one build, in the folder "logs" of the build root.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/disk.h"

namespace tamsel {

// The open log file of one build, made anew; closed when destroyed.
class BuildLog {
 public:
  // A new log in the folder "logs" of the build root (made when missing), named stem + ".log",
  // or stem + "-2.log", "-3.log"... when that name is taken: two builds never share a log,
  // not even two windows' builds started in the same second. The folder is not reached
  // through a link (one standing in its place is replaced), and a taken name is never opened,
  // so a build log never lands outside the build root.
  static std::unique_ptr<BuildLog> open(const std::string& root, const std::string& stem);
  // The log at path, whose folder exists.
  static std::unique_ptr<BuildLog> open(const std::string& path);
  ~BuildLog();
  void write(std::string_view text);  // failures are ignored: a log never stops a build
  void close();                       // closes; later writes are dropped
  const std::string& path() const { return f_.path(); }

 private:
  static std::unique_ptr<BuildLog> openIn(const disk::Folder& dir, const std::string& name);
  explicit BuildLog(disk::OutFile f) : f_(std::move(f)) {}
  disk::OutFile f_;
};

}  // namespace tamsel
