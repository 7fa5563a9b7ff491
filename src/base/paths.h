// Lexical path handling with this system's separator (no file-system access).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tamsel::path {

// Shortest equivalent path: repeated separators collapse, "." elements go, ".." removes the
// element before it (never climbing above a root), no trailing separator; "" becomes ".".
std::string clean(std::string_view p);

// Joins the non-empty elements with the separator and cleans the result; all empty gives "".
std::string join(std::initializer_list<std::string_view> parts);

std::string base(std::string_view p);  // last element ("." for "", the root for a root)
std::string dir(std::string_view p);   // everything but the last element, cleaned
std::string ext(std::string_view p);   // from the last "." of the last element, or ""
bool isAbs(std::string_view p);

}  // namespace tamsel::path
