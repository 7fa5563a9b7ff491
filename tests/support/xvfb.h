// A private X server for whole-program tests, and pictures of a window on it.
#pragma once

#include <memory>
#include <string>

#include "support/child.h"
#include "support/shot.h"

// Xlib's own types, without its macros (None, Bool, Status...) in every test.
typedef struct _XDisplay Display;

namespace tamsel::testing {

using XWindow = unsigned long;

// An Xvfb on a display number it picks itself, so tests never collide; x() is a connection
// to it (null when the server did not start). screen: width x height x depth.
class Xvfb {
 public:
  Xvfb(const std::string& program, const std::string& log, const std::string& screen = "2048x1280x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& name() const { return name_; }
  Display* x() const { return x_; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
  Display* x_ = nullptr;
};

// The window's pixels, read as 900 logical units wide; empty while it is not viewable.
Shot grab(Display* d, XWindow w);

}  // namespace tamsel::testing
