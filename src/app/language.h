// The language Tamsel starts in.
#pragma once

#include <string>

#include "lang/lang.h"

namespace tamsel {

// -lang's language when one was asked for, else the one picked on the language screen last
// time, else the system's (English when Tamsel has none of them).
const lang::Language& startLanguage(const std::string& asked);

}  // namespace tamsel
