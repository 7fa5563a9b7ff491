// The Windows backend of term: quoting against the real CommandLineToArgvW, program lookup,
// Start and Wait, Kill and Command. This program itself serves as the child (CHILD modes).
#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>

#include "term/cmdline.h"
#include "term/cmdline_cases.h"
#include "term/term.h"
#include "windows/check.h"

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

// Runs the term functions against the real Windows calls, with this same executable as the child
// program. A case hands --child, a mode name and arguments to Start or Command; the matching CHILD
// body runs in the new process and answers through its output, its exit code or a file in a
// scratch folder. For a child of Start, drain reads the output until the stream ends and Wait then
// gives the exit code. Where Wine cannot show a result the case is skipped, after its processes
// have ended.
std::vector<std::string> argvOf(const std::string& line) {
  std::vector<std::string> out;
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(widen(line).c_str(), &n);
  for (int i = 0; argv && i < n; ++i) out.push_back(narrow(argv[i]));
  if (argv) LocalFree(argv);
  return out;
}

void writeAll(HANDLE h, const std::string& s) {
  DWORD put;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &put, nullptr);
}

// Reads Reader to its end; nullopt if it did not end in time (the child is then killed so
// the program does not hang).
std::optional<std::string> drain(term::Proc& p, std::chrono::seconds limit = 60s) {
  auto reader = p.Reader;
  auto all = std::async(std::launch::async, [reader] {
    std::string out;
    char buf[4096];
    while (true) {
      auto n = reader->Read(buf, sizeof buf);
      // A failed read and a read of nothing both count as the end, so a value from drain says that
      // the stream ended, not how.
      if (!n || *n == 0) break;
      out.append(buf, *n);
    }
    return out;
  });
  if (all.wait_for(limit) == std::future_status::ready) return all.get();
  // Ending the child is what lets the blocked Read return. Leaving without it would not help,
  // since the future of std::async waits for its task when it is destroyed.
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(p.Pid))) {
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
  all.wait();
  return std::nullopt;
}

// A process handle is signaled once the process has ended, so only a timeout means alive. With
// waitMs 0 this asks about the present moment; with 10000 it gives the process up to ten seconds
// to end. A pid that cannot be opened counts as ended.
bool running(DWORD pid, DWORD waitMs = 0) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return false;
  bool alive = WaitForSingleObject(h, waitMs) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

void terminate(DWORD pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
}

// Polls every 10 ms, up to 1000 times, so for about ten seconds, and returns an empty string after
// that. The closing line feed marks the text as complete: "41" may be the first half of a pid,
// "412\n" is not.
std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    std::string s = check::readFile(path);
    if (!s.empty() && s.back() == '\n') return s;
    Sleep(10);
  }
  return "";
}

