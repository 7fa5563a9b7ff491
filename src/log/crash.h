// The crash path: a fault (a bad memory access, an illegal instruction, a stack overflow) may
// strike anywhere, inside the allocator or with any lock held, so what its record needs is
// made ready by guard() and the record is written with the system's plainest calls only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamsel::crash {

// Opens the launcher log for the handler, takes the zone offset, makes the calling thread
// ready (prepareThread) and installs the handler. Called once, by guard().
void install(const std::string& logPath);

// Gives the calling thread what the handler needs to run on it: room to run even when the
// thread's own stack is what overflowed. Threads that Tamsel starts for its work call it.
void prepareThread();

// "YYYY-MM-DDThh:mm:ss" and "Z" or "+hh:mm" for a time in seconds since 1970 and a zone
// offset in seconds east of UTC, into out (at least kStampSize bytes); returns its length.
// Calls nothing, so the handler may use it.
constexpr size_t kStampSize = 32;
size_t formatStamp(char* out, int64_t unixSeconds, int32_t offsetSeconds);

}  // namespace tamsel::crash
