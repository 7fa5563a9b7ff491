// The service's own rules for owner and repository names, checked by hand: they are short
// and fixed, and the Windows cross-check builds this file without any library.
#include "manifest/repo.h"

namespace tamsel {
namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isOwner(std::string_view s) {
  if (s.empty() || s.size() > 39 || s.front() == '-') return false;
  for (char c : s)
    if (!alnum(c) && c != '-') return false;
  return true;
}

bool isName(std::string_view s) {
  if (s.empty() || s.size() > 100 || s == "." || s == "..") return false;
  for (char c : s)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

bool isRepo(std::string_view repo) {
  size_t slash = repo.find('/');
  return slash != std::string_view::npos && isOwner(repo.substr(0, slash)) && isName(repo.substr(slash + 1));
}

}  // namespace tamsel
