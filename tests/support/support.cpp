// Shared test helpers.
#include "support/support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/files.h"
#include "base/os.h"

namespace fs = std::filesystem;

namespace tamsel::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tamsel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make read-only folders; open them up so everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& rel) const { return path_ + "/" + rel; }

void TempDir::write(const std::string& rel, const std::string& content, unsigned mode) const {
  std::string full = *this / rel;
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
  ::chmod(full.c_str(), mode);
}

void TempDir::mkdir(const std::string& rel) const { fs::create_directories(*this / rel); }

EnvGuard::~EnvGuard() {
  for (auto& [k, v] : saved_) {
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
}

void EnvGuard::set(const std::string& key, const std::optional<std::string>& value) {
  if (!saved_.count(key)) {
    const char* old = std::getenv(key.c_str());
    saved_[key] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    ::setenv(key.c_str(), value->c_str(), 1);
  else
    ::unsetenv(key.c_str());
}

void EnvGuard::set(const std::map<std::string, std::optional<std::string>>& vars) {
  for (auto& [k, v] : vars) set(k, v);
}

std::string slurp(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : std::string();
}

}  // namespace tamsel::testing
