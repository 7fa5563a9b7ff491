// The desktop session's services a long build asks for: that the machine does not go to sleep
// under it, that its progress shows on the taskbar or dock, and that its end is told when
// nobody is looking. One implementation per system (session_services_linux.cpp over D-Bus,
// session_services_windows.cpp, session_services_other.cpp); each does what its system offers
// and nothing fails a build.
#pragma once

#include <memory>
#include <string>

namespace tamsel::desktop {

// Holds the system's sleep off from its making to its end. Make it and let it go on the same
// thread, one that lives as long as the work (on Windows the hold belongs to the thread).
class KeepAwake {
 public:
  // why: the sentence the system may show its user ("Building <title>").
  explicit KeepAwake(const std::string& why);
  ~KeepAwake();  // lets the system sleep again
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Whether sleep is held off; when not, why not.
  bool held() const;
  const std::string& failure() const { return failure_; }

 private:
  struct Hold;
  std::unique_ptr<Hold> hold_;
  std::string failure_;
};

// The build's progress on Tamsel's taskbar button or dock icon. Used from one thread.
class TaskbarProgress {
 public:
  TaskbarProgress();
  ~TaskbarProgress();  // clears what it showed, unless it shows a failure
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // The part done, from 0 to 1. Telling the desktop costs a message: only a change is sent.
  void show(double fraction);
  // The build failed: where the desktop can show it (Windows' red bar), it stays until the
  // next build's progress or the window's end; elsewhere the progress goes.
  void failed();
  // The progress goes.
  void clear();
  // Forgets what it shows, leaving it as it is: a newer build's progress has taken its place.
  void leave() { shown_ = -1; }

 private:
  struct Bar;
  std::unique_ptr<Bar> bar_;
  double shown_ = -1;  // the fraction the desktop shows; below 0 when none
};

// A desktop notification with a summary and a body. Blocks for at most a few seconds: call it
// off the UI thread. False where none could be shown (no notification service, or a system
// where Tamsel does not make them).
bool notify(const std::string& summary, const std::string& body);

}  // namespace tamsel::desktop
