// The local calendar time of an instant: each C runtime spells the thread-safe form its own way.
#pragma once

#include <ctime>

namespace tamsel {

std::tm localTime(std::time_t t);

}  // namespace tamsel
