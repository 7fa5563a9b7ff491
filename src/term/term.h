// term: runs programs without ever showing a console. Start puts the setup in a pseudo
// terminal (a pseudo console on Windows) and hands back its output as one byte stream, with
// the child to wait for or kill; Clean strips the terminal's control sequences; Command
// prepares the hidden helper programs the rest of Tamsel runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::term {

// Columns and rows of the terminal a setup runs in.
constexpr int kColumns = 250;
constexpr int kRows = 50;

class Stream {
 public:
  virtual ~Stream() = default;
  // Up to n bytes of what is there; 0 means the end of the stream.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  virtual Result<size_t> Write(const char* buf, size_t n) = 0;
  virtual void Close() = 0;
};

// A started child in its terminal.
struct Proc {
  std::shared_ptr<Stream> Reader;  // "conout": everything the child writes to its terminal
  std::shared_ptr<Stream> Writer;  // "conin": typed input for the child
  int64_t Pid = 0;

  // Blocks until the child has ended, closes both streams and returns its exit code
  // (never negative; a child ended by signal n reports 128 + n). Callable again.
  int64_t Wait();
  // The exit code once the child has ended, nullopt while it runs; never blocks on it.
  std::optional<int64_t> TryWait();
  // Ends the child and every process it started, by force; returns once they are gone.
  // The child's pid is left alone once the child has ended, as it may belong to another
  // process by then (on POSIX systems, what the child left running still goes).
  void Kill();

  // A Proc is itself a stream: reading reads Reader, writing writes Writer.
  Result<size_t> Read(char* buf, size_t n) { return Reader->Read(buf, n); }
  Result<size_t> Write(const char* buf, size_t n) { return Writer->Write(buf, n); }

  // The system's hold on the child (each system defines it), kept for as long as a copy of
  // the Proc lives, so that Kill and TryWait can never reach a process that reused the pid.
  // Empty in a Proc that Start did not make.
  struct Child;
  std::shared_ptr<Child> child;
};

// Starts name (a bare name is looked up in PATH only) with args in the folder dir.
// The caller must read Reader to its end before relying on Wait. On POSIX systems the child
// sees the terminal a Windows pseudo console would be (TERM, COLUMNS and LINES set to it),
// never the terminal Tamsel itself was started from.
Result<Proc> Start(const std::string& dir, const std::string& name,
                   const std::vector<std::string>& args);

// Resolves a program name to the file Start and Command run: a name holding a path separator
// (or, on Windows, a colon) is taken as a path, relative ones against the working folder; a
// bare name is looked up in the absolute folders of PATH in order (on Windows also with the
// extensions of PATHEXT), never in the current folder.
Result<std::string> lookPath(const std::string& name);

// Proc::Kill of the child Start gave this pid (one whose Proc is gone has ended, and its pid
// is left alone). Any other pid: the process and every process it started end, by force;
// Kill returns once they are gone. A pid that no longer exists returns quietly.
void Kill(int64_t pid);

// Turns cursor-forward sequences into spaces and cursor-to-column-1 into line feeds, drops
// the other control sequences a terminal emits, and turns CR LF into LF.
std::string Clean(std::string_view text);

// A hidden helper program, prepared but not started.
class Cmd {
 public:
  Cmd(std::string program, std::vector<std::string> args);
  Cmd(Cmd&&) noexcept;
  Cmd& operator=(Cmd&&) noexcept;
  ~Cmd();

  std::string Dir;               // working folder; empty keeps Tamsel's own
  std::vector<std::string> Env;  // "KEY=value" entries added to (or replacing in) Tamsel's environment
  bool CaptureOutput = false;    // collect standard output; otherwise it goes to the null device

  Status start();
  // Waits for the end and returns the exit code; with CaptureOutput, reads the output first,
  // and an output that could not be read to its end is an error ("read output of <program>:
  // ..."), not a shorter answer.
  Result<int64_t> wait();
  Result<int64_t> run();  // start, then wait
  const std::string& output() const { return output_; }
  int64_t pid() const { return pid_; }

  const std::string& program() const { return program_; }
  const std::vector<std::string>& args() const { return args_; }

 private:
  struct Impl;
  std::string program_;
  std::vector<std::string> args_;
  std::string output_;
  int64_t pid_ = 0;
  std::unique_ptr<Impl> impl_;
};

Cmd Command(std::string program, std::vector<std::string> args);

}  // namespace tamsel::term
