// Start on Windows: the setup runs attached to a pseudo console of 250x50, whose rendered
// output reaches Tamsel through a pipe; a waiter thread closes the console when it ends.
// The child's Wait, TryWait and Kill, and Kill by pid, live here too.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "base/os.h"
#include "base/paths.h"
#include "base/wide.h"
#include "term/cmdline.h"
#include "term/term.h"
#include "term/win.h"

namespace tamsel::term {
namespace win {

Error sysError(DWORD code, const std::string& what, const std::string& file) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    text = narrow(std::wstring_view(buf, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  if (buf) LocalFree(buf);
  if (size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, file.empty() ? "the file" : file);
  if (text.empty()) {
    char num[32];
    std::snprintf(num, sizeof num, "error 0x%08lx", static_cast<unsigned long>(code));
    text = num;
  }
  return Error(what.empty() ? text : what + ": " + text, ErrorDomain::windows, static_cast<int>(code));
}

namespace {

bool isFile(const std::string& p) {
  DWORD a = GetFileAttributesW(widen(p).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t end = s.find(sep, at);
    out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

std::vector<std::string> pathExts() {
  std::vector<std::string> exts;
  for (std::string e : split(os::env("PATHEXT").value_or(""), ';')) {
    if (e.empty()) continue;
    if (e[0] != '.') e.insert(e.begin(), '.');
    exts.push_back(lower(e));
  }
  if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};
  return exts;
}

// The file as written when it has an extension, then with each extension appended.
std::optional<std::string> findExecutable(const std::string& file, const std::vector<std::string>& exts) {
  if (!path::ext(path::base(file)).empty() && isFile(file)) return file;
  for (const auto& e : exts)
    if (isFile(file + e)) return file + e;
  return std::nullopt;
}

}  // namespace

Result<std::string> lookPathIn(const std::string& dir, const std::string& name) {
  std::vector<std::string> exts = pathExts();
  if (name.find_first_of(":\\/") != std::string::npos) {
    // CreateProcessW would look for a relative path in Tamsel's folder; the child's folder
    // is what the caller means.
    std::string file = path::isAbs(name) || dir.empty() ? name : path::join({dir, name});
    if (auto f = findExecutable(file, exts)) return *f;
    return Error("exec: \"" + name + "\": file does not exist");
  }
  if (!name.empty()) {
    for (std::string d : split(os::env("PATH").value_or(""), ';')) {
      if (d.size() >= 2 && d.front() == '"' && d.back() == '"') d = d.substr(1, d.size() - 2);
      // Only absolute folders: "", "." and relative entries would search the current folder.
      if (!path::isAbs(d)) continue;
      if (auto f = findExecutable(path::join({d, name}), exts)) return *f;
    }
  }
  return Error("exec: \"" + name + "\": executable file not found in %PATH%");
}

AttrList::~AttrList() {
  if (list_) DeleteProcThreadAttributeList(list_);
}

Status AttrList::init(DWORD n) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, n, 0, &size);  // asks for the size
  if (size == 0) return sysError(GetLastError());
  buf_.assign(size, 0);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
  if (!InitializeProcThreadAttributeList(list, n, 0, &size)) return sysError(GetLastError());
  list_ = list;
  return {};
}

Status AttrList::set(DWORD_PTR attribute, void* value, size_t size) {
  if (!UpdateProcThreadAttribute(list_, 0, attribute, value, size, nullptr, nullptr))
    return sysError(GetLastError());
  return {};
}

}  // namespace win

using win::Handle;

Result<std::string> lookPath(const std::string& name) { return win::lookPathIn("", name); }

namespace {

// The pseudo console functions, looked up at run time: a kernel32 older than Windows 10 1809
// lacks them, and Tamsel must still start there and explain why a build cannot run.
using HPCON_ = void*;
using CreatePC = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, HPCON_*);
using ClosePC = void(WINAPI*)(HPCON_);
constexpr DWORD_PTR kAttrPseudoConsole = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
constexpr DWORD kStartFlags = 0x00080400;  // EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT
static_assert(sizeof(void*) != 8 || sizeof(STARTUPINFOEXW) == 112, "the extended start-up record");

struct ConPtyApi {
  CreatePC create = nullptr;
  ClosePC close = nullptr;
};

const ConPtyApi& conPty() {
  static const ConPtyApi api = [] {
    ConPtyApi a;
    if (HMODULE k = GetModuleHandleW(L"kernel32.dll")) {
      a.create = reinterpret_cast<CreatePC>(reinterpret_cast<void*>(GetProcAddress(k, "CreatePseudoConsole")));
      a.close = reinterpret_cast<ClosePC>(reinterpret_cast<void*>(GetProcAddress(k, "ClosePseudoConsole")));
    }
    if (!a.create || !a.close) a = {};
    return a;
  }();
  return api;
}

// An owned pseudo console.
class PseudoConsole {
 public:
  PseudoConsole() = default;
  PseudoConsole(const PseudoConsole&) = delete;
  PseudoConsole& operator=(const PseudoConsole&) = delete;
  ~PseudoConsole() { reset(); }
  HPCON_* out() { return &h_; }
  HPCON_ get() const { return h_; }
  HPCON_ release() {
    HPCON_ h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_) conPty().close(h_);
    h_ = nullptr;
  }

