// Shared test helpers: temporary folders and environment overrides.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

// A fresh folder below the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const;
  // Writes a file (making its folders), mode 0644 unless given.
  void write(const std::string& rel, const std::string& content, unsigned mode = 0644) const;
  void mkdir(const std::string& rel) const;

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) environment variables and restores them at the end.
class EnvGuard {
 public:
  EnvGuard() = default;
  explicit EnvGuard(const std::map<std::string, std::optional<std::string>>& vars) { set(vars); }
  ~EnvGuard();
  void set(const std::map<std::string, std::optional<std::string>>& vars);
  void set(const std::string& key, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Root passes every file permission check through two capabilities (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH), so a test of what an unreadable folder or a read-only file does would
// pass for the wrong reason there. While this lives, the calling thread runs without those
// two, as any user would; at the end they come back. Without them to begin with (not root),
// it changes nothing. active() says whether permissions now apply to this thread.
class PermissionsApply {
 public:
  PermissionsApply();
  ~PermissionsApply();
  PermissionsApply(const PermissionsApply&) = delete;
  PermissionsApply& operator=(const PermissionsApply&) = delete;
  bool active() const { return active_; }

 private:
  bool dropped_ = false;
  bool active_ = false;
};

// argv made to start the program without those two capabilities (through util-linux's
// setpriv when running as root), so file permissions apply to it too.
std::vector<std::string> withPermissionsApplying(std::vector<std::string> argv);

// Reads a whole file; empty when it cannot be read.
std::string slurp(const std::string& path);

// Everything below a folder, links not followed, with type, mode, size, times and content (a
// link's target): any write, truncation or chmod there changes it.
std::map<std::string, std::string> snapshot(const std::string& root);
bool isLink(const std::string& path);

}  // namespace tamsel::testing
