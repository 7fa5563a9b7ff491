// A build's log file: made anew in the build root's "logs", written piece by piece.
#include "building/build_log.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"

namespace tamsel {

std::unique_ptr<BuildLog> BuildLog::open(const std::string& root, const std::string& stem) {
  constexpr int kNames = 100;  // more builds than that in one second are not a user's
  (void)makeDirs(root, 0755);
  auto top = disk::Folder::open(root);
  if (!top) return nullptr;
  auto logs = top->child("logs");
  if (!logs) return nullptr;
  for (int n = 1; n <= kNames; ++n) {
    auto f = logs->createNew(n == 1 ? fmt::format("{}.log", stem) : fmt::format("{}-{}.log", stem, n), 0644);
    if (!f) return nullptr;
    if (*f) return std::unique_ptr<BuildLog>(new BuildLog(std::move(**f)));
  }
  return nullptr;
}

std::unique_ptr<BuildLog> BuildLog::open(const std::string& path) {
  auto dir = disk::Folder::open(path::dir(path));
  if (!dir) return nullptr;
  return openIn(*dir, path::base(path));
}

std::unique_ptr<BuildLog> BuildLog::openIn(const disk::Folder& dir, const std::string& name) {
  // A log named by its path replaces what is there. The file is made anew rather than
  // truncated, so whoever still writes the old one writes into its own (now unlinked) file.
  // Where an open file cannot be removed (Windows), opening truncates it instead.
  (void)dir.remove(name);
  auto f = dir.createFile(name, 0644);
  if (!f) return nullptr;
  return std::unique_ptr<BuildLog>(new BuildLog(std::move(*f)));
}

BuildLog::~BuildLog() { close(); }

void BuildLog::write(std::string_view text) {
  // Each piece reaches the file at once (no buffer of ours): the user may open the log while
  // the build runs, and a crash must not take its last lines with it.
  if (f_.isOpen() && !text.empty()) (void)f_.write(text.data(), text.size());
}

void BuildLog::close() { (void)f_.close(); }

}  // namespace tamsel
