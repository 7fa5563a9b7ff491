// Path cleaning in the manner of Plan 9's cleanname, with the system's separators.
#include "base/paths.h"

#include <vector>

#include "base/os.h"

namespace tamsel::path {
namespace {

// A Windows drive prefix ("C:") stays in front of everything; other systems have none.
size_t volumeLength(std::string_view p) {
  // Where the separator is not a backslash the length is 0, so "C:x" is an ordinary name there.
  if (os::kSep == '\\' && p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')))
    return 2;
  return 0;
}

}  // namespace

bool isAbs(std::string_view p) {
  size_t v = volumeLength(p);
  // Without a drive only a doubled separator counts as absolute: "\x" still depends on the current
  // drive. With one, a separator must follow it, so "C:\x" is absolute and "C:x" is not.
  if (os::kSep == '\\' && v == 0) return p.size() >= 2 && os::isSep(p[0]) && os::isSep(p[1]);
  return p.size() > v && os::isSep(p[v]);
}

std::string clean(std::string_view p) {
  size_t v = volumeLength(p);
  std::string out(p.substr(0, v));
  p.remove_prefix(v);
  bool rooted = !p.empty() && os::isSep(p[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && os::isSep(p[i])) ++i;
    size_t start = i;
    while (i < p.size() && !os::isSep(p[i])) ++i;
    std::string_view e = p.substr(start, i - start);
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // A ".." cancels a real name before it; with none left it is kept in a relative path and
      // dropped under a root: "a/../../b" gives "../b", but "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(e);
      continue;
    }
    parts.push_back(e);
  }
  if (rooted) out += os::kSep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += os::kSep;
    out += parts[k];
  }
  if (out.empty()) return ".";
  if (out.size() == v) out += ".";  // "C:" alone means the current folder of that drive
  return out;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool any = false;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (any) out += os::kSep;
    out += part;
    any = true;
  }
  // Nothing joined must stay "", since clean would turn it into ".".
  return any ? clean(out) : std::string();
}

std::string base(std::string_view p) {
  if (p.empty()) return ".";
  p.remove_prefix(volumeLength(p));
  while (!p.empty() && os::isSep(p.back())) p.remove_suffix(1);
  if (p.empty()) return std::string(1, os::kSep);
  size_t i = p.size();
  while (i > 0 && !os::isSep(p[i - 1])) --i;
  return std::string(p.substr(i));
}

std::string dir(std::string_view p) {
  size_t v = volumeLength(p);
  size_t i = p.size();
  while (i > v && !os::isSep(p[i - 1])) --i;
  std::string d = clean(p.substr(v, i - v));
  return std::string(p.substr(0, v)) + d;
}

std::string ext(std::string_view p) {
  // Stopping at a separator keeps a folder's dot out: "a.b/c" has no extension, while ".profile"
  // is all extension.
  for (size_t i = p.size(); i > 0 && !os::isSep(p[i - 1]); --i)
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  return {};
}

}  // namespace tamsel::path
