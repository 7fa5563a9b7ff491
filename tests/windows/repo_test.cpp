// Repository names on Windows, where a backslash separates folders too: what the service
// accepts, and that the state file such a name gives stays in Tamsel's own folder.
#include "base/paths.h"
#include "manifest/repo.h"
#include "manifest/repo_cases.h"
#include "windows/check.h"

using namespace tamsel;

TEST_CASE(repo_names_are_the_services_and_stay_in_the_state_folder) {
  const std::string folder = "C:\\Users\\u\\AppData\\Roaming\\tamsel";
  for (const auto& c : testing::repoCases()) {
    CHECK_EQ(isRepo(c.repo), c.accepted);
    if (!c.accepted) continue;
    // As the state file's path is made: the text after the last "/", with ".json".
    std::string name = c.repo.substr(c.repo.rfind('/') + 1);
    CHECK_EQ(path::dir(path::join({folder, name + ".json"})), folder);
  }
  // What the check is for: the naive path of the hostile name leaves the folder.
  CHECK_EQ(path::dir(path::join({folder, std::string("..\\..\\x") + ".json"})), std::string("C:\\Users\\u\\AppData"));
}
