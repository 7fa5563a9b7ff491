// The Windows side of a long build: the thread's execution state that holds sleep off, the
// taskbar button's window and progress, the build folder's lock and build logs that never
// share a name.
#include <thread>

#include "base/disk.h"
#include "desktop/session_services.h"
#include "desktop/session_services_windows.h"
#include "windows/check.h"

using namespace tamsel;

namespace {

// The calling thread's execution state, read the only way Windows offers: setting the same
// state again returns the one before.
EXECUTION_STATE stateNow(EXECUTION_STATE same) { return SetThreadExecutionState(same); }

// A top-level window of this process, shown or not, optionally owned by another.
HWND makeWindow(bool shown, HWND owner = nullptr) {
  HWND w = CreateWindowExW(0, L"STATIC", L"Tamsel test", WS_OVERLAPPEDWINDOW | (shown ? WS_VISIBLE : 0), 0, 0, 200,
                           100, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  return w;
}

}  // namespace

TEST_CASE(session_sleep_is_held_by_the_thread_until_its_end) {
  EXECUTION_STATE during = 0, after = 0;
  bool held = false;
  std::thread build([&] {
    {
      desktop::KeepAwake awake("Building Demo Quest");
      held = awake.held();
      during = stateNow(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    }
    after = stateNow(ES_CONTINUOUS);
  });
  build.join();
  CHECK(held);
  CHECK_EQ(during & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED), EXECUTION_STATE(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  CHECK_EQ(after & ES_SYSTEM_REQUIRED, EXECUTION_STATE(0));  // cleared at the end
  CHECK(after & ES_CONTINUOUS);
}

// The taskbar button belongs to the shown, unowned top-level window: that one is found, and
// neither a hidden nor an owned one.
TEST_CASE(session_the_taskbar_window_is_the_shown_unowned_one) {
  HWND hidden = makeWindow(false);
  if (!hidden && check::wine()) SKIP("Wine without a display (as test-windows.sh runs it) makes no windows");
  REQUIRE(hidden != nullptr);
  CHECK(desktop::ownTaskbarWindow() == nullptr);
  HWND main = makeWindow(true);
  REQUIRE(main != nullptr);
  HWND owned = makeWindow(true, main);
  CHECK(desktop::ownTaskbarWindow() == main);
  DestroyWindow(owned);
  DestroyWindow(main);
  DestroyWindow(hidden);
  CHECK(desktop::ownTaskbarWindow() == nullptr);
}

// What the taskbar shows of the progress is not visible to a program (and Wine has no
// taskbar button to show it on): this shows the calls run from a build's thread, with and
// without a window, and that no notification is claimed.
TEST_CASE(session_taskbar_progress_runs_on_a_build_thread) {
  HWND main = makeWindow(true);  // none under Wine without a display: the calls still run
  std::thread build([] {
    desktop::TaskbarProgress bar;
    for (double f : {0.02, 0.25, 0.25, 0.5}) bar.show(f);
    bar.failed();
    desktop::TaskbarProgress next;
    next.show(0.02);
    next.clear();
  });
  build.join();
  if (main) DestroyWindow(main);
  { desktop::TaskbarProgress noWindow; noWindow.show(0.5); }
  CHECK(!desktop::notify("Demo Quest is ready to play", "Built in C:\\recomp\\demo"));
  check::note(check::wine() ? "Wine: what its taskbar shows is not visible to a program; the calls ran without fault"
                            : "the taskbar showed the progress");
}

TEST_CASE(session_build_folder_lock_keeps_a_second_holder_out) {
  check::TempDir dir;
  auto folder = disk::Folder::open(dir.path());
  REQUIRE(folder.ok());
  {
    auto first = folder->tryLock("demo.lock");
    REQUIRE(first.ok());
    CHECK(first->has_value());
    auto second = folder->tryLock("demo.lock");  // another handle, as another window has
    REQUIRE(second.ok());
    CHECK(!second->has_value());
  }
  auto again = folder->tryLock("demo.lock");
  REQUIRE(again.ok());
  CHECK(again->has_value());
}

TEST_CASE(session_a_taken_log_name_is_not_opened) {
  check::TempDir dir;
  dir.write("demo.log", "earlier");
  auto folder = disk::Folder::open(dir.path());
  REQUIRE(folder.ok());
  auto taken = folder->createNew("demo.log", 0644);
  REQUIRE(taken.ok());
  CHECK(!taken->has_value());
  CHECK_EQ(check::readFile(dir / "demo.log"), std::string("earlier"));
  auto fresh = folder->createNew("demo-2.log", 0644);
  REQUIRE(fresh.ok());
  REQUIRE(fresh->has_value());
  REQUIRE((*fresh)->write("new", 3).ok());
  REQUIRE((*fresh)->close().ok());
  CHECK_EQ(check::readFile(dir / "demo-2.log"), std::string("new"));
}
