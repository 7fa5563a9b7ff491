// Local time with POSIX's reentrant localtime_r.
#include "log/local_time.h"

namespace tamsel {

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace tamsel
