// Wildcard patterns over single names: * (any run), ? (one code point), [class] with ranges and
// ^ for negation; no escape character (a backslash is a plain character). Used for game files
// (case-folded by the caller) and for the play pattern (case-sensitive).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// Whether the whole name matches; nullopt when the pattern is malformed (which matches
// nothing). Compares code points as they are: fold case before calling for a case-blind match.
std::optional<bool> matchPattern(std::string_view pattern, std::string_view name);

// Whether s holds any of the pattern characters * ? [
bool hasMeta(std::string_view s);

// Whether some name that the (case-sensitive) pattern matches ends with one of the suffixes
// once the name is lower-cased, as launch files' extensions are compared; false for a
// malformed pattern. The manifest checker asks it of the play pattern.
bool canEndWith(std::string_view pattern, const std::vector<std::string>& lowerSuffixes);

// A pattern parsed once for matching many names, as when a whole folder is listed. With
// foldCase, the pattern and each name go through the Unicode simple lower-case mapping code
// point by code point first (the same as lower-casing both and calling matchPattern).
// matches() reuses buffers of the object: use one object from one thread at a time.
class namePattern {
 public:
  static std::optional<namePattern> parse(std::string_view pattern, bool foldCase = false);
  bool matches(std::string_view name) const;

 private:
  struct compiled;
  std::shared_ptr<const compiled> p_;
  mutable std::u32string name_;
  mutable std::vector<char> at_, next_;
};

}  // namespace tamsel
