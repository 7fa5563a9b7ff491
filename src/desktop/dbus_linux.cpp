// libdbus-1 loaded at run time: most starts never build, and those that do pay for the
// library once, on the build thread, instead of every start paying for it at exec.
#include "desktop/dbus_linux.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "base/text.h"

namespace tamsel::desktop::dbus {
namespace {

constexpr const char* kLibrary = "libdbus-1.so.3";

template <class F>
bool find(void* so, F& to, const char* name) {
  to = reinterpret_cast<F>(dlsym(so, name));
  return to != nullptr;
}

struct Loaded {
  Lib lib{};
  std::string failure;  // empty when loaded
};

Loaded load() {
  Loaded l;
  void* so = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!so) {
    const char* why = dlerror();
    l.failure = why ? why : std::string(kLibrary) + " could not be loaded";
    return l;
  }
  Lib& d = l.lib;
  bool all = find(so, d.errorInit, "dbus_error_init") && find(so, d.errorFree, "dbus_error_free") &&
             find(so, d.errorIsSet, "dbus_error_is_set") && find(so, d.threadsInitDefault, "dbus_threads_init_default") &&
             find(so, d.connectionOpenPrivate, "dbus_connection_open_private") &&
             find(so, d.busRegister, "dbus_bus_register") &&
             find(so, d.setExitOnDisconnect, "dbus_connection_set_exit_on_disconnect") &&
             find(so, d.connectionClose, "dbus_connection_close") &&
             find(so, d.connectionUnref, "dbus_connection_unref") &&
             find(so, d.sendWithReplyAndBlock, "dbus_connection_send_with_reply_and_block") &&
             find(so, d.connectionSend, "dbus_connection_send") && find(so, d.connectionFlush, "dbus_connection_flush") &&
             find(so, d.messageNewMethodCall, "dbus_message_new_method_call") &&
             find(so, d.messageNewSignal, "dbus_message_new_signal") && find(so, d.messageUnref, "dbus_message_unref") &&
             find(so, d.iterInitAppend, "dbus_message_iter_init_append") &&
             find(so, d.iterAppendBasic, "dbus_message_iter_append_basic") &&
             find(so, d.iterOpenContainer, "dbus_message_iter_open_container") &&
             find(so, d.iterCloseContainer, "dbus_message_iter_close_container") &&
             find(so, d.iterInit, "dbus_message_iter_init") && find(so, d.iterGetArgType, "dbus_message_iter_get_arg_type") &&
             find(so, d.iterGetBasic, "dbus_message_iter_get_basic");
  if (!all) {
    l.failure = std::string(kLibrary) + " lacks an entry point Tamsel uses";
    return l;
  }
  // Connections are used from the build thread and from the notification's worker.
  if (!d.threadsInitDefault()) l.failure = std::string(kLibrary) + ": no thread support";
  return l;
}

// A DBusError that frees itself.
struct ErrorBox {
  explicit ErrorBox(const Lib& d) : d(d) { d.errorInit(&e); }
  ~ErrorBox() { d.errorFree(&e); }
  bool set() const { return d.errorIsSet(&e); }
  std::string text() const {
    std::string s = e.name ? e.name : "";
    if (e.message) s += std::string(s.empty() ? "" : ": ") + e.message;
    return s;
  }
  const Lib& d;
  DBusError e;
};

// Where the bus is when its variable is not set.
std::optional<std::string> usualAddress(Bus bus) {
  if (bus == Bus::system) return "unix:path=/var/run/dbus/system_bus_socket";
  // A session bus is asked for only where it runs already: libdbus's own fallback
  // (autolaunch) would start one, which is not Tamsel's to do.
  std::optional<std::string> runtime = os::env("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  std::string socket = *runtime + "/bus";
  struct stat st;
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

bool appendValue(const Lib& d, DBusMessageIter* it, const Message::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) {
    std::string text = validText(*s);
    const char* p = text.c_str();
    return d.iterAppendBasic(it, DBUS_TYPE_STRING, &p);
  }
  if (auto* u = std::get_if<uint32_t>(&v)) return d.iterAppendBasic(it, DBUS_TYPE_UINT32, u);
  if (auto* i = std::get_if<int32_t>(&v)) return d.iterAppendBasic(it, DBUS_TYPE_INT32, i);
  if (auto* x = std::get_if<double>(&v)) return d.iterAppendBasic(it, DBUS_TYPE_DOUBLE, x);
  dbus_bool_t b = std::get<bool>(v) ? TRUE : FALSE;
  return d.iterAppendBasic(it, DBUS_TYPE_BOOLEAN, &b);
}

const char* signatureOf(const Message::Value& v) {
  switch (v.index()) {
    case 0: return DBUS_TYPE_STRING_AS_STRING;
    case 1: return DBUS_TYPE_UINT32_AS_STRING;
    case 2: return DBUS_TYPE_INT32_AS_STRING;
    case 3: return DBUS_TYPE_DOUBLE_AS_STRING;
    default: return DBUS_TYPE_BOOLEAN_AS_STRING;
  }
}

}  // namespace

Result<const Lib*> lib() {
  static const Loaded loaded = load();
  if (!loaded.failure.empty()) return Error(loaded.failure);
  return &loaded.lib;
}

std::string validText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    char32_t c = decodeUtf8(s, i, &n);
    if (c == 0) break;
    appendUtf8(out, c);
  }
  return out;
}

