// Repositories as the code-hosting service names them. A manifest can come from the network
// (the all-games mode), and the last part of its repository names the state file and the
// build folder, so only what the service itself accepts may reach a path.
#pragma once

#include <string_view>

namespace tamsel {

// Whether repo is "owner/name": an owner of letters, digits and hyphens (not first), at most
// 39 long; a name of letters, digits, ".", "_" and "-", at most 100 long, other than "." and
// "..". Nothing else: no further "/", no backslash, no drive, no white space.
bool isRepo(std::string_view repo);

}  // namespace tamsel