// Compares paths without regard to case, because a found name may carry its extension as PATHEXT
// spells it: tool.EXE and tool.exe are the same file.
bool same(std::string a, std::string b) {
  return CompareStringOrdinal(widen(a).c_str(), -1, widen(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// unsigned long has 32 bits on Windows, so codes up to 4294967295 come through unchanged.
CHILD(exit) { return static_cast<uint32_t>(std::strtoul(check::childArgs().at(0).c_str(), nullptr, 10)); }

CHILD(print) {
  std::printf("%s", check::childArgs().at(0).c_str());
  return 0;
}

CHILD(env) {
  auto v = tamsel::widen(check::childArgs().at(0));
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(v.c_str(), buf, 4096);
  // A length of 0 stands for a variable that is missing and also for one that is empty, so both
  // print <unset>.
  std::printf("%s", n ? narrow(std::wstring_view(buf, n)).c_str() : "<unset>");
  return 0;
}

CHILD(cwd) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  std::printf("%s", narrow(std::wstring_view(buf, n)).c_str());
  return 0;
}

// Ninja's status line on a console: VT output on, each step drawn over the last with a
// carriage return and an erase to the line's end, one line feed at the very end.
CHILD(redraw) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when the output is a pipe or a file; the mode is then left alone and the
  // same bytes are written.
  if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  std::printf("-- Configuring done\n");
  for (int i = 1; i <= 3; ++i) {
    std::printf("\r[%d/3] Building C object CMakeFiles\\demo.dir\\src\\part%02d.c.obj\x1b[K", i, i);
    std::fflush(stdout);
    Sleep(150);  // longer than the console takes to render a frame: each step is drawn
  }
  std::printf("\n");
  return 0;
}

// Writes the arguments after the file name into the file, one "[arg]" per line.
CHILD(args) {
  const auto& a = check::childArgs();
  std::string out;
  for (size_t i = 1; i < a.size(); ++i) out += "[" + a[i] + "]\n";
  HANDLE h = CreateFileW(widen(a.at(0)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  writeAll(h, out);
  CloseHandle(h);
  return 0;
}

// Long enough for a case to find the process alive, yet a child that is left behind still ends by
// itself after two minutes.
CHILD(sleep) {
  Sleep(120000);
  return 0;
}

// Starts a grandchild, writes its pid to the file named first, then sleeps.
CHILD(tree) {
  std::wstring line = widen(term::commandLine(check::selfPath(), {"--child", "sleep"}));
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it gets the string's own
  // mutable buffer.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
  // Closing the handles does not end the grandchild; it runs on and is reached by its pid alone.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  HANDLE h = CreateFileW(widen(check::childArgs().at(0)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The line feed tells waitForFile that the whole pid has been written.
  writeAll(h, std::to_string(pi.dwProcessId) + "\n");
  CloseHandle(h);
  Sleep(120000);
  return 0;
}

// Each row is checked twice: Windows itself must agree with the table, then splitCommandLine must
// agree with Windows. A wrong row fails the first check, a wrong parser the second.
TEST_CASE(cmdline_split_matches_CommandLineToArgvW) {
  for (const auto& [line, want] : term::cases::splits()) {
    CHECK_EQ(argvOf(line), want);
    CHECK_EQ(term::splitCommandLine(line), argvOf(line));
  }
}

TEST_CASE(cmdline_round_trip_through_CommandLineToArgvW) {
  const auto& args = term::cases::roundTripArgs();
  for (const auto& program : term::cases::roundTripPrograms()) {
    std::vector<std::string> want{program};
    want.insert(want.end(), args.begin(), args.end());
    CHECK_EQ(argvOf(term::commandLine(program, args)), want);
  }
}

TEST_CASE(lookPath_uses_PATH_and_PATHEXT_but_not_the_current_folder) {
  check::TempDir bin, other, here;
  for (const char* f : {"tool.exe", "tool.cmd", "only.bat", "named.txt"}) bin.write(f, "x");
  other.write("tool.com", "x");
  here.write("hereonly.exe", "x");
  // PATH holds a relative folder, an empty entry and "." ahead of a folder in quotes. The lookup
  // has to pass over the first three and take the quotes off the fourth.
  check::EnvVar path("PATH", "relative;;.;\"" + bin.path() + "\";" + other.path());
  check::EnvVar ext("PATHEXT", ".COM;.EXE;.BAT;.CMD");
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  // The current folder now holds hereonly.exe, and "." is on PATH, so finding it would show that
  // the current folder is searched. The old folder is set again at the end, as the setting is
  // shared by the whole process and Windows does not remove a folder in use as a current one.
  SetCurrentDirectoryW(widen(here.path()).c_str());

  auto tool = term::lookPath("tool");
  CHECK(tool && same(*tool, bin / "tool.exe"));  // the first folder wins, PATHEXT order inside it
  auto only = term::lookPath("only");
  CHECK(only && same(*only, bin / "only.bat"));
  auto written = term::lookPath("tool.cmd");
  CHECK(written && same(*written, bin / "tool.cmd"));
  // named.txt is in a PATH folder, but .TXT is not in PATHEXT.
  CHECK(!term::lookPath("named"));
  auto missing = term::lookPath("hereonly");
  CHECK(!missing);
  if (!missing) CHECK_EQ(missing.error().message(), std::string("exec: \"hereonly\": executable file not found in %PATH%"));
  // A name with a folder in it is looked up in that folder, and PATHEXT still supplies the
  // extension.
  auto direct = term::lookPath(bin / "tool");
  CHECK(direct && same(*direct, bin / "tool.exe"));
  {
    check::EnvVar cmdFirst("PATHEXT", ".CMD;.EXE");
    auto cmd = term::lookPath("tool");
    CHECK(cmd && same(*cmd, bin / "tool.cmd"));
  }
  {
    // Without PATHEXT a built-in list has to serve, and .com must be in it.
    check::EnvVar none("PATHEXT", std::nullopt);
    auto com = term::lookPath(other / "tool");
    CHECK(com && same(*com, other / "tool.com"));
  }
  SetCurrentDirectoryW(cwd);
}

TEST_CASE(start_and_wait_give_the_exit_code) {
  check::TempDir dir;
  // The last two codes have the top bit set. They must come back as 2147483648 and 4294967294, not
  // as negative numbers.
  for (uint32_t code : {0u, 3u, 255u, 0x80000000u, 0xfffffffeu}) {
    auto p = term::Start(dir.path(), check::selfPath(), {"--child", "exit", std::to_string(code)});
    REQUIRE(p);
    CHECK(drain(*p).has_value());
    CHECK_EQ(p->Wait(), static_cast<int64_t>(code));
    // A second Wait has to give the same code again.
    CHECK_EQ(p->Wait(), static_cast<int64_t>(code));
  }
}

TEST_CASE(start_passes_arguments_and_working_folder) {
  check::TempDir dir;
  // The file name goes to the args mode itself, so the six arguments from "" on appear in the
  // file. They cover what quoting can break: an empty argument, a blank, an inner quote, and a
  // final backslash, which must not escape the closing quote in "f g\".
  std::vector<std::string> args = {"--child", "args", dir / "args.txt", "", "a b", "c\"d", "e\\", "f g\\", "\xc3\xbc"};
  auto p = term::Start(dir.path(), check::selfPath(), args);
  REQUIRE(p);
  CHECK(drain(*p).has_value());
  CHECK_EQ(p->Wait(), 0);
  CHECK_EQ(check::readFile(dir / "args.txt"), std::string("[]\n[a b]\n[c\"d]\n[e\\]\n[f g\\]\n[\xc3\xbc]\n"));

  // A relative path is the working folder's.
  CopyFileW(widen(check::selfPath()).c_str(), widen(dir / "copy.exe").c_str(), FALSE);
  auto rel = term::Start(dir.path(), ".\\copy", {"--child", "exit", "7"});
  REQUIRE(rel);
  CHECK(drain(*rel).has_value());
  CHECK_EQ(rel->Wait(), 7);
}

TEST_CASE(start_output_through_the_pseudo_console) {
  check::TempDir dir;
  auto p = term::Start(dir.path(), check::selfPath(), {"--child", "print", "hello from the console"});
  REQUIRE(p);
  auto out = drain(*p);
  CHECK(out.has_value());
  CHECK_EQ(p->Wait(), 0);
  if (check::wine() && out && out->find("hello") == std::string::npos)
    SKIP("Wine 8 delivers no pseudo-console output when STARTF_USESTDHANDLES is set with null handles"
         " (the flag real Windows needs); the stream still ended and the exit code came through");
  CHECK(out && out->find("hello from the console") != std::string::npos);  // no RE2 here for Clean
}

// Whether the text at pos starts a line as the transcript sees it once cleaned: after a
// carriage return, a line feed or a move to a row's first column, other sequences aside.
bool atLineStart(const std::string& s, size_t pos) {
  // Walks back over control sequences until something decides. In "\r ESC[K [1/3]", written
  // without the blanks, the K leads back to its ESC, and the carriage return before that makes it
  // a line start.
  while (pos > 0) {
    char c = s[pos - 1];
    if (c == '\r' || c == '\n') return true;
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    size_t esc = s.rfind("\x1b[", pos - 1);
    if (esc == std::string::npos) return false;
    std::string params = s.substr(esc + 2, pos - 1 - (esc + 2));
    // Anything but parameters between ESC[ and the letter means the letter is plain text: in
    // "ESC[Kab" the b finds "Ka" there, so the text is in mid-line.
    if (params.find_first_not_of("0123456789;?") != std::string::npos) return false;
    // ESC[12;1H moves to column 1 and counts. ESC[5;11H does not, because its last two characters
    // are "11", not ";1".
    if (c == 'H' && params.size() > 2 && params.substr(params.size() - 2) == ";1") return true;
    pos = esc;
  }
  return true;
}

// The cursor steps forward (ESC [ n C) a console writes for blanks, as the spaces they stand for.
std::string forwardAsSpaces(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool csi = s.compare(i, 2, "\x1b[") == 0;
    size_t end = i + 2;
    while (csi && end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (csi && end < s.size() && s[end] == 'C') {
      // ESC[3C gives three spaces, and ESC[C, without a number, gives one. i then rests on the C,
      // and the loop's own step moves past it.
      out.append(end == i + 2 ? 1 : std::stoul(s.substr(i + 2, end - i - 2)), ' ');
      i = end;
      continue;
    }
    out += s[i];
  }
  return out;
}

// What the pseudo console makes of Ninja's redrawn status line: each step it draws begins a
// line, so the transcript counts it as progress.
TEST_CASE(start_status_line_redraws_through_the_pseudo_console) {
  check::TempDir dir;
  auto p = term::Start(dir.path(), check::selfPath(), {"--child", "redraw"});
  REQUIRE(p);
  auto out = drain(*p);
  CHECK(out.has_value());
  CHECK_EQ(p->Wait(), 0);
  if (check::wine() && out && out->find("Building") == std::string::npos)
    SKIP("Wine 8 delivers no pseudo-console output when STARTF_USESTDHANDLES is set with null handles"
         " (the flag real Windows needs), so what it makes of a redrawn line cannot be read here");
  REQUIRE(out);
  // This has to come before the searches, since the blanks in the text looked for may have been
  // sent as cursor steps.
  out = forwardAsSpaces(*out);
  CHECK(out->find("[3/3] Building C object CMakeFiles\\demo.dir\\src\\part03.c.obj") != std::string::npos);
  int steps = 0;
  for (size_t at = out->find("/3] Building"); at != std::string::npos; at = out->find("/3] Building", at + 1)) {
    ++steps;
    // at is the slash of "[2/3]", so the bracket that opens the step is two characters back.
    CHECK(at >= 2 && (*out)[at - 2] == '[' && atLineStart(*out, at - 2));
  }
  // The console may draw a step more than once, so three is the least, not the exact count.
  CHECK(steps >= 3);
  check::note("the console's output for three redraws: " + std::to_string(out->size()) + " bytes");
}

TEST_CASE(start_errors) {
  check::TempDir dir;
  auto missing = term::Start(dir.path(), "tamsel-no-such-program", {});
  REQUIRE(!missing);
  CHECK_EQ(missing.error().message(), std::string("exec: \"tamsel-no-such-program\": executable file not found in %PATH%"));

  dir.write("broken.exe", "not a program");
  auto broken = term::Start(dir.path(), dir / "broken.exe", {});
  CHECK(!broken);
  // The wording of this error is only noted, while the lookup error above is compared in full.
  if (!broken) check::note("not a program: " + broken.error().message());

  auto noFolder = term::Start(dir / "missing", check::selfPath(), {"--child", "exit", "0"});
  CHECK(!noFolder);
  if (!noFolder) check::note("missing folder: " + noFolder.error().message());
}

TEST_CASE(kill_ends_the_tree) {
  check::TempDir dir;
  auto p = term::Start(dir.path(), check::selfPath(), {"--child", "tree", dir / "gc.txt"});
  REQUIRE(p);
  // The output is read on a second thread while this one waits for the pid file and kills the
  // tree. The limit is longer than drain's usual one to leave time for both.
  auto reading = std::async(std::launch::async, [&] { return drain(*p, 120s); });
  std::string gcText = waitForFile(dir / "gc.txt");
  REQUIRE(!gcText.empty());
  auto gc = static_cast<DWORD>(std::stoul(gcText));
  auto child = static_cast<DWORD>(p->Pid);
  CHECK(running(child) && running(gc));
  term::Kill(p->Pid);
  bool childGone = !running(child, 10000), gcGone = !running(gc, 10000);
  if (check::wine() && !childGone) {
    // Both processes are ended by hand here; otherwise reading would wait for sleeping children.
    terminate(gc);
    terminate(child);
    reading.wait();
    p->Wait();
    SKIP("Wine's taskkill knows only /f, /im and /pid: \"/T /F /PID n\" exits 1 and kills nothing,"
         " so a tree kill cannot be shown under Wine (Kill ran taskkill and returned)");
  }
  CHECK(childGone);
  CHECK(gcGone);
  if (!gcGone) terminate(gc);
  CHECK(reading.get().has_value());
  CHECK_EQ(p->Wait(), 1);  // taskkill /F ends a process with exit code 1
  term::Kill(p->Pid);      // gone by now: returns quietly
}

TEST_CASE(command_captures_output_with_env_and_folder) {
  check::TempDir dir;
  check::EnvVar old("TAMSEL_CHECK_VAR", "old");
  term::Cmd env = term::Command(check::selfPath(), {"--child", "env", "TAMSEL_CHECK_VAR"});
  env.CaptureOutput = true;
  env.Env = {"tamsel_check_var=new"};  // keys are case-insensitive: this replaces the old one
  auto code = env.run();
  REQUIRE(code);
  CHECK_EQ(*code, 0);
  CHECK_EQ(env.output(), std::string("new"));

  term::Cmd cwd = term::Command(check::selfPath(), {"--child", "cwd"});
  cwd.CaptureOutput = true;
  cwd.Dir = dir.path();
  REQUIRE(cwd.run());
  CHECK(same(cwd.output(), dir.path()));

  term::Cmd quiet = term::Command(check::selfPath(), {"--child", "print", "to NUL"});
  CHECK_EQ(quiet.run().value(), 0);
  CHECK_EQ(quiet.output(), std::string());

  // 2147483653 does not fit a signed 32-bit integer, so it shows that run and a later wait both
  // keep the code in a wider type.
  term::Cmd big = term::Command(check::selfPath(), {"--child", "exit", "2147483653"});
  auto bigCode = big.run();
  CHECK(bigCode && *bigCode == 2147483653LL);
  CHECK(bigCode && big.wait().value() == 2147483653LL);

  term::Cmd missing = term::Command("tamsel-no-such-program", {});
  CHECK(!missing.start());
  // After a failed start there is no process, and wait has to report an error instead of a code.
  CHECK(!missing.wait());
}

TEST_CASE(command_runs_the_command_interpreter) {
  check::TempDir dir;
  term::Cmd echo = term::Command("cmd", {"/c", "echo hello"});
  echo.CaptureOutput = true;
  auto code = echo.run();
  REQUIRE(code);
  CHECK_EQ(*code, 0);
  CHECK_EQ(echo.output(), std::string("hello\r\n"));

  // The argument holds a blank and so arrives in quotes, which %~1 takes off. out.txt is a
  // relative name, so finding it in dir shows that Dir was used, and the 3 of exit /b must come
  // back through cmd.
  dir.write("job.bat", "@echo %~1> out.txt\r\n@exit /b 3\r\n");
  term::Cmd bat = term::Command("cmd", {"/c", "job.bat", "with space"});
  bat.Dir = dir.path();
  auto batCode = bat.run();
  REQUIRE(batCode);
  CHECK_EQ(*batCode, 3);
  CHECK_EQ(check::readFile(dir / "out.txt"), std::string("with space\r\n"));
}
