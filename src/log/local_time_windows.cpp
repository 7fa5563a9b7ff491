// Local time with the Microsoft C runtime's localtime_s (its arguments in the other order).
#include "log/local_time.h"

namespace tamsel {

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace tamsel