// ---- messages ----

void Message::reset() {
  if (m_) (*lib())->messageUnref(m_);
  m_ = nullptr;
}

Message Message::call(const char* service, const char* path, const char* interface, const char* method) {
  auto d = lib();
  return Message(d ? (*d)->messageNewMethodCall(service, path, interface, method) : nullptr);
}

Message Message::signal(const char* path, const char* interface, const char* name) {
  auto d = lib();
  return Message(d ? (*d)->messageNewSignal(path, interface, name) : nullptr);
}

Message& Message::add(const Value& v) {
  if (!m_) return *this;
  const Lib& d = **lib();
  DBusMessageIter it;
  d.iterInitAppend(m_, &it);
  ok_ = ok_ && appendValue(d, &it, v);
  return *this;
}

Message& Message::addStrings(const std::vector<std::string>& list) {
  if (!m_) return *this;
  const Lib& d = **lib();
  DBusMessageIter it, array;
  d.iterInitAppend(m_, &it);
  ok_ = ok_ && d.iterOpenContainer(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
  for (const std::string& s : list) ok_ = ok_ && appendValue(d, &array, s);
  ok_ = ok_ && d.iterCloseContainer(&it, &array);
  return *this;
}

Message& Message::addDict(const Dict& dict) {
  if (!m_) return *this;
  const Lib& d = **lib();
  DBusMessageIter it, array;
  d.iterInitAppend(m_, &it);
  ok_ = ok_ && d.iterOpenContainer(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
  for (const auto& [key, value] : dict) {
    DBusMessageIter entry, variant;
    ok_ = ok_ && d.iterOpenContainer(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) && appendValue(d, &entry, key) &&
          d.iterOpenContainer(&entry, DBUS_TYPE_VARIANT, signatureOf(value), &variant) &&
          appendValue(d, &variant, value) && d.iterCloseContainer(&entry, &variant) &&
          d.iterCloseContainer(&array, &entry);
  }
  ok_ = ok_ && d.iterCloseContainer(&it, &array);
  return *this;
}

std::optional<uint32_t> Message::firstUint32() const {
  const Lib& d = **lib();
  DBusMessageIter it;
  if (!m_ || !d.iterInit(m_, &it) || d.iterGetArgType(&it) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t v = 0;
  d.iterGetBasic(&it, &v);
  return v;
}

std::optional<int> Message::firstFd() const {
  const Lib& d = **lib();
  DBusMessageIter it;
  if (!m_ || !d.iterInit(m_, &it) || d.iterGetArgType(&it) != DBUS_TYPE_UNIX_FD) return std::nullopt;
  int fd = -1;
  d.iterGetBasic(&it, &fd);  // a duplicate, made close-on-exec, that the caller owns
  if (fd < 0) return std::nullopt;
  return fd;
}

// ---- connections ----

void Connection::reset() {
  if (!c_) return;
  const Lib& d = **lib();
  d.connectionClose(c_);
  d.connectionUnref(c_);
  c_ = nullptr;
}

Result<Connection> Connection::open(Bus bus) {
  TAMSEL_TRY_ASSIGN(const Lib* d, lib());
  const char* name = bus == Bus::system ? "system" : "session";
  std::optional<std::string> address = os::env(bus == Bus::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
  if (!address) address = usualAddress(bus);
  if (!address) return Error(std::string("no ") + name + " bus");
  ErrorBox e(*d);
  Connection c;
  c.c_ = d->connectionOpenPrivate(address->c_str(), &e.e);
  if (!c.c_) return Error(std::string(name) + " bus: " + e.text());
  // A bus that goes away must not take Tamsel with it (libdbus's shared connections would exit).
  d->setExitOnDisconnect(c.c_, FALSE);
  if (!d->busRegister(c.c_, &e.e)) return Error(std::string(name) + " bus: " + e.text());
  return c;
}

Result<Message> Connection::call(const Message& m, int timeoutMs) const {
  TAMSEL_TRY_ASSIGN(const Lib* d, lib());
  if (!c_ || !m.complete()) return Error("the call could not be made");
  ErrorBox e(*d);
  Message reply(d->sendWithReplyAndBlock(c_, m.get(), timeoutMs, &e.e));
  if (!reply.get()) return Error(e.set() ? e.text() : "no answer");
  return reply;
}

Status Connection::send(const Message& m) const {
  TAMSEL_TRY_ASSIGN(const Lib* d, lib());
  if (!c_ || !m.complete()) return Error("the signal could not be made");
  if (!d->connectionSend(c_, m.get(), nullptr)) return Error("the signal could not be sent");
  d->connectionFlush(c_);
  return {};
}

}  // namespace tamsel::desktop::dbus
