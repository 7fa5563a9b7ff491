// Whole-file reads and writes, folders and existence tests. Errors read like
// "open /some/path: Permission denied".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel {

bool isDir(const std::string& path);      // exists and is a folder, links followed
bool fileExists(const std::string& path);  // exists and is not a folder, links followed

Result<std::string> readFile(const std::string& path);
// Creates or truncates the file with the mode (for a new file) and writes all of data.
Status writeFile(const std::string& path, std::string_view data, unsigned mode);
// Writes a temporary file beside path, then renames it over path, so readers and a crash
// mid-write only ever see the old or the new content. The result has the given mode.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);
// Appends data to a file opened for appending (created with the mode), normally with a single
// write; a write that takes only a part is followed by the rest, or reports why it could not.
Status appendFile(const std::string& path, std::string_view data, unsigned mode);
Status makeDirs(const std::string& path, unsigned mode);
Status removeFile(const std::string& path);

// An error for a failed system call: "<op> <path>: <system message>".
Error sysError(std::string_view op, const std::string& path, int err);

}  // namespace tamsel
