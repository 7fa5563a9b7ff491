// Shared test helpers: temporary folders, environment overrides, and an App on the headless
// engine with its home and configuration folders inside a temporary folder.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "ui/headless.h"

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

// An App made by newApp on the headless engine, with HOME and XDG_CONFIG_HOME in a
// temporary folder so nothing touches the real user's files.
struct AppFixture {
  explicit AppFixture(bool allGames = false, double scale = 1.0);
  ~AppFixture();

  App& app() { return *app_; }
  ui::HeadlessEngine& engine() { return engine_; }
  // One tick, then one draw; returns whether the tick ended the loop.
  bool step();
  // A click at logical (x, y): pressed before the next tick, which then runs.
  void click(double x, double y);
  // Ticks (drawing after each) until pred holds or the time runs out.
  bool stepUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

  TempDir dir;
  EnvGuard env;

 private:
  ui::HeadlessEngine engine_;
  std::unique_ptr<App> app_;
};

// Reads a whole file; empty when it cannot be read.
std::string slurp(const std::string& path);

}  // namespace tamsel::testing
