// libdbus-1, loaded the first time a build asks the desktop for something rather than at
// exec, into one table of entry points; and the little the desktop calls need on top of it:
// a private connection to a bus, a message with its arguments, a call and its answer.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tamsel::desktop::dbus {

// The entry points Tamsel uses, each libdbus's own.
struct Lib {
  void (*errorInit)(DBusError*);
  void (*errorFree)(DBusError*);
  dbus_bool_t (*errorIsSet)(const DBusError*);
  dbus_bool_t (*threadsInitDefault)();
  DBusConnection* (*connectionOpenPrivate)(const char*, DBusError*);
  dbus_bool_t (*busRegister)(DBusConnection*, DBusError*);
  void (*setExitOnDisconnect)(DBusConnection*, dbus_bool_t);
  void (*connectionClose)(DBusConnection*);
  void (*connectionUnref)(DBusConnection*);
  DBusMessage* (*sendWithReplyAndBlock)(DBusConnection*, DBusMessage*, int, DBusError*);
  dbus_bool_t (*connectionSend)(DBusConnection*, DBusMessage*, dbus_uint32_t*);
  void (*connectionFlush)(DBusConnection*);
  DBusMessage* (*messageNewMethodCall)(const char*, const char*, const char*, const char*);
  DBusMessage* (*messageNewSignal)(const char*, const char*, const char*);
  void (*messageUnref)(DBusMessage*);
  void (*iterInitAppend)(DBusMessage*, DBusMessageIter*);
  dbus_bool_t (*iterAppendBasic)(DBusMessageIter*, int, const void*);
  dbus_bool_t (*iterOpenContainer)(DBusMessageIter*, int, const char*, DBusMessageIter*);
  dbus_bool_t (*iterCloseContainer)(DBusMessageIter*, DBusMessageIter*);
  dbus_bool_t (*iterInit)(DBusMessage*, DBusMessageIter*);
  int (*iterGetArgType)(DBusMessageIter*);
  void (*iterGetBasic)(DBusMessageIter*, void*);
};

// The library, loaded once by whichever thread asks first and never unloaded; when
// libdbus-1.so.3 is missing or lacks an entry point, an error that says which.
Result<const Lib*> lib();

enum class Bus { system, session };

// A message being made or read. Owns its reference.
class Message {
 public:
  using Value = std::variant<std::string, uint32_t, int32_t, double, bool>;
  using Dict = std::vector<std::pair<std::string, Value>>;

  Message() = default;
  explicit Message(DBusMessage* m) : m_(m) {}
  ~Message() { reset(); }
  Message(Message&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
  Message& operator=(Message&& o) noexcept {
    if (this != &o) reset(), m_ = std::exchange(o.m_, nullptr);
    return *this;
  }

  static Message call(const char* service, const char* path, const char* interface, const char* method);
  static Message signal(const char* path, const char* interface, const char* name);
  DBusMessage* get() const { return m_; }

  // Arguments, in order. Text that is not UTF-8 is mended (libdbus would end the process).
  Message& add(const Value& v);
  Message& addStrings(const std::vector<std::string>& list);  // "as"
  Message& addDict(const Dict& d);                              // "a{sv}"
  bool complete() const { return m_ && ok_; }                   // made, and every argument fit

  // The first argument of an answer, when it has that type. A descriptor read from it is
  // the caller's to close.
  std::optional<uint32_t> firstUint32() const;
  std::optional<int> firstFd() const;

 private:
  void reset();
  DBusMessage* m_ = nullptr;
  bool ok_ = true;
};

// A private connection to one of the buses: Tamsel's own, closed when it goes, so what the
// desktop ties to it (a screen-saver inhibit) ends with it at the latest.
class Connection {
 public:
  Connection() = default;
  ~Connection() { reset(); }
  Connection(Connection&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) reset(), c_ = std::exchange(o.c_, nullptr);
    return *this;
  }

  // The bus named by DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS, else its usual
  // place (the system's socket; $XDG_RUNTIME_DIR/bus). No bus is ever started for it.
  static Result<Connection> open(Bus bus);

  // A method call and its answer, waited for at most timeoutMs; a D-Bus error comes back as
  // "<name>: <message>".
  Result<Message> call(const Message& m, int timeoutMs) const;
  // A signal, handed to the bus before this returns.
  Status send(const Message& m) const;

 private:
  void reset();
  DBusConnection* c_ = nullptr;
};

// Text that libdbus accepts: what is not UTF-8 becomes U+FFFD, and a NUL ends it.
std::string validText(const std::string& s);

}  // namespace tamsel::desktop::dbus
