// The portable build links no libX11: SDL loads it at run time, and only when it opens an X11
// window. The few Xlib calls Tamsel makes on such a window resolve from the library SDL loaded.
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {

// Looked up on every call until found: a call can only come after SDL opened an X11 window,
// and an early miss must not stick.
template <class F>
F xlib(const char* name) {
  static void* lib = nullptr;
  if (!lib) lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

}  // namespace

#define TAMSEL_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

TAMSEL_HIDDEN Atom XInternAtom(Display* d, _Xconst char* name, Bool onlyIfExists) {
  auto f = xlib<decltype(&XInternAtom)>("XInternAtom");
  return f ? f(d, name, onlyIfExists) : None;
}

TAMSEL_HIDDEN int XChangeProperty(Display* d, Window w, Atom property, Atom type, int format, int mode,
                                  _Xconst unsigned char* data, int n) {
  auto f = xlib<decltype(&XChangeProperty)>("XChangeProperty");
  return f ? f(d, w, property, type, format, mode, data, n) : 0;
}

TAMSEL_HIDDEN int XFlush(Display* d) {
  auto f = xlib<decltype(&XFlush)>("XFlush");
  return f ? f(d) : 0;
}

TAMSEL_HIDDEN int XEventsQueued(Display* d, int mode) {
  auto f = xlib<decltype(&XEventsQueued)>("XEventsQueued");
  return f ? f(d, mode) : 0;
}

TAMSEL_HIDDEN unsigned long XNextRequest(Display* d) {
  auto f = xlib<decltype(&XNextRequest)>("XNextRequest");
  static unsigned long unknown = 0;
  return f ? f(d) : ++unknown;  // unknown: never the same twice, so the caller always flushes
}

TAMSEL_HIDDEN unsigned long XLastKnownRequestProcessed(Display* d) {
  auto f = xlib<decltype(&XLastKnownRequestProcessed)>("XLastKnownRequestProcessed");
  return f ? f(d) : 0;  // unknown: the caller flushes
}

TAMSEL_HIDDEN char* XResourceManagerString(Display* d) {
  auto f = xlib<decltype(&XResourceManagerString)>("XResourceManagerString");
  return f ? f(d) : nullptr;
}

// Without them (a libX11 older than 1.7 has no exit handlers) Xlib's own ends the process when
// the X server goes away, as it always did.
TAMSEL_HIDDEN XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler) {
  auto f = xlib<decltype(&XSetIOErrorHandler)>("XSetIOErrorHandler");
  return f ? f(handler) : nullptr;
}

TAMSEL_HIDDEN void XSetIOErrorExitHandler(Display* d, XIOErrorExitHandler handler, void* data) {
  auto f = xlib<decltype(&XSetIOErrorExitHandler)>("XSetIOErrorExitHandler");
  if (f) f(d, handler, data);
}

}  // extern "C"
