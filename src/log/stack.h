// The calling thread's call stack as text, for the launcher log's panic records.
#pragma once

#include <string>

namespace tamsel {

std::string stackDump();

}  // namespace tamsel
