// One picture of Tamsel's window, read in logical units: the probes of whole-program tests
// ask for colours at the positions the screens draw at, whatever the scale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tamsel::testing {

struct Shot {
  int w = 0, h = 0;
  double k = 1;
  std::vector<uint32_t> px;  // 0xrrggbb

  bool empty() const { return px.empty(); }
  // The pixel under a logical position; 0xffffffff outside the picture.
  uint32_t at(double x, double y) const;
  bool is(double x, double y, uint32_t c) const { return at(x, y) == c; }
  bool isAny(double x, double y, std::initializer_list<uint32_t> cs) const;
  // Whether each of red, green and blue differ by at most tol.
  static bool near(uint32_t a, uint32_t b, int tol);
  // Whether some pixel of the rectangle is close to c (text is antialiased).
  bool anyNear(double x0, double y0, double x1, double y1, uint32_t c, int tol = 40) const;
  // Writes the picture as a PNG file, for a failed test's artefacts.
  void save(const std::string& file) const;
};

}  // namespace tamsel::testing
