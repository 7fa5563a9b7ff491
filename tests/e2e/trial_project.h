// The project of testdata/ (launcher.json and setup.sh, built into tamsel_test_window): a
// setup that waits for the test between its steps. The window tests on X11 and on Wayland
// build it alike.
#pragma once

#include <string>

#include "support/real_window.h"

namespace tamsel {

inline const std::string kRepo = "Mossgrove/e2edemo";  // as in testdata/launcher.json
inline const std::string kCommit = E2E_WINDOW_COMMIT;

inline testing::WindowProject trialProject() {
  return {TAMSEL_WINDOW_EXE, "Window Trial", kRepo, kCommit, std::string(E2E_TESTDATA) + "/setup.sh", E2E_ARTIFACTS};
}

}  // namespace tamsel
