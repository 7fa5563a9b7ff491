// Shared test helpers.
#include "support/support.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/files.h"
#include "base/os.h"

namespace fs = std::filesystem;

namespace tamsel::testing {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs this writable string, which then holds the real
  // path.
  std::string tmpl = (fs::temp_directory_path() / "tamsel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor. Each
  // folder gets its mode before the increment opens it, so the walk can go down into it.
  std::error_code ec;
  // Tests make read-only folders; open them up so everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

// Plain joining keeps the result below the folder's path even when rel starts with a slash, where
// fs::path would drop the left side.
std::string TempDir::operator/(const std::string& rel) const { return path_ + "/" + rel; }

void TempDir::write(const std::string& rel, const std::string& content, unsigned mode) const {
  std::string full = *this / rel;
  fs::create_directories(fs::path(full).parent_path());
  // The temporary stream closes at the end of this statement, so the content is written before
  // chmod can make the file read-only. The chmod also makes the mode independent of the umask.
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
  // Only the first change of a key records its value: after setting it to a and then b, the
  // destructor still restores what was there before a. A stored nullopt means it was unset.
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

namespace {

// Capabilities 1 and 2 give the mask 0b110.
constexpr uint32_t kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capabilities (both fall in the first of the two 32-bit words).
struct Caps {
  // Version 3 of the interface fills two data structs; pid 0 means the calling thread.
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  bool get() { return ::syscall(SYS_capget, &head, data) == 0; }
  bool set() { return ::syscall(SYS_capset, &head, data) == 0; }
};

}  // namespace

PermissionsApply::PermissionsApply() {
  Caps c;
  if (!c.get()) return;
  // Nothing to drop: dropped_ stays false, so the destructor leaves the thread's capabilities
  // alone.
  if ((c.data[0].effective & kOverrides) == 0) {
    active_ = true;
    return;
  }
  // Only the effective set loses them. They stay permitted, which is what lets the destructor
  // raise them again.
  c.data[0].effective &= ~kOverrides;
  dropped_ = active_ = c.set();
}

// Capabilities belong to a thread, so this must run on the thread that constructed the object.
// They are read afresh, which keeps other changes made meanwhile.
PermissionsApply::~PermissionsApply() {
  Caps c;
  if (!dropped_ || !c.get()) return;
  c.data[0].effective |= c.data[0].permitted & kOverrides;
  c.set();
}

std::vector<std::string> withPermissionsApplying(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  // Out of the bounding and inheritable sets, the two cannot come back when the program
  // starts, even though it starts as root.
  std::string setpriv = "setpriv";
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
    if (::access((std::string(dir) + "setpriv").c_str(), X_OK) == 0) {
      setpriv = std::string(dir) + "setpriv";
      break;
    }
  // The closing "--" ends setpriv's own options, so dashes in argv reach the program.
  std::vector<std::string> out{setpriv, "--inh-caps=-dac_override,-dac_read_search",
                               "--bounding-set=-dac_override,-dac_read_search", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string p = e.path().string();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    // A regular file of mode 0644 holding "abc", modified at 100 s and 5 ns, gives "33188 3 100.5
    // abc"; st_mode carries the type as well as the permissions.
    std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode)) v += fs::read_symlink(p).string();
    if (S_ISREG(st.st_mode)) v += slurp(p);
    out[fs::relative(p, root).string()] = v;
  }
  return out;
}

// lstat looks at the link itself, so a dangling link counts too.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace tamsel::testing
