// Start-up after the options: the record, the immediate build, the release check, the
// window and its loop.
#pragma once

#include <memory>

#include "app/app.h"
#include "base/result.h"
#include "start/options.h"

namespace tamsel {

// Makes the record: fonts, TAMSEL=1 for children, then the catalog list or the embedded
// project. Fails with "catalog.json: ..." or "launcher.json: ..." on a broken document.
Result<std::unique_ptr<App>> newApp(bool allGames);

// Runs Tamsel until its window closes. A failed start-up or loop is the returned error.
Status runApp(const Options& options);

}  // namespace tamsel
