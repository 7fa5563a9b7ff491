// Walks the direct entries of one folder for the game-file patterns. One implementation per
// platform (listing_posix.cpp, listing_windows.cpp), chosen by the build.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tamsel {

// True when some direct entry of folder has a name that match accepts and is not itself a
// folder (a link counts as what it is, not as what it points to). A folder that cannot be
// opened has no entries; when listing fails part-way, the entries seen so far count.
bool anyFileEntry(const std::string& folder, const std::function<bool(std::string_view)>& match);

}  // namespace tamsel