 private:
  HPCON_ h_ = nullptr;
};

// One end of a pipe as a stream. The handle is closed by Close, but never while a read or
// write on another thread still uses it: then the last of those closes it.
class PipeStream : public Stream {
 public:
  PipeStream(Handle h, const char* name) : h_(std::move(h)), name_(name) {}
  Result<size_t> Read(char* buf, size_t n) override;
  Result<size_t> Write(const char* buf, size_t n) override;
  void Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (busy_ == 0) h_.reset();
  }

 private:
  HANDLE enter() {
    std::lock_guard lock(mu_);
    if (closed_) return nullptr;
    ++busy_;
    return h_.get();
  }
  void leave() {
    std::lock_guard lock(mu_);
    if (--busy_ == 0 && closed_) h_.reset();
  }

  std::mutex mu_;
  Handle h_;
  const char* name_;
  bool closed_ = false;
  int busy_ = 0;
};

Result<size_t> PipeStream::Read(char* buf, size_t n) {
  HANDLE h = enter();
  if (!h) return Error(std::string("read ") + name_ + ": file already closed");
  DWORD want = n > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(n);
  Result<size_t> result = size_t{0};
  while (want > 0) {
    DWORD got = 0;
    if (ReadFile(h, buf, want, &got, nullptr)) {
      if (got == 0) continue;  // an empty write on the other side, not the end
      result = size_t{got};
    } else if (DWORD e = GetLastError(); e != ERROR_BROKEN_PIPE && e != ERROR_HANDLE_EOF) {
      result = win::sysError(e, std::string("read ") + name_);
    }
    break;
  }
  leave();
  return result;
}

Result<size_t> PipeStream::Write(const char* buf, size_t n) {
  HANDLE h = enter();
  if (!h) return Error(std::string("write ") + name_ + ": file already closed");
  size_t done = 0;
  Result<size_t> result = n;
  while (done < n) {
    DWORD chunk = n - done > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(n - done);
    DWORD put = 0;
    if (!WriteFile(h, buf + done, chunk, &put, nullptr)) {
      result = win::sysError(GetLastError(), std::string("write ") + name_);
      break;
    }
    done += put;
  }
  leave();
  return result;
}

}  // namespace

// A child of Start. Its process handle stays open for as long as the Child lives (in a Proc
// or its waiter), so the pid cannot pass to another process meanwhile.
struct Proc::Child {
  DWORD pid = 0;
  Handle process;
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;  // the waiter saw it end
  uint32_t code = 0;  // once done

  void kill();
};

