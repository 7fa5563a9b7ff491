// Start-up after the options: the record, the immediate build, the release check, the
// window and its loop.
#pragma once

#include "app/options.h"
#include "base/result.h"

namespace tamsel {

// Runs Tamsel until its window closes. A failed start-up or loop is the returned error.
Status runApp(const Options& options);

}  // namespace tamsel
