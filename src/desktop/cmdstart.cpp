// How a launcher's file name reaches cmd's `start` without cmd reading anything in it as an
// operator or a variable. Pure text work, so every system builds and tests it.
#include "desktop/desktop.h"

namespace tamsel::desktop {

std::optional<std::string> cmdQuoted(std::string_view fileName) {
  if (fileName.empty()) return std::nullopt;
  for (char c : fileName) {
    auto u = static_cast<unsigned char>(c);
    // A quote would end the quoted stretch early and expose the rest to cmd; a line break
    // ends cmd's command line; other control characters cannot be part of a Windows name.
    if (c == '"' || u < 0x20) return std::nullopt;
  }
  // Inside double quotes cmd takes & | < > ^ ( ) , ; = and spaces literally. % is safe only
  // because the name arrives through one variable expansion, which cmd never repeats.
  return "\"" + std::string(fileName) + "\"";
}

std::vector<std::string> startArgs() {
  // The empty argument is start's window title, so a quoted name is never taken for one.
  // The last argument holds no space or quote, so it reaches cmd's line exactly as written.
  return {"/c", "start", "", std::string("%") + kLauncherVar + "%"};
}

}  // namespace tamsel::desktop
