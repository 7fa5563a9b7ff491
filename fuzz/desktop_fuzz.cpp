// libFuzzer target for what carries a launch file's name to the system: the XDG desktop entry
// and cmd's quoted argument. Launch files are made by a project's setup, so their names are
// outside text. The desktop entry, read back as a desktop-entry reader does (one key per
// line, the string escapes, then Exec's quoting), must start exactly that file in exactly its
// folder and add no line of its own; cmd's argument is the name in double quotes or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "base/paths.h"
#include "base/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A string value: spaces after "=" are dropped, then \s \n \t \r \\ are turned back.
std::optional<std::string> unescapeValue(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) return std::nullopt;
    switch (v[i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;  // not a string escape: a reader would reject it
    }
  }
  return out;
}

// Exec's arguments: quoted ones with \" \` \$ \\ escapes, %% as a literal %; any other
// field code or an unquoted reserved character counts as a failure here, since the entry
// should never need them.
std::optional<std::vector<std::string>> execArgs(std::string_view v) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == ' ') {
      ++i;
      continue;
    }
    if (v[i] != '"') return std::nullopt;
    std::string arg;
    for (++i;; ++i) {
      if (i == v.size()) return std::nullopt;
      char c = v[i];
      if (c == '"') break;
      if (c == '\\') {
        if (++i == v.size()) return std::nullopt;
        c = v[i];
        if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
      } else if (c == '`' || c == '$') {
        return std::nullopt;
      } else if (c == '%') {
        if (++i == v.size() || v[i] != '%') return std::nullopt;
      }
      arg += c;
    }
    ++i;
    if (i < v.size() && v[i] != ' ') return std::nullopt;
    args.push_back(arg);
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('\0') != std::string::npos) return 0;  // no file name holds one

  // cmd: the name in double quotes, or nothing for a name that cannot be carried.
  auto q = tamsel::desktop::cmdQuoted(name);
  bool carriable = !name.empty();
  for (unsigned char c : name) carriable = carriable && c >= 0x20 && c != '"';
  check(q.has_value() == carriable);
  if (q) check(*q == "\"" + name + "\"");

  std::string launcher = "/home/u/recomp/proj/" + name;
  std::string entry = tamsel::desktop::desktopEntry(launcher);
  std::vector<std::string> lines = tamsel::split(entry, '\n');
  check(lines.size() == 7 && lines.back().empty());
  check(lines[0] == "[Desktop Entry]" && lines[1] == "Type=Application" && lines[5] == "Terminal=false");
  check(lines[2].rfind("Name=", 0) == 0 && lines[3].rfind("Exec=", 0) == 0 && lines[4].rfind("Path=", 0) == 0);
  check(unescapeValue(lines[2].substr(5)).has_value());
  auto exec = unescapeValue(lines[3].substr(5));
  check(exec.has_value());
  auto args = execArgs(*exec);
  check(args.has_value() && args->size() == 1 && (*args)[0] == launcher);
  auto folder = unescapeValue(lines[4].substr(5));
  check(folder.has_value() && *folder == tamsel::path::dir(launcher));
  return 0;
}
