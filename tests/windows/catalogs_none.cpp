// The cross-check carries no catalogs: its texts are the English ones (tamsel.exe under Wine
// is where the languages are tested whole).
#include "lang/embedded.h"

namespace tamsel::lang {

const std::vector<std::pair<std::string_view, std::string_view>>& embeddedCatalogs() {
  static const std::vector<std::pair<std::string_view, std::string_view>> none;
  return none;
}

}  // namespace tamsel::lang
