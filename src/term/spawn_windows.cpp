// Command on Windows: helper programs start hidden and without a console, with
// their standard streams on NUL unless the output is captured.
#include <windows.h>

#include <cwctype>
#include <optional>

#include "base/wide.h"
#include "term/cmdline.h"
#include "term/term.h"
#include "term/win.h"

namespace tamsel::term {

using win::Handle;

namespace {

constexpr DWORD kNoWindow = 0x08000000;  // CREATE_NO_WINDOW
constexpr DWORD_PTR kAttrHandleList = 0x00020002;  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST

bool sameKey(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// Windows keys are case-insensitive; entries such as "=C:=C:\dir" (a drive's current
// folder) begin with "=", so the key ends at the first "=" after the first character.
std::wstring_view keyOf(std::wstring_view entry) {
  size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Tamsel's environment with extra's "KEY=value" entries in place of those of the same key,
// as the double-NUL-terminated block CreateProcessW takes.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) env.emplace_back(e);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& entry : extra) {
    std::wstring w = widen(entry);
    if (w.find(L'=', 1) == std::wstring::npos) continue;  // not a KEY=value entry
    std::wstring_view key = keyOf(w);
    bool replaced = false;
    for (auto it = env.begin(); it != env.end();) {
      if (!sameKey(keyOf(*it), key)) {
        ++it;
      } else if (!replaced) {
        *it++ = w;
        replaced = true;
      } else {
        it = env.erase(it);
      }
    }
    if (!replaced) env.push_back(w);
  }
  std::wstring out;
  for (const auto& e : env) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  if (env.empty()) out += L'\0';
  return out;
}

Result<Handle> openNul() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle h(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return win::sysError(GetLastError(), "open NUL");
  return h;
}

}  // namespace

struct Cmd::Impl {
  Handle process;
  Handle out;  // read end of the captured standard output
  bool started = false, waited = false;
  int64_t code = 0;
  std::optional<Error> cut;  // the output could not be read to its end
};

Cmd::Cmd(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)), impl_(std::make_unique<Impl>()) {}
Cmd::Cmd(Cmd&&) noexcept = default;
Cmd& Cmd::operator=(Cmd&&) noexcept = default;
Cmd::~Cmd() = default;  // a helper that was only started runs on; its handles close

Status Cmd::start() {
  if (impl_->started) return Error("exec: already started");
  TAMSEL_TRY_ASSIGN(std::string program, win::lookPathIn(Dir, program_));
  TAMSEL_TRY_ASSIGN(Handle nul, openNul());
  Handle outRead, outWrite;
  if (CaptureOutput) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(outRead.out(), outWrite.out(), &sa, 0)) return win::sysError(GetLastError(), "pipe");
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);  // only the child's end goes over
  }
  // Only these handles are inherited, not whatever else Tamsel's threads made inheritable.
  HANDLE inherit[2] = {nul.get(), outWrite.get()};
  win::AttrList attrs;
  if (auto s = attrs.init(1); !s) return s.error();
  if (auto s = attrs.set(kAttrHandleList, inherit, (CaptureOutput ? 2 : 1) * sizeof(HANDLE)); !s) return s.error();

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = CaptureOutput ? outWrite.get() : nul.get();
  si.StartupInfo.hStdError = nul.get();
  si.lpAttributeList = attrs.get();

  std::wstring cmdline = widen(commandLine(program, args_));
  std::wstring env = Env.empty() ? std::wstring() : environmentBlock(Env);
  std::wstring wdir = widen(Dir);
  DWORD flags = kNoWindow | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE, flags, env.empty() ? nullptr : env.data(),
                      wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi))
    return win::sysError(GetLastError(), "exec " + program, program);
  CloseHandle(pi.hThread);
  impl_->process.reset(pi.hProcess);
  impl_->out = std::move(outRead);
  impl_->started = true;
  pid_ = pi.dwProcessId;
  return {};
}

Result<int64_t> Cmd::wait() {
  if (!impl_->started) return Error("exec: not started");
  if (impl_->waited) return impl_->cut ? Result<int64_t>(*impl_->cut) : impl_->code;
  DWORD readErr = ERROR_SUCCESS;
  if (impl_->out.valid()) {
    // All of it before waiting: a child blocked on a full pipe would never end.
    char buf[65536];
    DWORD got;
    while (ReadFile(impl_->out.get(), buf, sizeof buf, &got, nullptr)) output_.append(buf, got);
    // A broken pipe is the end of the output; anything else cut it short.
    if (DWORD e = GetLastError(); e != ERROR_BROKEN_PIPE && e != ERROR_HANDLE_EOF) readErr = e;
    impl_->out.reset();  // a child still writing now fails instead of waiting for a reader
  }
  if (WaitForSingleObject(impl_->process.get(), INFINITE) == WAIT_FAILED)
    return win::sysError(GetLastError(), "wait");
  DWORD code = 0;
  if (!GetExitCodeProcess(impl_->process.get(), &code)) return win::sysError(GetLastError(), "wait");
  impl_->waited = true;
  impl_->code = static_cast<int64_t>(code);
  // Output cut short is not the program's answer: say so rather than pass on a part of it.
  if (readErr != ERROR_SUCCESS) impl_->cut = win::sysError(readErr, "read output of " + program_);
  if (impl_->cut) return *impl_->cut;
  return impl_->code;
}

Result<int64_t> Cmd::run() {
  if (auto s = start(); !s) return s.error();
  return wait();
}

Cmd Command(std::string program, std::vector<std::string> args) {
  return Cmd(std::move(program), std::move(args));
}

}  // namespace tamsel::term
