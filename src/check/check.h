// The manifest checker: what a maker's launcher.json gets wrong, found as Tamsel reads and uses
// the file, so that a mistake fails the maker's build instead of reaching players.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::check {

enum class Severity { error, warning };

// One problem: its key path in the manifest ("game.files[0]", "setup.windows") and what is
// wrong, as one sentence.
struct Finding {
  Severity severity;
  std::string where;
  std::string what;
};

// Every problem of the manifest text, in the order of the manifest's keys. With a commit,
// also whether it is the 40 hexadecimal digits that a build downloads (TAMSEL_COMMIT).
std::vector<Finding> manifestProblems(std::string_view text, const std::optional<std::string>& commit = std::nullopt);

bool hasErrors(const std::vector<Finding>& findings);

// What -check prints: "<file>: error: <where>: <what>" per finding, then one summary line.
std::string report(const std::string& file, const std::vector<Finding>& findings);

}  // namespace tamsel::check
