// libwayland-client loaded at run time (wayland_client.h).
#include "ui/wayland_client.h"

#include "base/library.h"

namespace tamsel::ui {
namespace {

// Fills a table of libwayland-client's entry points once per process and hands out pointers to
// that one table. The first call to load runs openClient, which opens the library and looks up
// each symbol by name; later calls, get's among them, reuse the stored result. registryOf then
// sends its request through the table's own pointers, so it needs a table that load has filled.
Result<WaylandClient> openClient() {
  TAMSEL_TRY_ASSIGN(Library so, Library::open("libwayland-client.so.0"));
  WaylandClient wl;
  so.find(wl.connect, "wl_display_connect");
  so.find(wl.disconnect, "wl_display_disconnect");
  so.find(wl.roundtrip, "wl_display_roundtrip");
  so.find(wl.roundtripQueue, "wl_display_roundtrip_queue");
  so.find(wl.dispatchQueuePending, "wl_display_dispatch_queue_pending");
  so.find(wl.dispatchPending, "wl_display_dispatch_pending");
  so.find(wl.flush, "wl_display_flush");
  so.find(wl.fd, "wl_display_get_fd");
  so.find(wl.prepareRead, "wl_display_prepare_read");
  so.find(wl.readEvents, "wl_display_read_events");
  so.find(wl.cancelRead, "wl_display_cancel_read");
  so.find(wl.createQueue, "wl_display_create_queue");
  so.find(wl.destroyQueue, "wl_event_queue_destroy");
  so.find(wl.createWrapper, "wl_proxy_create_wrapper");
  so.find(wl.destroyWrapper, "wl_proxy_wrapper_destroy");
  so.find(wl.setQueue, "wl_proxy_set_queue");
  so.find(wl.marshal, "wl_proxy_marshal");
  so.find(wl.marshalConstructor, "wl_proxy_marshal_constructor");
  so.find(wl.marshalConstructorVersioned, "wl_proxy_marshal_constructor_versioned");
  so.find(wl.proxyAddListener, "wl_proxy_add_listener");
  so.find(wl.version, "wl_proxy_get_version");
  so.find(wl.destroy, "wl_proxy_destroy");
  so.find(wl.getError, "wl_display_get_error");
  so.find(wl.getProtocolError, "wl_display_get_protocol_error");
  // From here on the symbols are data, not functions: the library's own interface descriptions,
  // which requests that create an object pass along.
  so.find(wl.registryInterface, "wl_registry_interface");
  so.find(wl.shmInterface, "wl_shm_interface");
  so.find(wl.shmPoolInterface, "wl_shm_pool_interface");
  so.find(wl.bufferInterface, "wl_buffer_interface");
  so.find(wl.callbackInterface, "wl_callback_interface");
  // No lookup above is checked on its own, so this is the last step that can fail. It comes before
  // the return because wl holds bare pointers into the library and outlives so.
  TAMSEL_TRY(so.keep());
  return wl;
}

}  // namespace

Result<const WaylandClient*> WaylandClient::load() {
  // A failure is stored as well: later calls return the same error without trying the library
  // again.
  static const Result<WaylandClient> loaded = openClient();
  if (!loaded) return loaded.error();
  return &*loaded;
}

const WaylandClient* WaylandClient::get() {
  auto wl = load();
  return wl ? *wl : nullptr;
}

wl_registry* WaylandClient::registryOf(wl_display* display) const {
  // The null holds the place of the new object's id, which the library fills in. The registry
  // inherits the queue of the display passed in, so a wrapper set to another queue gets the
  // globals there.
  return reinterpret_cast<wl_registry*>(
      marshalConstructor(reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_GET_REGISTRY, registryInterface, nullptr));
}

}  // namespace tamsel::ui
