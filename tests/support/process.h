// Runs a program to its end with a chosen environment, collecting its output and status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// env entries override the inherited environment; nullopt removes a variable.
Finished runProgram(const std::vector<std::string>& argv,
                    const std::map<std::string, std::optional<std::string>>& env = {},
                    int timeoutSeconds = 60);

}  // namespace tamsel::testing
