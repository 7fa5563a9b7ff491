// The desktop session's services where Tamsel knows no way to reach them (systems other than
// Linux and Windows): sleep is not held off, no progress shows and nothing is told.
#include "desktop/session_services.h"

namespace tamsel::desktop {

struct KeepAwake::Hold {};

KeepAwake::KeepAwake(const std::string&) : failure_("not done on this system") {}
KeepAwake::~KeepAwake() = default;
bool KeepAwake::held() const { return false; }

struct TaskbarProgress::Bar {};

TaskbarProgress::TaskbarProgress() = default;
TaskbarProgress::~TaskbarProgress() = default;
void TaskbarProgress::show(double fraction) { shown_ = fraction; }
void TaskbarProgress::failed() { shown_ = -1; }
void TaskbarProgress::clear() { shown_ = -1; }

bool notify(const std::string&, const std::string&) { return false; }

}  // namespace tamsel::desktop
