// term benchmarks: Clean's throughput on 4 KiB chunks of console output, and reading a
// child's output through Start's pseudo terminal against the same bytes through a plain
// pipe and through a bare forkpty-and-read loop, measured in the same run.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "term/term.h"
#include "bench_support.h"

namespace {

using namespace tamsel;
using clock_type = std::chrono::steady_clock;
constexpr size_t kChunk = 4096;
constexpr int kRounds = 15;

// Console output as a setup produces it: lines of about 80 bytes, each with a colour or
// cursor sequence, progress lines, CR LF ends and a title now and then.
std::string consoleOutput(size_t size) {
  std::string out;
  char line[256];
  for (int i = 0; out.size() < size; ++i) {
    switch (i % 4) {
      case 0: std::snprintf(line, sizeof line, "\x1b[32m[%d/400] Compiling src/module_%04d.cpp into build/obj/module.o\r\n", i % 400, i); break;
      case 1: std::snprintf(line, sizeof line, "  warning: unused variable 'x%d' in function\x1b[5Cfoo_bar_baz() of module\r\n", i); break;
      case 2: std::snprintf(line, sizeof line, "\x1b[%d;1HDownloading assets: %3d%% of 1234567 bytes done so far .........\r", i % 50 + 1, i % 100); break;
      default: std::snprintf(line, sizeof line, "\x1b]0;setup step %d\x07plain text line number %d with no escapes at all\r\n", i, i); break;
    }
    out += line;
  }
  out.resize(size);
  return out;
}

void benchClean() {
  const std::string data = consoleOutput(16 << 20);
  size_t sink = 0;
  double s = bench::cpuSeconds(5, [&] {
    for (size_t at = 0; at < data.size(); at += kChunk)
      sink += term::Clean(std::string_view(data).substr(at, kChunk)).size();
  });
  size_t escapes = std::count(data.begin(), data.end(), '\x1b');
  std::printf("Clean, 4 KiB chunks, an escape every %zu bytes: %.0f MB/s of CPU time (goal >= 200; output %zu bytes)\n",
              data.size() / escapes, data.size() / s / 1e6, sink / 5);
  // For scripts/bench.sh: name, figure, unit, baseline, its figure, ratio, goal.
  std::printf("BENCH clean_4k %.0f MB/s - - - value>=200\n", data.size() / s / 1e6);
}

std::string makeFile(size_t size) {
  char path[] = "/tmp/tamsel-term-bench-XXXXXX";
  int fd = mkstemp(path);
  std::string line = "plain output of a long running setup, 64 bytes per line ......\n";
  std::string block;
  while (block.size() < (1 << 20)) block += line;
  block.resize(1 << 20);
  for (size_t done = 0; done < size; done += block.size())
    if (write(fd, block.data(), block.size()) < 0) break;
  close(fd);
  return path;
}

size_t readAll(int fd) {
  char buf[kChunk];
  size_t total = 0;
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) total += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return total;  // 0 at a pipe's end, EIO at a terminal's
  }
}

size_t viaStart(const std::string& file) {
  auto p = term::Start("/", "cat", {file});
  if (!p) {
    std::fprintf(stderr, "%s\n", p.error().message().c_str());
    std::exit(1);
  }
  char buf[kChunk];
  size_t total = 0;
  while (true) {
    auto n = p->Reader->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    total += *n;
  }
  p->Wait();
  return total;
}

size_t viaPipe(const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  size_t total = readAll(fds[0]);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return total;
}

// The baseline: forkpty with the same size and settings (ONLCR off, so the bytes are the
// same), then blocking reads until the terminal says EIO.
size_t viaForkpty(const std::string& file) {
  winsize ws{};
  ws.ws_col = term::kColumns;
  ws.ws_row = term::kRows;
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    termios t;
    tcgetattr(0, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(0, TCSANOW, &t);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  size_t total = readAll(master);
  close(master);
  waitpid(pid, nullptr, 0);
  return total;
}

void benchRead() {
  const size_t size = 32 << 20;
  std::string file = makeFile(size);
  size_t got[3] = {};
  // Interleaved, so a burst of load on the shared machine hits all three alike.
  std::vector<double> t[3];
  std::vector<double> pairRatio;  // per round: Start's speed over the bare loop's
  for (int round = 0; round < kRounds; ++round) {
    const std::function<size_t(const std::string&)> ways[3] = {viaForkpty, viaStart, viaPipe};
    for (int w = 0; w < 3; ++w) {
      auto a = clock_type::now();
      got[w] = ways[w](file);
      t[w].push_back(std::chrono::duration<double>(clock_type::now() - a).count());
    }
    pairRatio.push_back(t[0].back() / t[1].back());
  }
  unlink(file.c_str());
  double bare = size / bench::median(t[0]) / 1e6, start = size / bench::median(t[1]) / 1e6, pipe = size / bench::median(t[2]) / 1e6;
  // The ratio is the median of the rounds' own ratios: a round's two runs see the same load,
  // so drift on the shared machine cancels out, which a ratio of two medians does not do.
  const double ratio = bench::median(pairRatio);
  std::printf("child output, %zu MiB read in 4 KiB reads (medians of %d):\n", size >> 20, kRounds);
  std::printf("  bare forkpty loop: %6.0f MB/s\n", bare);
  std::printf("  term::Start:       %6.0f MB/s  = %.2fx the bare loop, median of the rounds (goal >= 0.9)\n", start,
              ratio);
  std::printf("  plain pipe:        %6.0f MB/s  (the terminal layer costs %.1fx)\n", pipe, pipe / start);
  if (got[0] != size || got[1] != size || got[2] != size)
    std::printf("  bytes read: %zu %zu %zu, expected %zu each\n", got[0], got[1], got[2], size);
  // For scripts/bench.sh; a short read makes the figures worthless, so the goal fails then.
  bool whole = got[0] == size && got[1] == size && got[2] == size;
  std::printf("BENCH pty_read_vs_forkpty %.0f MB/s bare_forkpty_loop %.0f %.2f %s\n", start, bare, ratio,
              whole ? "ratio>=0.9" : "fail:short-read");
  std::printf("BENCH pty_read_vs_pipe %.0f MB/s plain_pipe %.0f %.2f -\n", start, pipe, start / pipe);
}

}  // namespace

int main() {
  benchClean();
  benchRead();
}
