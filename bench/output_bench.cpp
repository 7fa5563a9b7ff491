// How fast `out` takes in setup output, and how long it keeps `mu` from the UI thread: 100 MB
// of setup-like text in 4 KiB chunks, against a plain memcpy of the same chunks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <time.h>

#include "app/app.h"
#include "building/run.h"
#include "start/frames.h"
#include "start/start.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr size_t kTotal = 100u * 1000 * 1000;
constexpr size_t kChunk = 4096;

// Compiler lines, progress lines, indented lines, accented text and percentages redrawn
// with carriage returns, in the proportions a long setup prints them.
std::string setupOutput(size_t size) {
  std::mt19937 gen(42);
  std::string s;
  s.reserve(size + 256);
  int step = 0;
  while (s.size() < size) {
    unsigned kind = gen() % 20;
    if (kind < 14) {
      s += fmt::format("Compiling src/module_{}/file_{}.cpp -O2 -Wall -Iinclude -DNDEBUG -o obj/{}.o\n", gen() % 300,
                       gen() % 5000, gen() % 5000);
    } else if (kind < 16) {
      s += fmt::format("[{}/{}] Building target part_{}\n", ++step % 400, 400, gen() % 90);
    } else if (kind < 18) {
      s += fmt::format("\tcopying data/asset_{}.bin\t({} bytes)\n", gen() % 9999, gen() % 100000);
    } else if (kind < 19) {
      s += "V\xc3\xa9rification des fichiers du jeu\xe2\x80\xa6 \xe2\x9c\x93 termin\xc3\xa9\n";
    } else {
      for (int p = 0; p <= 100; p += 5) s += fmt::format("\r  {}%", p);
      s += "\n";
    }
  }
  s.resize(size);
  return s;
}

// A build tool's status line redrawn in place, as `Clean` hands it on: Ninja's "[i/n] label"
// (its erase-to-end sequence already gone) and git's percentages, each ended by a carriage
// return alone, with a line feed only now and then. Every redrawn line is a progress
// candidate, so this is the case where `out` tests the most lines.
std::string redrawOutput(size_t size) {
  std::mt19937 gen(7);
  std::string s;
  s.reserve(size + 256);
  int step = 0;
  while (s.size() < size) {
    if (gen() % 10 < 8) {
      s += fmt::format("\r[{}/{}] Building C object CMakeFiles/recomp.dir/src/module_{}/file_{}.c.o", ++step % 4000,
                       4000, gen() % 300, gen() % 5000);
    } else {
      unsigned got = gen() % 100000;
      s += fmt::format("Receiving objects:  {}% ({}/100000), {} KiB | 2.1 MiB/s\r", got / 1000, got, got / 10);
    }
    if (gen() % 50 == 0) s += "\n";
  }
  s.resize(size);
  return s;
}

// This thread's processor time: on a shared machine, throughput by wall time mostly measures
// the other programs.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double mbps(size_t bytes, Steady::duration d) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

struct Run {
  double mbps = 0;     // by wall time
  double cpuMbps = 0;  // by processor time
  std::vector<double> callUs;  // the wall time of each call
};

Run feed(const std::string& text, tamsel::BuildLog* log) {
  Run r;
  {
    tamsel::App app;
    tamsel::BuildRun run(app);
    auto begin = Steady::now();
    double cpu = cpuSeconds();
    for (size_t at = 0; at < text.size(); at += kChunk) run.out(std::string_view(text).substr(at, kChunk), log);
    r.cpuMbps = static_cast<double>(text.size()) / 1e6 / (cpuSeconds() - cpu);
    r.mbps = mbps(text.size(), Steady::now() - begin);
  }
  // Once more, timing each call: an upper bound of how long it holds mu.
  tamsel::App app;
  tamsel::BuildRun run(app);
  r.callUs.reserve(text.size() / kChunk + 1);
  for (size_t at = 0; at < text.size(); at += kChunk) {
    auto t0 = Steady::now();
    run.out(std::string_view(text).substr(at, kChunk), log);
    r.callUs.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
  }
  return r;
}

