// The background check for a newer release of Tamsel, shown in the header.
#pragma once

namespace tamsel {

class App;
// Starts the release check on a background thread; it stores newTag and newURL under mu.
void startReleaseCheck(App& app);

}  // namespace tamsel
