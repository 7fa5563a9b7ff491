// The Windows side of launchers, links, shortcuts and the folder dialog: the commands made for
// cmd, rundll32 and PowerShell, and a real `cmd /c start` of launchers whose names hold cmd's
// operators, which must start that file and nothing else.
#include <windows.h>

#include "desktop/desktop.h"
#include "windows/check.h"

using namespace tamsel;

namespace {

using strings = std::vector<std::string>;

bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool waitForFile(const std::string& path, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (exists(path)) return true;
    Sleep(50);
  }
  return false;
}

// Runs a command line exactly as written (no argument quoting on top) and waits for it.
DWORD runLine(const std::string& line, const std::string& dir) {
  std::wstring l = widen(line), d = widen(dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, l.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, d.c_str(), &si, &pi))
    return 0xffffffff;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0xffffffff;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace

TEST_CASE(desktop_cmd_quoting_table) {
  struct Case {
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Game (recomp).cmd", "\"Game (recomp).cmd\""},
      {"a&b.cmd", "\"a&b.cmd\""},
      {"x^y %PATH% !z! ;=,.bat", "\"x^y %PATH% !z! ;=,.bat\""},
      {"say \"hi\".cmd", std::nullopt},
      {"two\nlines.cmd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) CHECK_EQ(desktop::cmdQuoted(c.name).value_or("(refused)"), c.want.value_or("(refused)"));
}

TEST_CASE(desktop_play_command) {
  auto c = desktop::playCommand("C:\\Games\\My Demo\\a&b (recomp).cmd");
  REQUIRE(c.ok());
  CHECK_EQ(c->program(), std::string("cmd"));
  CHECK_EQ(c->args(), (strings{"/c", "start", "", "%TAMSEL_LAUNCHER%"}));
  CHECK_EQ(c->Dir, std::string("C:\\Games\\My Demo"));
  CHECK_EQ(c->Env, (strings{"TAMSEL_LAUNCHER=\"a&b (recomp).cmd\""}));

  auto top = desktop::playCommand("C:\\run.bat");
  REQUIRE(top.ok());
  CHECK_EQ(top->Dir, std::string("C:\\"));

  CHECK(!desktop::playCommand("C:\\Games\\bad\"name.cmd").ok());
}

TEST_CASE(desktop_open_and_dialog_commands) {
  term::Cmd o = desktop::openCommand("C:\\Games\\a b\\build.log");
  CHECK_EQ(o.program(), std::string("rundll32"));
  CHECK_EQ(o.args(), (strings{"url.dll,FileProtocolHandler", "C:\\Games\\a b\\build.log"}));

  auto d = desktop::dialogCommand("The folder \"Demo\" $x is installed in", "C:\\Users\\me");
  REQUIRE(d.has_value());
  CHECK_EQ(d->program(), std::string("powershell"));
  CHECK_EQ(d->args(),
           (strings{"-NoProfile", "-STA", "-Command",
                    "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object "
                    "System.Windows.Forms.FolderBrowserDialog; $d.Description = $env:PICK_TITLE; if "
                    "($d.ShowDialog() -eq 'OK') { $d.SelectedPath }"}));
  CHECK_EQ(d->Env, (strings{"PICK_TITLE=The folder \"Demo\" $x is installed in"}));
  CHECK(d->CaptureOutput);
  CHECK_EQ(desktop::launcherExtensions(), (strings{".cmd", ".lnk", ".bat"}));
}

TEST_CASE(desktop_start_runs_only_the_named_launcher) {
  check::TempDir dir;
  // Were a name split at "&", cmd would go on to start b.cmd; were a variable in a name
  // expanded, the file would not be found.
  dir.write("b.cmd", "@echo wrong> ran-b.txt\r\n");
  check::EnvVar set("TAMSEL_CHECK", std::string("expanded"));
  check::EnvVar unset("TAMSEL_CHECK_UNSET", std::nullopt);
  struct Launcher {
    std::string name, marker;
    bool namesASetVariable;
  };
  const Launcher launchers[] = {
      {"a&b.cmd", "ran-1.txt", false},
      {"x^y (1) !z!;=,.cmd", "ran-2.txt", false},
      {"p %TAMSEL_CHECK_UNSET% q.bat", "ran-3.txt", false},
      {"x %TAMSEL_CHECK% y.cmd", "ran-4.txt", true},
      {"%TAMSEL_LAUNCHER%.bat", "ran-5.txt", true},
  };
  bool skipped = false;
  for (const auto& l : launchers) {
    if (l.namesASetVariable && check::wine()) {
      // Windows' cmd expands %name% once and never looks into the value again; Wine 8's cmd
      // expands the value again (and recurses until it crashes on %TAMSEL_LAUNCHER%), so
      // these names can only be shown on Windows.
      skipped = true;
      continue;
    }
    dir.write(l.name, "@echo ran> " + l.marker + "\r\n");
    auto c = desktop::playCommand(dir / l.name);
    REQUIRE(c.ok());
    auto code = c->run();
    REQUIRE(code.ok());
    CHECK_EQ(*code, int64_t(0));
    bool ran = waitForFile(dir / l.marker);
    if (!ran && check::wine() && &l == &launchers[0])
      SKIP("this Wine's start opened no launcher at all (no console for it without a display)");
    if (!CHECK(ran)) check::note("not run: " + l.name);
  }
  Sleep(1000);  // give a wrongly started b.cmd time to show itself
  CHECK(!exists(dir / "ran-b.txt"));
  if (skipped) check::note("names holding a set %variable% are checked on Windows only (Wine's cmd expands twice)");
}

// On Windows cmd expands %TAMSEL_LAUNCHER% first and then reads the line with the quoted name
// in it. Wine's cmd never reads operators out of an expanded value, so it cannot show that
// step through the variable; it can show the line itself: with the name as cmdQuoted writes
// it, & and the rest stay inside the name, while the bare name is split (the fault this
// quoting prevents).
TEST_CASE(desktop_quoted_name_keeps_operators_inside_it) {
  check::TempDir dir;
  dir.write("b.cmd", "@echo wrong> ran-b.txt\r\n");
  dir.write("a&b.cmd", "@echo ran> ran-1.txt\r\n");
  dir.write("x^y (1) !z!;=,.cmd", "@echo ran> ran-2.txt\r\n");
  CHECK_EQ(runLine("cmd /c start \"\" " + *desktop::cmdQuoted("a&b.cmd"), dir.path()), DWORD(0));
  CHECK_EQ(runLine("cmd /c start \"\" " + *desktop::cmdQuoted("x^y (1) !z!;=,.cmd"), dir.path()), DWORD(0));
  bool ran1 = waitForFile(dir / "ran-1.txt");
  if (!ran1 && check::wine()) SKIP("this Wine's start opened no launcher at all (no console for it without a display)");
  CHECK(ran1);
  CHECK(waitForFile(dir / "ran-2.txt"));
  Sleep(1000);
  CHECK(!exists(dir / "ran-b.txt"));

  // The same line with the bare name does run b.cmd: the check above can fail.
  runLine("cmd /c start \"\" a&b.cmd", dir.path());
  CHECK(waitForFile(dir / "ran-b.txt"));
}

// A batch file stands in for PowerShell (found through PATH and PATHEXT like the real one):
// it records the TARGETS it was given and exits with the code the test chooses.
TEST_CASE(desktop_shortcuts_hand_the_launchers_to_powershell) {
  check::TempDir bin;
  bin.write("powershell.bat", "@set TARGETS> \"%~dp0targets.txt\"\r\n@exit /b %TAMSEL_CHECK_CODE%\r\n");
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  check::EnvVar path("PATH", bin.path() + ";" + narrow(sys));
  const std::vector<std::string> launchers{"C:\\Games\\a b\\Demo (recomp).cmd", "C:\\Games\\y&z.bat"};
  {
    check::EnvVar code("TAMSEL_CHECK_CODE", std::string("0"));
    auto made = desktop::makeShortcuts(launchers, "demo");
    REQUIRE(made.ok());
    CHECK_EQ(*made, std::string("The shortcuts are on your desktop."));
    CHECK_EQ(check::readFile(bin / "targets.txt"),
             std::string("TARGETS=C:\\Games\\a b\\Demo (recomp).cmd|C:\\Games\\y&z.bat\r\n"));
  }
  {
    check::EnvVar code("TAMSEL_CHECK_CODE", std::string("3"));
    auto made = desktop::makeShortcuts(launchers, "demo");
    REQUIRE(!made.ok());
    CHECK_EQ(made.error().message(), std::string("exit status 3"));
  }
}
