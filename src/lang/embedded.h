// The compiled catalogs carried inside the program, generated at build time from po/*.po.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::lang {

// Each catalog's code (its file's name: "de", "pt_BR") and its .mo bytes, by code.
const std::vector<std::pair<std::string_view, std::string_view>>& embeddedCatalogs();

}  // namespace tamsel::lang
