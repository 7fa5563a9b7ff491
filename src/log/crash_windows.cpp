// The crash path on Windows: an unhandled-exception filter that writes the launcher log's
// records with WriteFile into a log opened beforehand, then hands the exception on, so the
// system's own error reporting ends the process (its dialog runs in a process of its own; a
// box from here could wait for a lock the faulting code holds).
#include <windows.h>

#include <cstring>

#include "base/wide.h"
#include "log/crash.h"

namespace tamsel::crash {
namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;
int32_t zoneOffset = 0;

const char* describe(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    default: return "unhandled exception";
  }
}

void put(HANDLE h, const char* s, size_t n) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD wrote = 0;
  (void)WriteFile(h, s, static_cast<DWORD>(n), &wrote, nullptr);
}
void put(HANDLE h, const char* s) { put(h, s, std::strlen(s)); }

void stamp(HANDLE h) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  auto unixSeconds = static_cast<int64_t>((t.QuadPart - 116444736000000000ULL) / 10000000ULL);
  char buf[kStampSize + 1];
  size_t n = formatStamp(buf, unixSeconds, zoneOffset);
  buf[n++] = ' ';
  put(h, buf, n);
}

// "  0x" and the address in hexadecimal, for the stack dump.
void putAddress(HANDLE h, const void* p) {
  char buf[24] = "  0x";
  auto v = reinterpret_cast<uintptr_t>(p);
  char* q = buf + 4;
  for (int shift = static_cast<int>(sizeof v) * 8 - 4; shift >= 0; shift -= 4) *q++ = "0123456789abcdef"[(v >> shift) & 0xf];
  *q++ = '\n';
  put(h, buf, static_cast<size_t>(q - buf));
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  static volatile LONG busy = 0;
  if (InterlockedExchange(&busy, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;
  const char* what = describe(info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0);
  stamp(logFile);
  put(logFile, "panic: ");
  put(logFile, what);
  put(logFile, "\n");
  void* frames[62];
  USHORT n = CaptureStackBackTrace(0, 62, frames, nullptr);
  for (USHORT i = 0; i < n; ++i) putAddress(logFile, frames[i]);
  stamp(logFile);
  put(logFile, "stopped: ");
  put(logFile, what);
  put(logFile, "\n");
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  put(err, what);
  put(err, "\n");
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void prepareThread() {
  // Room for the filter on a thread whose stack overflowed.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
}

void install(const std::string& logPath) {
  logFile = CreateFileW(widen(logPath).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  TIME_ZONE_INFORMATION tz;
  DWORD which = GetTimeZoneInformation(&tz);
  LONG bias = tz.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : which == TIME_ZONE_ID_STANDARD ? tz.StandardBias : 0);
  if (which != TIME_ZONE_ID_INVALID) zoneOffset = static_cast<int32_t>(-bias * 60);
  prepareThread();
  SetUnhandledExceptionFilter(onCrash);
}

}  // namespace tamsel::crash
