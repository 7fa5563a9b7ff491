// Game detection beside manifest::isGame and manifest::findGame: the per-entry file test, the
// Steam library list and registry reads. Only standard headers here, so the Windows registry
// file (built without the third-party libraries in the cross-check) can include it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel {

struct manifest;

// Whether one Game.Files entry ("a|b" offers alternatives) is satisfied in folder.
bool hasFile(const std::string& folder, const std::string& entry);

// One registry value written "HKLM\Key\Path\Value" (or HKCU); empty on any failure, and
// always empty on systems without a registry.
std::string regValue(const std::string& path);

// Reads a registry value the way regValue does; tests hand in their own.
using valueReader = std::function<std::string(const std::string& path)>;

// Every Steam library folder found, in search order, duplicates and missing folders kept.
std::vector<std::string> steamLibraries();
std::vector<std::string> steamLibraries(const valueReader& reg);
// The library paths a libraryfolders.vdf text lists, in file order, backslashes undoubled.
std::vector<std::string> vdfLibraries(std::string_view text);

// manifest::findGame with the registry read through reg.
std::pair<std::string, std::string> findGame(const manifest& m, const valueReader& reg);

}  // namespace tamsel
