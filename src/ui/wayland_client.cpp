// libwayland-client loaded at run time (wayland_client.h).
#include "ui/wayland_client.h"

#include <dlfcn.h>

namespace tamsel::ui {
namespace {

// Kept for the life of the process, as SDL keeps its own handle to the same library.
struct Loaded {
  void* lib = nullptr;
  WaylandClient wl;
  bool ok = false;

  template <class F>
  void find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    ok = ok && f;
  }
  void data(const wl_interface*& i, const char* name) {
    i = static_cast<const wl_interface*>(dlsym(lib, name));
    ok = ok && i;
  }

  Loaded() {
    lib = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    ok = lib != nullptr;
    if (!ok) return;
    find(wl.connect, "wl_display_connect");
    find(wl.disconnect, "wl_display_disconnect");
    find(wl.roundtrip, "wl_display_roundtrip");
    find(wl.roundtripQueue, "wl_display_roundtrip_queue");
    find(wl.dispatchQueuePending, "wl_display_dispatch_queue_pending");
    find(wl.dispatchPending, "wl_display_dispatch_pending");
    find(wl.getError, "wl_display_get_error");
    find(wl.getProtocolError, "wl_display_get_protocol_error");
    find(wl.flush, "wl_display_flush");
    find(wl.fd, "wl_display_get_fd");
    find(wl.prepareRead, "wl_display_prepare_read");
    find(wl.readEvents, "wl_display_read_events");
    find(wl.cancelRead, "wl_display_cancel_read");
    find(wl.createQueue, "wl_display_create_queue");
    find(wl.destroyQueue, "wl_event_queue_destroy");
    find(wl.createWrapper, "wl_proxy_create_wrapper");
    find(wl.destroyWrapper, "wl_proxy_wrapper_destroy");
    find(wl.setQueue, "wl_proxy_set_queue");
    find(wl.marshal, "wl_proxy_marshal");
    find(wl.marshalConstructor, "wl_proxy_marshal_constructor");
    find(wl.marshalConstructorVersioned, "wl_proxy_marshal_constructor_versioned");
    find(wl.proxyAddListener, "wl_proxy_add_listener");
    find(wl.version, "wl_proxy_get_version");
    find(wl.destroy, "wl_proxy_destroy");
    data(wl.registryInterface, "wl_registry_interface");
    data(wl.shmInterface, "wl_shm_interface");
    data(wl.shmPoolInterface, "wl_shm_pool_interface");
    data(wl.bufferInterface, "wl_buffer_interface");
    data(wl.callbackInterface, "wl_callback_interface");
  }
  ~Loaded() {
    if (lib) dlclose(lib);
  }
};

}  // namespace

const WaylandClient* WaylandClient::get() {
  static Loaded loaded;
  return loaded.ok ? &loaded.wl : nullptr;
}

Result<const WaylandClient*> WaylandClient::load() {
  if (const WaylandClient* wl = get()) return wl;
  return Error("libwayland-client.so.0 could not be loaded whole");
}

wl_registry* WaylandClient::registryOf(wl_display* display) const {
  return reinterpret_cast<wl_registry*>(
      marshalConstructor(reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_GET_REGISTRY, registryInterface, nullptr));
}

}  // namespace tamsel::ui
