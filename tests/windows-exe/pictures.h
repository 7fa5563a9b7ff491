// Comparing the screenshot tour's pictures: which pixels differ between two PNG files, and
// where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::testing {

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x < x1, y0 <= y < y1
  bool contains(const Box& b) const { return b.x0 >= x0 && b.y0 >= y0 && b.x1 <= x1 && b.y1 <= y1; }
};

struct Difference {
  std::string problem;  // set when a file could not be read or the sizes differ
  int width = 0, height = 0;
  long pixels = 0;        // how many pixels differ
  std::vector<Box> rows;  // the differing pixels, gathered by bands of consecutive rows
};

Difference comparePictures(const std::string& a, const std::string& b);

// Width and height of a PNG file; {0, 0} when it cannot be read.
std::pair<int, int> pictureSize(const std::string& path);

std::string describe(const Box& b);

// The window's picture as the X server has it, saved as PNG; false when it cannot be read.
// The colour of one pixel of it, 0xRRGGBB, comes with it for the tests' probes.
struct WindowPicture {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
WindowPicture grabWindow(const std::string& display, unsigned long window, const std::string& png);

}  // namespace tamsel::testing
