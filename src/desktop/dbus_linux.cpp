// libdbus-1 loaded at run time: most starts never build, and those that do pay for the
// library once, on the build thread, instead of every start paying for it at exec.
#include "desktop/dbus_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

#include "base/library.h"
#include "base/os.h"
#include "base/text.h"

namespace tamsel::desktop::dbus {
namespace {

// Turns libdbus into a table of function pointers and builds messages and bus connections on top
// of it. Calls go through the one table that lib() loads on first use. A message is made empty,
// takes its arguments in order, and is then handed to a connection that is already open and
// registered. Failures while building are remembered in the message instead of being reported at
// each step, so a chain of additions needs no checks: sending is where an incomplete message turns
// into an error. Text is mended before libdbus sees it.
constexpr const char* kLibrary = "libdbus-1.so.3";

Result<Lib> load() {
  TAMSEL_TRY_ASSIGN(Library so, Library::open(kLibrary));
  Lib d{};
  so.find(d.errorInit, "dbus_error_init");
  so.find(d.errorFree, "dbus_error_free");
  so.find(d.errorIsSet, "dbus_error_is_set");
  so.find(d.threadsInitDefault, "dbus_threads_init_default");
  so.find(d.connectionOpenPrivate, "dbus_connection_open_private");
  so.find(d.busRegister, "dbus_bus_register");
  so.find(d.setExitOnDisconnect, "dbus_connection_set_exit_on_disconnect");
  so.find(d.connectionClose, "dbus_connection_close");
  so.find(d.connectionUnref, "dbus_connection_unref");
  so.find(d.sendWithReplyAndBlock, "dbus_connection_send_with_reply_and_block");
  so.find(d.connectionSend, "dbus_connection_send");
  so.find(d.connectionFlush, "dbus_connection_flush");
  so.find(d.messageNewMethodCall, "dbus_message_new_method_call");
  so.find(d.messageNewSignal, "dbus_message_new_signal");
  so.find(d.messageUnref, "dbus_message_unref");
  so.find(d.iterInitAppend, "dbus_message_iter_init_append");
  so.find(d.iterAppendBasic, "dbus_message_iter_append_basic");
  so.find(d.iterOpenContainer, "dbus_message_iter_open_container");
  so.find(d.iterCloseContainer, "dbus_message_iter_close_container");
  so.find(d.iterInit, "dbus_message_iter_init");
  so.find(d.iterGetArgType, "dbus_message_iter_get_arg_type");
  so.find(d.iterGetBasic, "dbus_message_iter_get_basic");
  // The results of the lookups above are not checked one by one; a failure leaves here, before any
  // pointer in the table is called.
  TAMSEL_TRY(so.keep());
  // Connections are used from the build thread and from the notification's worker.
  if (!d.threadsInitDefault()) return Error(std::string(kLibrary) + ": no thread support");
  return d;
}

// A DBusError that frees itself.
struct ErrorBox {
  explicit ErrorBox(const Lib& d) : d(d) { d.errorInit(&e); }
  ~ErrorBox() { d.errorFree(&e); }
  bool set() const { return d.errorIsSet(&e); }
  // Gives "name: message", or just the one that is present, or an empty string when neither is
  // set.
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
  // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus, but only if a
  // socket exists there; a missing or ordinary file counts as no bus.
  std::string socket = *runtime + "/bus";
  struct stat st;
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

// Appends v to it, inside a variant of v's own type when asked (a dictionary's values). The
// type libdbus is told a value has and the way the value is handed over are decided in one
// place: libdbus ends the process when they disagree.
bool appendValue(const Lib& d, DBusMessageIter* it, const Message::Value& v, bool inVariant = false) {
  auto append = [&](int type, const void* value) -> bool {
    if (!inVariant) return d.iterAppendBasic(it, type, value);
    // The variant must declare its content's type as a signature string, so the one-character type
    // code is given a terminator: a bool becomes "b".
    const char signature[] = {static_cast<char>(type), '\0'};
    DBusMessageIter variant;
    return d.iterOpenContainer(it, DBUS_TYPE_VARIANT, signature, &variant) &&
           d.iterAppendBasic(&variant, type, value) && d.iterCloseContainer(it, &variant);
  };
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // libdbus wants the address of the char pointer, not the characters themselves. The
          // mended copy must stay alive until append returns, by which time libdbus has copied the
          // text into the message.
          const std::string text = validText(x);
          const char* p = text.c_str();
          return append(DBUS_TYPE_STRING, &p);
        } else if constexpr (std::is_same_v<T, uint32_t>) {
          return append(DBUS_TYPE_UINT32, &x);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return append(DBUS_TYPE_INT32, &x);
        } else if constexpr (std::is_same_v<T, double>) {
          return append(DBUS_TYPE_DOUBLE, &x);
        } else {
          static_assert(std::is_same_v<T, bool>, "each kind of Message::Value needs its D-Bus type here");
          // libdbus reads a boolean as a 32-bit dbus_bool_t, so passing the address of a one-byte
          // bool would make it read past the value.
          const dbus_bool_t b = x ? TRUE : FALSE;
          return append(DBUS_TYPE_BOOLEAN, &b);
        }
      },
      v);
}

}  // namespace

