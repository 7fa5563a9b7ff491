// The embedded fonts, generated into the build from Debian's font packages.
#include "app/fonts.h"

namespace tamsel::embedded {
extern const std::string_view font_regular;
extern const std::string_view font_bold;
extern const std::string_view font_mono;
}  // namespace tamsel::embedded

namespace tamsel::fonts {

std::string_view regular() { return embedded::font_regular; }
std::string_view bold() { return embedded::font_bold; }
std::string_view mono() { return embedded::font_mono; }

}  // namespace tamsel::fonts
