// The desktop session's services for a build on Windows: the thread's execution state holds
// sleep off, and the taskbar button shows the progress (ITaskbarList3). Finished builds are
// told by the window's flash alone.
#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>

#include "base/wide.h"
#include "desktop/session_services.h"
#include "desktop/session_services_windows.h"

namespace tamsel::desktop {
namespace {

constexpr ULONGLONG kScale = 1000;  // the taskbar's bar in thousandths

BOOL CALLBACK visitWindow(HWND w, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || GetWindow(w, GW_OWNER) != nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

}  // namespace

// This process's own shown, unowned top-level window: the one with the taskbar button. The
// window is the engine's; the taskbar knows it by its handle alone.
HWND ownTaskbarWindow() {
  HWND found = nullptr;
  EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// ---- sleep ----

struct KeepAwake::Hold {};

KeepAwake::KeepAwake(const std::string&) {
  // The state belongs to the calling thread and lasts until it is changed or the thread ends.
  if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
    failure_ = "SetThreadExecutionState: " + systemMessage(GetLastError());
  else
    hold_ = std::make_unique<Hold>();
}

KeepAwake::~KeepAwake() {
  if (hold_) SetThreadExecutionState(ES_CONTINUOUS);
}

bool KeepAwake::held() const { return hold_ != nullptr; }

// ---- the taskbar ----

struct TaskbarProgress::Bar {
  bool com = false;
  ITaskbarList3* list = nullptr;
  HWND window = nullptr;
  bool failedShown = false;
  // With -build the work starts before the window opens: it is looked for again, now and
  // then, until it is there.
  std::chrono::steady_clock::time_point nextLook;

  Bar() {
    com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    void* p = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &p))) {
      list = static_cast<ITaskbarList3*>(p);
      if (FAILED(list->HrInit())) {
        list->Release();
        list = nullptr;
      }
    }
  }
  ~Bar() {
    if (list) list->Release();
    if (com) CoUninitialize();
  }
  bool ready() {
    if (!list) return false;
    if (window && IsWindow(window)) return true;
    auto now = std::chrono::steady_clock::now();
    if (now < nextLook) return false;
    nextLook = now + std::chrono::seconds(1);
    window = ownTaskbarWindow();
    return window != nullptr;
  }
};

TaskbarProgress::TaskbarProgress() : bar_(std::make_unique<Bar>()) {}

TaskbarProgress::~TaskbarProgress() {
  if (!bar_->failedShown) clear();
}

void TaskbarProgress::show(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction == shown_ || !bar_->ready()) return;
  ITaskbarList3* l = bar_->list;
  // Recorded only once the taskbar took it, so a button not made yet is tried again.
  if (SUCCEEDED(l->SetProgressState(bar_->window, TBPF_NORMAL)) &&
      SUCCEEDED(l->SetProgressValue(bar_->window, static_cast<ULONGLONG>(fraction * kScale), kScale))) {
    shown_ = fraction;
    bar_->failedShown = false;
  }
}

void TaskbarProgress::failed() {
  if (!bar_->ready()) return;
  bar_->failedShown = SUCCEEDED(bar_->list->SetProgressState(bar_->window, TBPF_ERROR));
  if (shown_ < 0) (void)bar_->list->SetProgressValue(bar_->window, kScale, kScale);
  shown_ = -1;
}

void TaskbarProgress::clear() {
  if (shown_ < 0 || !bar_->ready()) return;
  if (SUCCEEDED(bar_->list->SetProgressState(bar_->window, TBPF_NOPROGRESS))) shown_ = -1;
}

bool notify(const std::string&, const std::string&) { return false; }

}  // namespace tamsel::desktop