// The static is initialised once even when threads race for it, and a failed load is kept too:
// later calls return the same error without trying again. The pointer stays valid because it
// points into that static.
Result<const Lib*> lib() {
  static const Result<Lib> loaded = load();
  if (!loaded) return loaded.error();
  return &*loaded;
}

std::string validText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // n is the number of bytes decodeUtf8 consumed, so each round starts at the next character. The
  // output can outgrow the reserve, since one bad byte becomes the three bytes of U+FFFD.
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    char32_t c = decodeUtf8(s, i, &n);
    if (c == 0) break;
    appendUtf8(out, c);
  }
  return out;
}

// ---- messages ----

void Message::reset() {
  // A non-null message exists only if the library loaded, so the table can be used here without a
  // check.
  if (m_) (*lib())->messageUnref(m_);
  m_ = nullptr;
}

Message Message::call(const char* service, const char* path, const char* interface, const char* method) {
  auto d = lib();
  // Without the library the message is empty: additions to it do nothing and complete() is false.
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
  // Once an argument fails, ok_ stays false and the short circuit skips later appends, so no
  // message with a gap in its arguments counts as complete.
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
    DBusMessageIter entry;
    // A dictionary entry takes no signature of its own, because the array's "{sv}" already fixes
    // it. The key goes in as a plain string, the value inside a variant.
    ok_ = ok_ && d.iterOpenContainer(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) && appendValue(d, &entry, key) &&
          appendValue(d, &entry, value, /*inVariant=*/true) && d.iterCloseContainer(&array, &entry);
  }
  ok_ = ok_ && d.iterCloseContainer(&it, &array);
  return *this;
}

std::optional<uint32_t> Message::firstUint32() const {
  const Lib& d = **lib();
  DBusMessageIter it;
  // The type must match exactly before the value is read, because libdbus writes whatever type is
  // there into the buffer. A signed integer gives nothing, while an unsigned 0 is a real answer.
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
  // A private connection must be closed before its last reference is dropped; libdbus does not do
  // that by itself.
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
  // A bus accepts no other traffic until the connection has registered. On failure c goes out of
  // scope and closes the half-made connection.
  if (!d->busRegister(c.c_, &e.e)) return Error(std::string(name) + " bus: " + e.text());
  return c;
}

Result<Message> Connection::call(const Message& m, int timeoutMs) const {
  TAMSEL_TRY_ASSIGN(const Lib* d, lib());
  if (!c_ || !m.complete()) return Error("the call could not be made");
  ErrorBox e(*d);
  Message reply(d->sendWithReplyAndBlock(c_, m.get(), timeoutMs, &e.e));
  // An error reply from the other side also arrives as a null reply with e filled in, so a
  // returned message is a genuine answer.
  if (!reply.get()) return Error(e.set() ? e.text() : "no answer");
  return reply;
}

Status Connection::send(const Message& m) const {
  TAMSEL_TRY_ASSIGN(const Lib* d, lib());
  if (!c_ || !m.complete()) return Error("the signal could not be made");
  if (!d->connectionSend(c_, m.get(), nullptr)) return Error("the signal could not be sent");
  // Sending only queues the message; the flush blocks until the queue has been written out, so
  // closing the connection right afterwards does not lose the signal.
  d->connectionFlush(c_);
  return {};
}

}  // namespace tamsel::desktop::dbus
