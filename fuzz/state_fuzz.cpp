// libFuzzer target for the state file: any bytes read over saved defaults. A file that does
// not parse changes nothing; whatever was read, encodeState writes a file that reads back
// without a problem and, for text that is valid UTF-8 (all that JSON can carry), to the
// same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "manifest/manifest.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const tamsel::state& a, const tamsel::state& b) {
  return a.Root == b.Root && a.Game == b.Game && a.Built == b.Built && a.Picked == b.Picked;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0, n = 0; i < s.size(); i += n)
    if (tamsel::decodeUtf8(s, i, &n) == tamsel::kReplacement && n == 1) return false;
  return true;
}

bool allValid(const tamsel::state& st) {
  bool ok = validUtf8(st.Root) && validUtf8(st.Game) && validUtf8(st.Built);
  for (const auto& p : st.Picked) ok = ok && validUtf8(p);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const tamsel::state defaults{"/home/u/recomp", "/games/Demo", "", {"alpha"}};
  auto got = tamsel::readState(in, defaults);
  if (!tamsel::json::parse(in)) {
    check(got.error.has_value());
    check(same(got.value, defaults));
  }

  std::string file = tamsel::encodeState(got.value);
  auto back = tamsel::readState(file, tamsel::state{});
  check(!back.error);
  if (allValid(got.value)) {
    check(same(back.value, got.value));
    check(tamsel::encodeState(back.value) == file);
  }
  // The file is safe to embed anywhere: no raw <, > or &, and no control characters.
  for (char c : file) check(c != '<' && c != '>' && c != '&' && (static_cast<unsigned char>(c) >= 0x20 || c == '\n'));
  return 0;
}
