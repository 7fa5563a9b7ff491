// Wine for the tests of tamsel.exe: a prefix of the run's own, programs run in it to their end
// or in the background, registry values written with Wine's reg, and Windows' view of paths.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace tamsel::testing {

using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A program started in the background, its output going to a file; killed (with its process
// group) when it is still running at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& outFile);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The exit status once it ended within the time given (128 + signal after a signal).
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class WinePrefix {
 public:
  // An empty prefix in dir (absolute), set up at once: the first start of Wine there takes a
  // while. Throws with the missing Debian package when Wine is not installed. Wine's desktop
  // takes its display at this start: a prefix made without one never shows a window.
  explicit WinePrefix(const std::string& dir, const std::optional<std::string>& display = std::nullopt);
  ~WinePrefix();  // ends every Windows process of the prefix and its server
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  // What every program run here gets: the prefix, Wine's own messages off, the prefix's
  // display or none.
  EnvChanges env(const EnvChanges& extra = {}) const;
  // wine <args...>, run to its end.
  Finished run(const std::vector<std::string>& args, const EnvChanges& extra = {}, int timeoutSeconds = 180) const;
  std::vector<std::string> command(const std::vector<std::string>& args) const;

  // Folders of the Windows user, as paths on this side.
  std::string driveC() const { return dir_ + "/drive_c"; }
  std::string profile() const;  // %USERPROFILE%
  std::string appData() const { return profile() + "/AppData/Roaming"; }

  // HKCU or HKLM value of type REG_SZ, written the way an installer would.
  void setRegistryText(const std::string& key, const std::string& name, const std::string& value) const;
  // The same of type REG_DWORD, as a control panel writes its settings.
  void setRegistryNumber(const std::string& key, const std::string& name, unsigned long value) const;

 private:
  std::string dir_;
  std::optional<std::string> display_;
  std::string user_;
  // A Windows program that waits for the prefix's whole life (see the constructor).
  std::unique_ptr<Child> keepAlive_;
};

// The Windows path of a file on this side: C:\... inside the prefix's drive C, Z:\... for the rest.
std::string windowsPath(const WinePrefix& wine, const std::string& unixPath);

// Wine's program, found in Debian's place or on PATH; empty when Wine is not installed.
std::string wineProgram();

}  // namespace tamsel::testing
