// Runs a program to its end with a chosen environment, collecting its output and status.
#pragma once

#include <chrono>
#include <functional>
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

// Runs fn in a forked child process and waits at most limit for it to end; a child still
// running then is killed and reported as hanging (nullopt). Otherwise its wait status (the
// child exits with 0 when fn returns). For hang detection with generous slack.
std::optional<int> inChild(const std::function<void()>& fn, std::chrono::seconds limit);

}  // namespace tamsel::testing
