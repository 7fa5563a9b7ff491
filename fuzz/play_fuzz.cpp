// libFuzzer target for the play pattern: any text as the manifest's "play", expanded in a
// small build folder of awkward names. What findLaunchers gives must be exactly the files
// below the build folder whose path matches the pattern element by element and whose
// extension this system launches: none missing, none extra, sorted, each once.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "desktop/desktop.h"
#include "base/paths.h"
#include "base/text.h"
#include "detect/pattern.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kTree[] = {
    "Demo (recomp).sh", "demo.sh", "Other.command", "UPPER.SH", "notes.txt", ".hidden.sh",
    "[set].sh", "a*b.sh", "q?.sh", "back\\slash.sh", "\xc3\xbcn\xc3\xaf.sh", "sub/x (recomp).sh",
    "sub/deep/y.sh", "sub/deep/z.command", "Sub/w.sh", "dir.sh/inner.sh", "-dash.sh"};

// root/proj is the build folder (root is the build root, "o/proj" the repository).
const fs::path& root() {
  static fs::path r = [] {
    std::string t = (fs::temp_directory_path() / "play-fuzz-XXXXXX").string();
    check(::mkdtemp(t.data()) != nullptr);
    fs::path proj = fs::path(t) / "proj";
    for (const char* rel : kTree) {
      fs::create_directories((proj / rel).parent_path());
      std::ofstream(proj / rel) << "#!/bin/sh\n";
    }
    fs::create_symlink("missing-target", proj / "dangling.sh");
    return fs::path(t);
  }();
  return r;
}

// Every path below dir, relative to it, folders included, as "/"-separated text.
void walk(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string rel = prefix + e.path().filename().string();
    out.push_back(rel);
    if (e.is_directory() && !e.is_symlink()) walk(e.path(), rel + "/", out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string play(reinterpret_cast<const char*>(data), size);
  if (play.find('\0') != std::string::npos) return 0;
  tamsel::App app;
  app.st.Root = root().string();
  app.m.Repo = "o/proj";
  app.m.Play = play;
  const std::string dir = app.repoDir();
  // A pattern that climbs out of the build folder would walk the whole machine's disk; it
  // tells nothing more about the walk itself.
  const std::string full = tamsel::path::join({dir, play});
  if (full.rfind(dir + "/", 0) != 0) return 0;
  const std::vector<std::string> elems = tamsel::split(full.substr(dir.size() + 1), '/');

  app.findLaunchers();
  const auto& got = app.launchers;
  check(std::is_sorted(got.begin(), got.end()));
  check(std::adjacent_find(got.begin(), got.end()) == got.end());

  bool wellFormed = true;
  for (const auto& e : elems) wellFormed = wellFormed && tamsel::matchPattern(e, "").has_value();
  std::vector<std::string> all, want;
  if (wellFormed) walk(fs::path(dir), "", all);
  const auto& exts = tamsel::desktop::launcherExtensions();
  for (const std::string& rel : all) {
    std::vector<std::string> parts = tamsel::split(rel, '/');
    if (parts.size() != elems.size()) continue;
    bool match = true;
    for (size_t i = 0; i < parts.size() && match; ++i) match = *tamsel::matchPattern(elems[i], parts[i]);
    std::string ext = tamsel::toLower(tamsel::path::ext(rel));
    if (match && std::find(exts.begin(), exts.end(), ext) != exts.end()) want.push_back(dir + "/" + rel);
  }
  std::sort(want.begin(), want.end());
  check(got == want);
  return 0;
}
