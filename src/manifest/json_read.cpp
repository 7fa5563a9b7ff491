// The JSON reading rules, on top of nlohmann::json (kept in document order, so that a later
// key wins over an earlier one that matches the same field).
#include "manifest/json_read.h"

#include <fmt/format.h>

#include "base/text.h"

namespace tamsel::json {

std::string typeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a truth value";
    case Value::value_t::string: return "text";
    case Value::value_t::array: return "a list";
    case Value::value_t::object: return "an object";
    case Value::value_t::discarded: return "nothing";
    // Signed, unsigned and floating values are separate types in nlohmann::json; all of them land
    // here, since a message need not tell them apart.
    default: return "a number";
  }
}

void readObject(const Value& v, const std::vector<Field>& fields, const std::string& where, Problems& p) {
  if (!v.is_object()) {
    p.add(fmt::format("{}: expected an object, found {}", where.empty() ? "document" : where, typeName(v)));
    return;
  }
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Field* match = nullptr;
    std::string lower = toLower(it.key());
    for (const auto& f : fields) {
      if (f.key == it.key()) {  // an exact match is preferred over a case-insensitive one
        match = &f;
        break;
      }
      // The first case-insensitive hit is only held while the search goes on, because an exact key
      // may still follow: with fields "REPO" and "Repo", the key "Repo" ends at the second.
      if (!match && toLower(f.key) == lower) match = &f;
    }
    if (match)
      match->read(it.value(), where.empty() ? match->key : where + "." + match->key, p);
    else
      p.unknown(where.empty() ? it.key() : where + "." + it.key());
  }
}

// The reader keeps a reference to dst, so dst must outlive it and must not move before it runs;
// the other readers here do the same.
Reader text(std::string& dst) {
  return [&dst](const Value& v, const std::string& where, Problems& p) {
    if (v.is_string())
      dst = v.get<std::string>();
    else if (!v.is_null())
      p.add(where + ": expected text, found " + typeName(v));
  };
}

Reader flag(bool& dst) {
  return [&dst](const Value& v, const std::string& where, Problems& p) {
    if (v.is_boolean())
      dst = v.get<bool>();
    else if (!v.is_null())
      p.add(where + ": expected a truth value, found " + typeName(v));
  };
}

Reader texts(std::vector<std::string>& dst) {
  return [&dst](const Value& v, const std::string& where, Problems& p) {
    if (v.is_null()) {
      dst.clear();
      return;
    }
    if (!v.is_array()) {
      p.add(where + ": expected a list, found " + typeName(v));
      return;
    }
    // Sizing the list first keeps each dst[i] in place while it is read and keeps positions
    // aligned with the document: ["a", null, 3] gives "a", "" and "", with one problem, at index
    // 2.
    dst.assign(v.size(), std::string());
    for (size_t i = 0; i < v.size(); ++i) text(dst[i])(v[i], where + "[" + std::to_string(i) + "]", p);
  };
}

namespace {

template <class V>
Reader mapOf(std::map<std::string, V>& dst, std::function<Reader(V&)> item) {
  // item is captured by copy because the reader runs after mapOf has returned; only dst is held by
  // reference.
  return [&dst, item](const Value& v, const std::string& where, Problems& p) {
    if (v.is_null()) {
      dst.clear();
      return;
    }
    if (!v.is_object()) {
      p.add(where + ": expected an object, found " + typeName(v));
      return;
    }
    // Entries already in dst under other keys stay, so an object merges into the map, while null
    // empties it.
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Reading into a fresh value means a null or wrongly typed member still replaces an earlier
      // entry of that key, with an empty one.
      V value{};
      item(value)(it.value(), where + "." + it.key(), p);
      dst[it.key()] = std::move(value);
    }
  };
}

}  // namespace

Reader textMap(std::map<std::string, std::string>& dst) {
  return mapOf<std::string>(dst, [](std::string& s) { return text(s); });
}

Reader textsMap(std::map<std::string, std::vector<std::string>>& dst) {
  return mapOf<std::vector<std::string>>(dst, [](std::vector<std::string>& l) { return texts(l); });
}

Result<Value> parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const Value::exception& e) {
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest reads well.
    std::string what = e.what();
    // rfind with position 0 tests for the prefix only, so a message without the tag is kept whole
    // even if "] " occurs in it.
    if (auto close = what.find("] "); what.rfind("[json.", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    return Error(what);
  }
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    char32_t c = decodeUtf8(s, i, &n);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // A length of 1 marks a stray byte; a genuine U+FFFD takes three bytes in UTF-8 and is
        // copied through. Four hex digits are enough, as no code point escaped here exceeds
        // 0xFFFF.
        if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x2028 || c == 0x2029 ||
            (c == kReplacement && n == 1))
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        else
          out.append(s.substr(i, n));
    }
  }
  return out + "\"";
}

namespace {

// len is set whether or not the byte is stray, and the callers' loops advance by it.
bool stray(std::string_view s, size_t i, size_t* len) { return decodeUtf8(s, i, len) == kReplacement && *len == 1; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool validUtf8(std::string_view s) {
  for (size_t i = 0, n = 0; i < s.size(); i += n)
    if (stray(s, i, &n)) return false;
  return true;
}

std::string lossy(std::string_view s) {
  std::string out;
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    if (stray(s, i, &n))
      appendUtf8(out, kReplacement);
    else
      out.append(s.substr(i, n));
  }
  return out;
}

std::string escapeBytes(std::string_view s) {
  std::string out;
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    // "%" is escaped too, so that each one in the output starts an escape: "50%" becomes "50%25",
    // and a stray byte 0xE9 becomes "%E9".
    if (stray(s, i, &n) || s[i] == '%')
      out += fmt::format("%{:02X}", static_cast<unsigned char>(s[i]));
    else
      out.append(s.substr(i, n));
  }
  return out;
}

std::optional<std::string> unescapeBytes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // The bound requires two characters after the "%", and lo is read only once hi is valid, so
    // "%4" at the end is refused without reading past it. "%E9" gives 14 * 16 + 9 = 233, the byte
    // 0xE9.
    int hi = i + 2 < s.size() ? hexDigit(s[i + 1]) : -1, lo = hi >= 0 ? hexDigit(s[i + 2]) : -1;
    if (lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  return out;
}

}  // namespace tamsel::json
