/*
 * Supplies languagesFromEnvironment with std::getenv as its lookup of environment variables.
 */
#include <cstdlib>

#include "lang/lang.h"

namespace tamsel::lang {

std::vector<std::string> systemLanguages() {
  return languagesFromEnvironment([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace tamsel::lang