namespace {

// The children of Start by pid; a pid reused by a later Start replaces its entry. An entry
// whose child is gone stands for a child that ended: its pid may be anyone's by now.
std::mutex childrenMu;
std::map<DWORD, std::weak_ptr<Proc::Child>>& children() {
  static std::map<DWORD, std::weak_ptr<Proc::Child>> m;
  return m;
}

// The system's own taskkill, not whatever a folder early in PATH calls taskkill.
void taskkill(int64_t pid) {
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  std::string program = n > 0 && n < MAX_PATH ? narrow(std::wstring_view(sys, n)) + "\\taskkill.exe" : "taskkill";
  (void)Command(program, {"/T", "/F", "/PID", std::to_string(pid)}).run();
}

void waiter(std::shared_ptr<Proc::Child> child, HPCON_ console) {
  WaitForSingleObject(child->process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(child->process.get(), &code)) code = 0;  // unreadable counts as 0
  conPty().close(console);  // ends the console's output: Reader sees the end after what is left
  std::lock_guard lock(child->mu);
  child->code = code;
  child->done = true;
  child->ended.notify_all();
}

}  // namespace

Result<Proc> Start(const std::string& dir, const std::string& name, const std::vector<std::string>& args) {
  TAMSEL_TRY_ASSIGN(std::string program, win::lookPathIn(dir, name));

  Handle inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(inRead.out(), inWrite.out(), nullptr, 0)) return win::sysError(GetLastError());
  if (!CreatePipe(outRead.out(), outWrite.out(), nullptr, 0)) return win::sysError(GetLastError());

  PseudoConsole console;
  HRESULT hr = conPty().create ? conPty().create(COORD{kColumns, kRows}, inRead.get(), outWrite.get(), 0, console.out())
                               : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // The console holds its own copies of its ends; ours would keep the pipes from ever ending.
  inRead.reset();
  outWrite.reset();
  if (FAILED(hr)) {
    *console.out() = nullptr;
    return Error::wrap("no pseudo console (Windows 10 1809 or later is needed): ",
                       win::sysError(static_cast<DWORD>(hr)));
  }

  // On a failure from here on: the pipe ends go before the console, since closing a console
  // whose output nobody drains may wait for a reader forever.
  auto fail = [&](Error e) -> Error {
    outRead.reset();
    inWrite.reset();
    console.reset();
    return e;
  };
  win::AttrList attrs;  // deleted on every way out of Start
  if (auto s = attrs.init(1); !s) return fail(s.error());
  if (auto s = attrs.set(kAttrPseudoConsole, console.get(), sizeof(HPCON_)); !s) return fail(s.error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(STARTUPINFOEXW);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // with null handles: the console is the only stdio
  si.lpAttributeList = attrs.get();
  std::wstring cmdline = widen(commandLine(program, args));
  std::wstring wdir = widen(dir);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, kStartFlags, nullptr,
                      wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi))
    return fail(win::sysError(GetLastError(), "", program));
  CloseHandle(pi.hThread);

  auto child = std::make_shared<Proc::Child>();
  child->pid = pi.dwProcessId;
  child->process.reset(pi.hProcess);
  {
    std::lock_guard lock(childrenMu);
    children()[child->pid] = child;
  }
  std::thread(waiter, child, console.release()).detach();

  Proc proc;
  proc.Reader = std::make_shared<PipeStream>(std::move(outRead), "conout");
  proc.Writer = std::make_shared<PipeStream>(std::move(inWrite), "conin");
  proc.Pid = pi.dwProcessId;
  proc.child = std::move(child);
  return proc;
}

int64_t Proc::Wait() {
  int64_t code;
  {
    std::unique_lock lock(child->mu);
    child->ended.wait(lock, [&] { return child->done; });
    code = child->code;  // unsigned 32 bits, widened: never negative
  }
  Writer->Close();
  Reader->Close();
  return code;
}

std::optional<int64_t> Proc::TryWait() {
  std::lock_guard lock(child->mu);
  if (!child->done) return std::nullopt;
  return child->code;
}

void Proc::Kill() { child->kill(); }

void Proc::Child::kill() {
  if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return;  // ended: nothing is left to end
  taskkill(pid);  // the handle held here keeps the pid this child's until taskkill is done
}

void Kill(int64_t pid) {
  if (pid <= 0 || pid > 0xffffffffLL) return;
  std::shared_ptr<Proc::Child> child;
  {
    std::lock_guard lock(childrenMu);
    auto it = children().find(static_cast<DWORD>(pid));
    if (it != children().end() && !(child = it->second.lock())) return;  // ended and forgotten
  }
  if (child) return child->kill();
  taskkill(pid);  // a pid Start never gave is the caller's to vouch for
}

}  // namespace tamsel::term
