// libFuzzer target for `out`: arbitrary bytes in arbitrary pieces must leave a transcript that
// is never empty, never longer than 5000 lines, free of line breaks and valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app.h"
#include "building/run.h"
#include "base/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    tamsel::decodeUtf8(s, i, &n);
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size and whether the transcript starts nearly full, so
  // short inputs reach the 5000-line limit too.
  const size_t piece = 1 + (data[0] & 0x7f);
  const bool nearlyFull = data[0] & 0x80;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  tamsel::App app;
  tamsel::BuildRun run(app);
  if (nearlyFull) run.out(std::string(4990, '\n'), nullptr);
  for (size_t at = 0; at < text.size(); at += piece) {
    run.out(text.substr(at, piece), nullptr);
    std::lock_guard lock(app.mu);
    check(!app.lines.empty() && app.lines.size() <= 5000);
  }
  std::lock_guard lock(app.mu);
  for (const auto& line : app.lines) {
    check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    check(line.find('\t') == std::string::npos);
    check(validUtf8(line));
  }
  check(app.step >= 0 && app.steps >= 0);
  check(validUtf8(app.stepText));
  return 0;
}
