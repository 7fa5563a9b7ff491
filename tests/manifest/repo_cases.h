// Repositories a manifest may name, and what the service would accept of them: shared by the
// Linux tests and the Windows cross-check, where a backslash separates folders.
#pragma once

#include <string>
#include <vector>

namespace tamsel::testing {

struct RepoCase {
  std::string repo;
  bool accepted;
};

inline std::vector<RepoCase> repoCases() {
  return {
      {"Mossgrove/skyline", true},
      {"o/r", true},
      {"Owner-1/re.po_x-2", true},
      {"o/.dotfiles", true},
      {"o/..x", true},
      {std::string(39, 'o') + "/" + std::string(100, 'r'), true},
      {std::string(40, 'o') + "/r", false},   // owners are at most 39 long
      {"o/" + std::string(101, 'r'), false},  // names at most 100
      {"o/..\\..\\x", false},                 // leaves the state folder on Windows
      {"o/..", false},
      {"o/.", false},
      {"../x", false},
      {"o/../x", false},
      {"o/r/x", false},
      {"o/r/", false},
      {"/r", false},
      {"o/", false},
      {"solo", false},
      {"-o/r", false},
      {"o_o/r", false},
      {"o/r x", false},
      {"o/C:x", false},
      {"C:/x", false},
      {"o/r\n", false},
      {"\xc3\xb6/r", false},  // ö
  };
}

}  // namespace tamsel::testing
