// TEMPORARY scaffold while the build run is written; deleted when build.cpp and output.cpp land.
#include "app/app.h"
namespace tamsel {
std::unique_ptr<BuildLog> BuildLog::open(const std::string&) { return nullptr; }
BuildLog::~BuildLog() {}
void BuildLog::write(std::string_view) {}
void App::build() {}
int64_t App::runBuild(BuildLog*) { return -1; }
void App::finish(int64_t, BuildLog*) {}
void App::cancel() {}
void App::setReason(const std::string&) {}
void App::out(std::string_view, BuildLog*) {}
}  // namespace tamsel
