// The part of libwayland-client that Tamsel calls itself, loaded at run time as SDL loads it
// (the portable build links no Wayland library): asking the compositor what it offers before
// SDL starts, putting frames into SDL's Wayland window through shared memory, and waiting for
// input on SDL's connection.
#pragma once

#include <wayland-client.h>

#include "base/result.h"

namespace tamsel::ui {

struct WaylandClient {
  decltype(&wl_display_connect) connect = nullptr;
  decltype(&wl_display_disconnect) disconnect = nullptr;
  decltype(&wl_display_roundtrip) roundtrip = nullptr;
  decltype(&wl_display_roundtrip_queue) roundtripQueue = nullptr;
  decltype(&wl_display_dispatch_queue_pending) dispatchQueuePending = nullptr;
  decltype(&wl_display_dispatch_pending) dispatchPending = nullptr;
  decltype(&wl_display_flush) flush = nullptr;
  decltype(&wl_display_get_fd) fd = nullptr;
  decltype(&wl_display_prepare_read) prepareRead = nullptr;
  decltype(&wl_display_read_events) readEvents = nullptr;
  decltype(&wl_display_cancel_read) cancelRead = nullptr;
  decltype(&wl_display_create_queue) createQueue = nullptr;
  decltype(&wl_event_queue_destroy) destroyQueue = nullptr;
  decltype(&wl_proxy_create_wrapper) createWrapper = nullptr;
  decltype(&wl_proxy_wrapper_destroy) destroyWrapper = nullptr;
  decltype(&wl_proxy_set_queue) setQueue = nullptr;
  decltype(&wl_proxy_marshal) marshal = nullptr;
  decltype(&wl_proxy_marshal_constructor) marshalConstructor = nullptr;
  decltype(&wl_proxy_marshal_constructor_versioned) marshalConstructorVersioned = nullptr;
  decltype(&wl_proxy_add_listener) proxyAddListener = nullptr;
  decltype(&wl_proxy_get_version) version = nullptr;
  decltype(&wl_proxy_destroy) destroy = nullptr;
  // Why a connection was lost: errno's number, and for a protocol error its code, interface
  // and object.
  decltype(&wl_display_get_error) getError = nullptr;
  decltype(&wl_display_get_protocol_error) getProtocolError = nullptr;
  const wl_interface* registryInterface = nullptr;
  const wl_interface* shmInterface = nullptr;
  const wl_interface* shmPoolInterface = nullptr;
  const wl_interface* bufferInterface = nullptr;
  const wl_interface* callbackInterface = nullptr;

  // The library, loaded once for the process and kept; when it cannot be loaded whole, an
  // error that says why (no library, or which entry point it lacks).
  static Result<const WaylandClient*> load();
  // The same, for callers that only go without it: null when it cannot be loaded.
  static const WaylandClient* get();

  // What the protocol's inline functions do, through the loaded library.
  wl_registry* registryOf(wl_display* display) const;
  // Listener: one of the protocol's structs of event handlers. False when it was refused.
  template <class Proxy, class Listener>
  bool listen(Proxy* proxy, const Listener& listener, void* data) const {
    return proxyAddListener(reinterpret_cast<wl_proxy*>(proxy),
                            reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data) == 0;
  }
};

}  // namespace tamsel::ui