// out while a second thread keeps taking mu as the UI thread's draws do: the longest time
// that thread waited for the lock is the longest hold it suffered.
void contended(const std::string& text) {
  tamsel::App app;
  tamsel::BuildRun run(app);
  std::atomic<bool> done{false};
  std::vector<double> waits;
  waits.reserve(4 << 20);
  std::thread ui([&] {
    while (!done.load(std::memory_order_relaxed)) {
      auto t0 = Steady::now();
      { std::lock_guard lock(app.mu); }
      waits.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  auto begin = Steady::now();
  for (size_t at = 0; at < text.size(); at += kChunk) run.out(std::string_view(text).substr(at, kChunk), nullptr);
  auto took = Steady::now() - begin;
  done = true;
  ui.join();
  fmt::print("out, contended:        {:6.0f} MB/s wall; the other thread waited for mu: median {:.2f} us, "
             "p99.9 {:.2f} us, max {:.2f} us ({} acquisitions)\n",
             mbps(text.size(), took), percentile(waits, 0.5), percentile(waits, 0.999),
             waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end()), waits.size());
}

void report(const char* what, const Run& r, double base) {
  fmt::print("{:<22} {:6.0f} MB/s of processor time ({:.3f} of memcpy; {:.0f} MB/s wall); per call: median "
             "{:.2f} us, p99 {:.2f} us, p99.9 {:.2f} us, max {:.2f} us\n",
             what, r.cpuMbps, r.cpuMbps / base, r.mbps, percentile(r.callUs, 0.5), percentile(r.callUs, 0.99),
             percentile(r.callUs, 0.999),
             *std::max_element(r.callUs.begin(), r.callUs.end()));
}

}  // namespace

int main() {
  std::string text = setupOutput(kTotal);

  // Baseline: copying the same chunks.
  std::vector<char> dst(kChunk);
  auto begin = Steady::now();
  double cpu = cpuSeconds();
  for (size_t at = 0; at < text.size(); at += kChunk) {
    size_t n = std::min(kChunk, text.size() - at);
    std::memcpy(dst.data(), text.data() + at, n);
    asm volatile("" : : "r"(dst.data()) : "memory");
  }
  double baseWall = mbps(text.size(), Steady::now() - begin);
  double base = static_cast<double>(text.size()) / 1e6 / (cpuSeconds() - cpu);
  fmt::print("memcpy of the chunks:  {:6.0f} MB/s of processor time ({:.0f} MB/s wall)\n", base, baseWall);

  report("out, warming up:", feed(text, nullptr), base);
  Run hundred = feed(text, nullptr);
  report("out, 100 MB:", hundred, base);
  {
    // The build log's own cost: the same chunks written to a file, nothing else.
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tamsel-out-bench.log";
    auto log = tamsel::BuildLog::open(path);
    cpu = cpuSeconds();
    begin = Steady::now();
    for (size_t at = 0; at < text.size(); at += kChunk) log->write(std::string_view(text).substr(at, kChunk));
    log->close();
    fmt::print("build log writes alone: {:5.0f} MB/s of processor time ({:.0f} MB/s wall)\n",
               static_cast<double>(text.size()) / 1e6 / (cpuSeconds() - cpu), mbps(text.size(), Steady::now() - begin));
    log = tamsel::BuildLog::open(path);
    Run logged = feed(text, log.get());
    report("out with build log:", logged, base);
    fmt::print("BENCH out_4k_with_log {:.0f} MB/s memcpy {:.0f} {:.4f} -\n", logged.cpuMbps, base, logged.cpuMbps / base);
    log.reset();
    std::remove(path.c_str());
  }
  // The worst case for the time under the lock: every chunk finishes a thousand short lines.
  std::string shortLines;
  while (shortLines.size() < 20u * 1000 * 1000) shortLines += "ok\n";
  Run oks = feed(shortLines, nullptr);
  report("out, 20 MB of \"ok\":", oks, base);
  contended(text);
  Run redraws = feed(redrawOutput(kTotal), nullptr);
  report("out, 100 MB redrawn:", redraws, base);

  // For scripts/bench.sh: name, figure, unit, baseline, its figure, ratio, goal. A call's wall
  // time bounds how long it holds mu; its tail also holds every preemption of a loaded machine.
  fmt::print("BENCH out_4k {:.0f} MB/s memcpy {:.0f} {:.4f} value>=300\n", hundred.cpuMbps, base, hundred.cpuMbps / base);
  fmt::print("BENCH out_call_p99 {:.2f} us - - - value<=20\n", percentile(hundred.callUs, 0.99));
  fmt::print("BENCH out_call_p99.9 {:.2f} us - - - -\n", percentile(hundred.callUs, 0.999));
  fmt::print("BENCH out_call_max {:.0f} us - - - -\n", *std::max_element(hundred.callUs.begin(), hundred.callUs.end()));
  fmt::print("BENCH out_call_p99_ok_lines {:.2f} us - - - -\n", percentile(oks.callUs, 0.99));
  fmt::print("BENCH out_4k_redraws {:.0f} MB/s memcpy {:.0f} {:.4f} value>=300\n", redraws.cpuMbps, base,
             redraws.cpuMbps / base);
  fmt::print("BENCH out_call_p99_redraws {:.2f} us - - - value<=20\n", percentile(redraws.callUs, 0.99));
  return 0;
}
