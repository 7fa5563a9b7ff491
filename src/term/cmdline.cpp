// Windows command-line quoting and its inverse, on UTF-8 bytes: every byte the rules look at
// is ASCII, and no byte of a multi-byte UTF-8 sequence is below 0x80.
#include "term/cmdline.h"

namespace tamsel::term {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string quoteProgram(std::string_view path) {
  bool quote = path.empty() || path.front() == '"';
  for (unsigned char c : path)
    if (c <= 0x20) quote = true;
  if (!quote) return std::string(path);
  std::string out = "\"";
  for (char c : path)
    if (c != '"') out += c;
  out += '"';
  return out;
}

std::string quoteArg(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  if (arg.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(arg);
  bool spaced = arg.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(arg.size() + 8);
  if (spaced) out += '"';
  size_t slashes = 0;  // the run of backslashes just written
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      out.append(slashes + 1, '\\');  // double the run, then escape the quote itself
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  if (spaced) {
    out.append(slashes, '\\');  // so the closing quote is not escaped by them
    out += '"';
  }
  return out;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string out = quoteProgram(program);
  for (const auto& a : args) {
    out += ' ';
    out += quoteArg(a);
  }
  return out;
}

std::vector<std::string> splitCommandLine(std::string_view s) {
  std::vector<std::string> argv;
  if (s.empty()) return argv;
  size_t i = 0;
  std::string cur;
  // The program name: no escapes at all.
  if (s[0] == '"') {
    for (i = 1; i < s.size() && s[i] != '"'; ++i) cur += s[i];
    if (i < s.size()) ++i;  // the closing quote
  } else {
    for (; i < s.size() && !blank(s[i]); ++i) cur += s[i];
  }
  argv.push_back(std::move(cur));
  while (i < s.size() && blank(s[i])) ++i;
  if (i == s.size()) return argv;

  cur.clear();
  int quotes = 0;       // 1 inside a quoted run; the count of a run of quotes is taken mod 3
  size_t slashes = 0;   // backslashes just copied
  while (i < s.size()) {
    char c = s[i];
    if (blank(c) && quotes == 0) {
      argv.push_back(std::move(cur));
      cur.clear();
      slashes = 0;
      while (i < s.size() && blank(s[i])) ++i;
      if (i == s.size()) return argv;
    } else if (c == '\\') {
      cur += c;
      ++slashes;
      ++i;
    } else if (c == '"') {
      if (slashes % 2 == 0) {
        cur.resize(cur.size() - slashes / 2);  // 2n backslashes + quote: n backslashes
        ++quotes;
      } else {
        cur.resize(cur.size() - slashes / 2 - 1);  // 2n+1: n backslashes and a literal quote
        cur += '"';
      }
      ++i;
      slashes = 0;
      for (; i < s.size() && s[i] == '"'; ++i) {
        if (++quotes == 3) {
          cur += '"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      cur += c;
      slashes = 0;
      ++i;
    }
  }
  argv.push_back(std::move(cur));
  return argv;
}

}  // namespace tamsel::term
