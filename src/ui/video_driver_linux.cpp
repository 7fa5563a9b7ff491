// The choice between Wayland and X11 on Linux desktops (video_driver_linux.h), and the two things
// it asks of the system: the compositor's globals and libdecor's plugins. Both libraries are
// only loaded at run time, as SDL loads them: the portable build links neither.
#include "ui/video_driver_linux.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "log/log.h"
#include "ui/wayland_client.h"

namespace tamsel::ui {
namespace {

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* c = static_cast<Compositor*>(data);
  std::string_view name = interface;
  if (name == "wl_seat") c->seat = true;
  if (name == "zxdg_decoration_manager_v1") c->serverDecorations = true;
}
void globalRemoved(void*, wl_registry*, uint32_t) {}

}  // namespace

DriverChoice chooseDriver(const Session& session, const std::function<Compositor()>& compositor,
                          const std::function<bool()>& libdecorPlugin) {
  const std::string noSeat = "the Wayland compositor offers no seat (no keyboard, no mouse)";
  // SDL reads SDL_VIDEODRIVER itself, and without a Wayland display takes X11, as always; only
  // a compositor without a seat is kept from it.
  if (!session.userDriver.empty()) {
    if (session.userDriver != "wayland") return {};
    const Compositor c = compositor();
    return {"", "", c.answered && !c.seat ? noSeat : ""};
  }
  if (!session.wayland) return {};
  const Compositor c = compositor();
  if (!c.answered) return {};  // SDL tries what there is and says what failed
  if (!c.seat) {
    if (session.x11)
      return {"x11", "window: " + noSeat + "; opened through XWayland", ""};
    return {"", "", noSeat + " and there is no X11 display"};
  }
  if (c.serverDecorations || libdecorPlugin()) return {"wayland", "", ""};
  if (session.x11)
    return {"x11",
            "window: on Wayland the window would have no title bar (no libdecor plugin found, and the compositor draws "
            "none); opened through XWayland instead",
            ""};
  return {"wayland",
          "window: no title bar (no libdecor plugin found, the compositor draws none, and there is no XWayland): move "
          "and close the window with the desktop's own keys",
          ""};
}

bool chooseVideoDriver() {
  DriverChoice choice = chooseDriver(currentSession(), askCompositor, libdecorPluginFound);
  if (!choice.error.empty()) {
    SDL_SetError("%s", choice.error.c_str());
    return false;
  }
  // A hint, not the variable: the user's SDL_VIDEODRIVER, read by SDL, still comes first.
  if (!choice.driver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, choice.driver.c_str());
  if (!choice.notice.empty()) note("{}", choice.notice);
  return true;
}

Session currentSession() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return {driver ? driver : "", set("WAYLAND_DISPLAY"), set("DISPLAY")};
}

Compositor askCompositor() {
  Compositor c;
  auto loaded = WaylandClient::load();
  if (!loaded) {
    note("window: the Wayland compositor could not be asked what it offers: {}", loaded.error().message());
    return c;
  }
  const WaylandClient* wl = *loaded;
  wl_display* display = wl->connect(nullptr);
  if (!display) return c;
  static const wl_registry_listener listener{global, globalRemoved};
  wl_registry* registry = wl->registryOf(display);
  if (registry && wl->listen(registry, listener, &c) && wl->roundtrip(display) >= 0) c.answered = true;
  if (registry) wl->destroy(reinterpret_cast<wl_proxy*>(registry));
  wl->disconnect(display);
  return c;
}

bool libdecorPluginFound() {
  namespace fs = std::filesystem;
  fs::path dir;
  if (set("LIBDECOR_PLUGIN_DIR")) {
    dir = std::getenv("LIBDECOR_PLUGIN_DIR");
  } else {
    // libdecor looks in <its library folder>/libdecor/plugins-1 (plugin interface 1, the
    // only one there has been), wherever the system put it.
    void* lib = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    Dl_info info{};
    void* sym = dlsym(lib, "libdecor_new");
    if (sym && dladdr(sym, &info) && info.dli_fname) dir = fs::path(info.dli_fname).parent_path() / "libdecor" / "plugins-1";
    dlclose(lib);
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && e.is_regular_file(ec)) return true;
  }
  return false;
}

}  // namespace tamsel::ui
