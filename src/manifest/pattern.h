// Wildcard patterns over single names: * (any run), ? (one code point), [class] with ranges and
// ^ for negation; no escape character (a backslash is a plain character). Used for game files
// (case-folded by the caller) and for the play pattern (case-sensitive).
#pragma once

#include <optional>
#include <string_view>

namespace tamsel {

// Whether the whole name matches; nullopt when the pattern is malformed (which matches
// nothing). Compares code points as they are: fold case before calling for a case-blind match.
std::optional<bool> matchPattern(std::string_view pattern, std::string_view name);

// Whether s holds any of the pattern characters * ? [
bool hasMeta(std::string_view s);

}  // namespace tamsel
