// Stand-ins for the desktop's services on a private bus, for the tests: logind's Inhibit, the
// screen saver's Inhibit and UnInhibit, the notification service, and a listener for the
// dock's LauncherEntry signal. Every call it answers and every signal it hears becomes one
// line of its record, fields separated by tabs:
//
//   inhibit  <what> <who> <why> <mode>     a logind inhibitor handed out (a pipe's write end)
//   released <n>                           the n-th inhibitor's descriptor closed everywhere
//   ssinhibit <app> <reason> <cookie>      ssuninhibit <cookie>
//   notify   <app> <summary> <body> <desktop-entry hint>
//   dock     <app uri> <property>=<value>...   (progress with three decimals, booleans as 0/1)
//
// Usage: bus_standin <bus address> <record file> <role>...  with roles logind, screensaver,
// notifications and dock. "ready" is the first line once every name is owned. It ends when
// the bus goes away.
#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE* record = nullptr;

void line(const std::vector<std::string>& fields) {
  std::string l;
  for (size_t i = 0; i < fields.size(); ++i) l += (i ? "\t" : "") + fields[i];
  std::fprintf(record, "%s\n", l.c_str());
  std::fflush(record);
}

// The basic arguments of a message as text, containers skipped.
std::vector<std::string> texts(DBusMessage* m) {
  std::vector<std::string> out;
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it)) return out;
  do {
    int t = dbus_message_iter_get_arg_type(&it);
    if (t == DBUS_TYPE_STRING) {
      const char* s;
      dbus_message_iter_get_basic(&it, &s);
      out.push_back(s);
    } else if (t == DBUS_TYPE_UINT32) {
      dbus_uint32_t u;
      dbus_message_iter_get_basic(&it, &u);
      out.push_back(std::to_string(u));
    } else {
      out.push_back("");
    }
  } while (dbus_message_iter_next(&it));
  return out;
}

// The a{sv} argument at position index, as "key=value" fields.
std::vector<std::string> dict(DBusMessage* m, int index) {
  std::vector<std::string> out;
  DBusMessageIter it, array;
  if (!dbus_message_iter_init(m, &it)) return out;
  for (int i = 0; i < index; ++i) dbus_message_iter_next(&it);
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return out;
  dbus_message_iter_recurse(&it, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry, variant;
    dbus_message_iter_recurse(&array, &entry);
    const char* key;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &variant);
    std::string value;
    switch (dbus_message_iter_get_arg_type(&variant)) {
      case DBUS_TYPE_DOUBLE: {
        double d;
        dbus_message_iter_get_basic(&variant, &d);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", d);
        value = buf;
        break;
      }
      case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t b;
        dbus_message_iter_get_basic(&variant, &b);
        value = b ? "1" : "0";
        break;
      }
      case DBUS_TYPE_STRING: {
        const char* s;
        dbus_message_iter_get_basic(&variant, &s);
        value = s;
        break;
      }
      default: value = "?";
    }
    out.push_back(std::string(key) + "=" + value);
    dbus_message_iter_next(&array);
  }
  return out;
}

void reply(DBusConnection* c, DBusMessage* call, int type, const void* value) {
  DBusMessage* r = dbus_message_new_method_return(call);
  dbus_message_append_args(r, type, value, DBUS_TYPE_INVALID);
  dbus_connection_send(c, r, nullptr);
  dbus_connection_flush(c);
  dbus_message_unref(r);
}

struct Inhibitor {
  int readEnd;
  int n;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <bus address> <record file> <role>...\n", argv[0]);
    return 2;
  }
  record = std::fopen(argv[2], "a");
  if (!record) return 1;
  DBusError e;
  dbus_error_init(&e);
  DBusConnection* c = dbus_connection_open_private(argv[1], &e);
  if (!c || !dbus_bus_register(c, &e)) {
    std::fprintf(stderr, "bus_standin: %s\n", e.message);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    std::string role = argv[i];
    const char* name = role == "logind"          ? "org.freedesktop.login1"
                       : role == "screensaver"   ? "org.freedesktop.ScreenSaver"
                       : role == "notifications" ? "org.freedesktop.Notifications"
                                                 : nullptr;
    if (name && dbus_bus_request_name(c, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      std::fprintf(stderr, "bus_standin: could not own %s\n", name);
      return 1;
    }
    if (role == "dock") {
      dbus_bus_add_match(c, "type='signal',interface='com.canonical.Unity.LauncherEntry'", &e);
      if (dbus_error_is_set(&e)) return 1;
    }
  }
  line({"ready"});

  std::vector<Inhibitor> held;
  int handedOut = 0;
  uint32_t cookies = 0;
  while (dbus_connection_read_write(c, 20)) {
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      const char* iface = dbus_message_get_interface(m);
      const char* member = dbus_message_get_member(m);
      std::string i = iface ? iface : "", n = member ? member : "";
      std::vector<std::string> a = texts(m);
      if (i == "org.freedesktop.login1.Manager" && n == "Inhibit" && a.size() == 4) {
        int p[2];
        if (pipe(p) == 0) {
          line({"inhibit", a[0], a[1], a[2], a[3]});
          reply(c, m, DBUS_TYPE_UNIX_FD, &p[1]);  // libdbus sends its own copy
          close(p[1]);
          held.push_back({p[0], ++handedOut});
        }
      } else if (i == "org.freedesktop.ScreenSaver" && n == "Inhibit" && a.size() == 2) {
        ++cookies;
        line({"ssinhibit", a[0], a[1], std::to_string(cookies)});
        reply(c, m, DBUS_TYPE_UINT32, &cookies);
      } else if (i == "org.freedesktop.ScreenSaver" && n == "UnInhibit" && a.size() == 1) {
        line({"ssuninhibit", a[0]});
        DBusMessage* r = dbus_message_new_method_return(m);
        dbus_connection_send(c, r, nullptr);
        dbus_message_unref(r);
      } else if (i == "org.freedesktop.Notifications" && n == "Notify" && a.size() == 8) {
        std::vector<std::string> hints = dict(m, 6);
        std::string entry;
        for (const auto& h : hints)
          if (h.rfind("desktop-entry=", 0) == 0) entry = h.substr(14);
        line({"notify", a[0], a[3], a[4], entry});
        dbus_uint32_t id = 1;
        reply(c, m, DBUS_TYPE_UINT32, &id);
      } else if (i == "com.canonical.Unity.LauncherEntry" && n == "Update" && !a.empty()) {
        std::vector<std::string> fields{"dock", a[0]};
        for (auto& f : dict(m, 1)) fields.push_back(f);
        line(fields);
      }
      dbus_message_unref(m);
    }
    // An inhibitor ends when every copy of its descriptor is closed: its pipe's read end
    // then reads the end of the stream.
    for (auto it = held.begin(); it != held.end();) {
      pollfd p{it->readEnd, POLLIN, 0};
      char b;
      if (poll(&p, 1, 0) == 1 && read(it->readEnd, &b, 1) == 0) {
        line({"released", std::to_string(it->n)});
        close(it->readEnd);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  return 0;
}
