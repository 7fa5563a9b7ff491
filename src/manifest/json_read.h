// The reading rules for every JSON document Tamsel reads: keys match fields without regard
// to case, a missing key leaves the field alone, null leaves texts and flags alone and
// empties lists and maps, and a value of the wrong type is reported while every other
// field still fills.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tamsel::json {

using Value = nlohmann::ordered_json;

// What a read gives: the (possibly partly) filled record and the first problem met.
template <class T>
struct Decoded {
  T value{};
  std::optional<Error> error;
};

// Collects the problems of a read. Tamsel itself reports the first; the manifest checker
// shows them all, and with keepUnknown also the keys that match no field (which a read
// ignores, so a misspelt key would otherwise go unnoticed).
class Problems {
 public:
  explicit Problems(bool keepUnknown = false) : keepUnknown_(keepUnknown) {}
  void add(std::string message) { all_.push_back(std::move(message)); }
  void unknown(const std::string& where) {
    if (keepUnknown_) unknown_.push_back(where);
  }
  std::optional<Error> first() const {
    if (all_.empty()) return std::nullopt;
    return Error(all_.front());
  }
  const std::vector<std::string>& all() const { return all_; }
  const std::vector<std::string>& unknownKeys() const { return unknown_; }

 private:
  bool keepUnknown_;
  std::vector<std::string> all_;
  std::vector<std::string> unknown_;
};

// Reads one JSON value into a destination; `where` names it in messages.
using Reader = std::function<void(const Value&, const std::string& where, Problems&)>;

struct Field {
  std::string key;
  Reader read;
};

// Fills the fields of a record from an object, matching keys without regard to case.
void readObject(const Value& v, const std::vector<Field>& fields, const std::string& where, Problems& p);

Reader text(std::string& dst);
Reader flag(bool& dst);
Reader texts(std::vector<std::string>& dst);
Reader textMap(std::map<std::string, std::string>& dst);
Reader textsMap(std::map<std::string, std::vector<std::string>>& dst);

// A nested record (null leaves it alone) and a list of records (null empties it).
template <class T>
Reader record(T& dst, std::function<std::vector<Field>(T&)> fields) {
  return [&dst, fields](const Value& v, const std::string& where, Problems& p) {
    if (!v.is_null()) readObject(v, fields(dst), where, p);
  };
}

std::string typeName(const Value& v);

// An object of records by key (null empties it).
template <class T>
Reader recordMap(std::map<std::string, T>& dst, std::function<std::vector<Field>(T&)> fields) {
  return [&dst, fields](const Value& v, const std::string& where, Problems& p) {
    if (v.is_null()) {
      dst.clear();
      return;
    }
    if (!v.is_object()) {
      p.add(where + ": expected an object, found " + typeName(v));
      return;
    }
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!it.value().is_null()) readObject(it.value(), fields(dst[it.key()]), where + "." + it.key(), p);
  };
}

template <class T>
Reader records(std::vector<T>& dst, std::function<std::vector<Field>(T&)> fields) {
  return [&dst, fields](const Value& v, const std::string& where, Problems& p) {
    if (v.is_null()) {
      dst.clear();
      return;
    }
    if (!v.is_array()) {
      p.add(where + ": expected a list, found " + typeName(v));
      return;
    }
    dst.assign(v.size(), T{});
    for (size_t i = 0; i < v.size(); ++i)
      if (!v[i].is_null()) readObject(v[i], fields(dst[i]), where + "[" + std::to_string(i) + "]", p);
  };
}

// Parses a whole document; text that is not well-formed JSON is an error and sets nothing.
Result<Value> parse(std::string_view text);

// Reads a document into a fresh record of T (or into `into`, keeping its defaults); every
// problem goes into p, the first also into the result.
template <class T>
Decoded<T> decode(std::string_view text, T into, const std::function<Reader(T&)>& reader,
                  const std::string& where, Problems& p) {
  Decoded<T> out{std::move(into), std::nullopt};
  auto doc = parse(text);
  if (!doc) {
    p.add(doc.error().message());
    out.error = doc.error();
    return out;
  }
  reader(out.value)(*doc, where, p);
  out.error = p.first();
  return out;
}

template <class T>
Decoded<T> decode(std::string_view text, T into, const std::function<Reader(T&)>& reader,
                  const std::string& where) {
  Problems p;
  return decode(text, std::move(into), reader, where, p);
}

// A JSON string literal the way our state file writes it: <, > and & as \u003c, \u003e and
// \u0026, so the file is safe to embed anywhere; broken UTF-8 becomes \ufffd.
std::string quote(std::string_view s);

// Text that is not valid UTF-8 (on Linux a folder may be named in Latin-1) cannot travel in a
// JSON string, which holds only characters. validUtf8 tells such text apart; lossy gives what
// its quote reads back as (each stray byte a U+FFFD).
bool validUtf8(std::string_view s);
std::string lossy(std::string_view s);
// The exact bytes as valid UTF-8 text: each stray byte and each "%" written as "%" and two
// upper-case hexadecimal digits, everything else as it is. unescapeBytes reverses it and
// refuses ("nullopt") a "%" that two hexadecimal digits do not follow.
std::string escapeBytes(std::string_view s);
std::optional<std::string> unescapeBytes(std::string_view s);

}  // namespace tamsel::json
