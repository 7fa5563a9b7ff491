// The Windows test program's entry: runs the registered cases (or, with --child, acts as a
// child program for them) and reports in plain text.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>

#include "windows/check.h"

namespace check {

void note(const std::string& text) { std::printf("      %s\n", text.c_str()); }

}  // namespace check

namespace {

// The arguments exactly as Windows parses them, in UTF-8 (main's argv is in the ANSI code page).
std::vector<std::string> arguments() {
  std::vector<std::string> out;
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; argv && i < n; ++i) out.push_back(tamsel::narrow(argv[i]));
  if (argv) LocalFree(argv);
  return out;
}

int runChild(const std::vector<std::string>& args) {
  if (args.size() < 3) return 2;
  for (const auto& c : check::children()) {
    if (args[2] != c.name) continue;
    check::childArgs().assign(args.begin() + 3, args.end());
    uint32_t code = c.body();
    std::fflush(stdout);
    ExitProcess(code);  // the full unsigned 32-bit range
  }
  std::fprintf(stderr, "no child mode %s\n", args[2].c_str());
  return 2;
}

bool selected(const char* name, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  for (const auto& w : words)
    if (std::string(name).find(w) != std::string::npos) return true;
  return false;
}

}  // namespace

int main() {
  std::vector<std::string> args = arguments();
  if (args.size() > 1 && args[1] == "--child") return runChild(args);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> words(args.begin() + (args.empty() ? 0 : 1), args.end());

  std::printf("Windows checks%s\n", check::wine() ? " under Wine" : "");
  int passed = 0, failed = 0, skipped = 0;
  for (const auto& c : check::cases()) {
    if (!selected(c.name, words)) continue;
    check::failures().clear();
    std::printf("  %s\n", c.name);
    std::string skipReason;
    bool skip = false;
    try {
      c.body();
    } catch (const check::Stop& s) {
      skip = s.skipped;
      skipReason = s.reason;
    } catch (const std::exception& e) {
      check::failures().push_back(std::string("exception: ") + e.what());
    }
    if (!check::failures().empty()) {
      ++failed;
      for (const auto& f : check::failures()) std::printf("    FAIL %s\n", f.c_str());
    } else if (skip) {
      ++skipped;
      std::printf("    skip: %s\n", skipReason.c_str());
    } else {
      ++passed;
      std::printf("    ok\n");
    }
  }
  std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  return failed == 0 ? 0 : 1;
}
