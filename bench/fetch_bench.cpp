// Source download and unpacking against the usual tools, measured in one run on this
// machine: `unzip` vs Info-ZIP `unzip -q` and `bsdtar -xf` on a ~200 MB archive of thousands
// of small files and a few large blobs, and `fetch`'s download vs the `curl` command from a
// loopback server, with the peak memory the download adds. Prints medians and ratios.
//
//   fetch_bench [repetitions]      (default 5; needs ~1.5 GB in $TMPDIR)
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/os.h"
#include "net/fetch.h"
#include "bench_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tamsel::bench::FileServer;

struct Blob {
  std::string name;
  std::string data;
  unsigned mode;
};

// Source-like text: words from a small vocabulary, so it compresses about as code does.
std::string text(std::mt19937& rng, size_t n) {
  static const char* words[] = {"int ",  "return ", "static ", "void ",  "const ",    "struct ", "if (",
                                ") {\n", "}\n",     "for ",    "while ", "x",         "y",       "count",
                                "value", " = ",     ";\n",     "  ",     "// note\n", "0x1f"};
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) s += words[rng() % 20];
  s.resize(n);
  return s;
}

std::string noise(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = rng();
    std::memcpy(&s[i], &v, 4);
  }
  return s;
}

// 5,000 small files in 100 folders (1-16 KiB of text), two 40 MB text blobs and three
// 50 MB blobs of noise, below one top folder as the service's archives have it.
uint64_t makeArchive(const std::string& path) {
  std::mt19937 rng(42);
  std::vector<Blob> blobs;
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 50; ++f)
      blobs.push_back({fmt::format("proj-0123abc/src/mod{:03}/file{:02}.c", d, f), text(rng, 1024 + rng() % 15360),
                       f % 10 == 0 ? 0100755u : 0100644u});
  for (int i = 0; i < 2; ++i)
    blobs.push_back({fmt::format("proj-0123abc/data/text{}.dat", i), text(rng, 40 << 20), 0100644});
  for (int i = 0; i < 3; ++i)
    blobs.push_back({fmt::format("proj-0123abc/data/blob{}.bin", i), noise(rng, 50 << 20), 0100644});

  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open");
  zip_dir_add(za, "proj-0123abc/", 0);
  uint64_t raw = 0;
  std::map<std::string, bool> dirs;
  for (auto& b : blobs) {
    std::string dir = b.name.substr(0, b.name.rfind('/') + 1);
    if (!dirs[dir]) {
      for (size_t p = dir.find('/', 13); p != std::string::npos; p = dir.find('/', p + 1))
        if (!dirs[dir.substr(0, p + 1)]) {
          zip_dir_add(za, dir.substr(0, p + 1).c_str(), 0);
          dirs[dir.substr(0, p + 1)] = true;
        }
    }
    zip_source_t* src = zip_source_buffer(za, b.data.data(), b.data.size(), 0);
    zip_int64_t i = zip_file_add(za, b.name.c_str(), src, 0);
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, uint32_t(b.mode) << 16);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);  // zlib's default, like git's
    raw += b.data.size();
  }
  if (zip_close(za) < 0) throw std::runtime_error("zip_close");
  return raw;
}

struct Times {
  double wall = 0, cpu = 0;  // cpu: user + system, of this process and of the tools it ran
};

double cpuNow() {
  double s = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    s += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return s;
}

Times measure(const std::function<void()>& f) {
  ::sync();  // the previous run's write-back must not land in this run's time
  double c = cpuNow();
  auto t = Clock::now();
  f();
  return {std::chrono::duration<double>(Clock::now() - t).count(), cpuNow() - c};
}

double median(std::vector<Times> v, double Times::*field) {
  std::vector<double> x;
  for (auto& t : v) x.push_back(t.*field);
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

void sh(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

long procKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Unpacking, the tools taking turns so that drift on a shared machine hits all alike.
void benchUnpack(const fs::path& dir, const std::string& zip, uint64_t packed, int reps) {
  const std::string out = (dir / "out").string();
  bool bsdtar = std::system("command -v bsdtar >/dev/null 2>&1") == 0;
  std::map<std::string, std::vector<Times>> unpack;
  for (int r = 0; r < reps; ++r) {
    fs::remove_all(out);
    unpack["tamsel unzip"].push_back(measure([&] {
      if (auto s = tamsel::net::unzip(zip, out); !s) throw std::runtime_error(s.error().message());
    }));
    fs::remove_all(out);
    fs::create_directories(out);
    unpack["unzip -q"].push_back(measure([&] { sh("unzip -q -o " + zip + " -d " + out); }));
    if (bsdtar) {
      fs::remove_all(out);
      fs::create_directories(out);
      unpack["bsdtar -xf"].push_back(measure([&] { sh("bsdtar -xf " + zip + " -C " + out); }));
    }
  }
  fs::remove_all(out);
  double mineWall = median(unpack["tamsel unzip"], &Times::wall), mineCpu = median(unpack["tamsel unzip"], &Times::cpu);
  fmt::print("\nunpack, medians of {} (MB/s of the archive's size; ratio = tamsel's speed / the tool's):\n", reps);
  for (auto& [name, times] : unpack) {
    double w = median(times, &Times::wall), c = median(times, &Times::cpu);
    fmt::print("  {:<13} wall {:6.3f} s {:5.0f} MB/s ratio {:.2f} | cpu {:6.3f} s ratio {:.2f}\n", name, w,
               packed / 1e6 / w, w / mineWall, c, c / mineCpu);
  }
  if (!bsdtar) fmt::print("  (bsdtar not installed: package libarchive-tools)\n");
  // For scripts/bench.sh: name, figure, unit, baseline, its figure, ratio, goal (by wall time).
  for (const char* tool : {"unzip -q", "bsdtar -xf"}) {
    if (!unpack.count(tool)) continue;
    double w = median(unpack[tool], &Times::wall);
    fmt::print("BENCH unpack_vs_{} {:.0f} MB/s {} {:.0f} {:.2f} ratio>=1.0\n", tool[0] == 'u' ? "unzip" : "bsdtar",
               packed / 1e6 / mineWall, tool[0] == 'u' ? "unzip_-q" : "bsdtar_-xf", packed / 1e6 / w, w / mineWall);
  }
}

// Downloading: a body that is not an archive, so fetch ends right after the download
// (unzip refuses it at once) and both clients do the same: write the file, then drop it.
void benchDownload(const fs::path& dir, uint64_t size, int reps) {
  const std::string body = (dir / "body.bin").string();
  {
    std::mt19937 rng(7);
    std::ofstream(body, std::ios::binary) << noise(rng, size);
  }
  FileServer srv(body);
  tamsel::os::setEnv("TAMSEL_WEB_BASE", srv.url());
  tamsel::os::setEnv("TMPDIR", dir.string());
  std::vector<Times> mine, curl;
  long growth = 0;
  for (int r = 0; r < reps; ++r) {
    long before = procKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak (VmHWM) from here
    mine.push_back(measure([&] {
      auto s = tamsel::net::fetch("o/r", "abc", (dir / "never").string());
      if (s.ok() || s.error().message() != "Not a zip archive") throw std::runtime_error("fetch: unexpected result");
    }));
    growth = std::max(growth, procKiB("VmHWM:") - before);
    std::string file = (dir / "curl.bin").string();
    curl.push_back(measure([&] {
      sh("curl -s -o " + file + " " + srv.url() + "/o/r/archive/abc.zip");
      fs::remove(file);
    }));
  }
  double m = median(mine, &Times::wall), c = median(curl, &Times::wall);
  fmt::print("\ndownload of {:.0f} MB, medians of {} (the server's sendfile counts on our side in cpu):\n", size / 1e6,
             reps);
  fmt::print("  tamsel fetch  wall {:6.3f} s {:5.0f} MB/s | cpu {:6.3f} s\n", m, size / 1e6 / m,
             median(mine, &Times::cpu));
  fmt::print("  curl command  wall {:6.3f} s {:5.0f} MB/s | cpu {:6.3f} s\n", c, size / 1e6 / c,
             median(curl, &Times::cpu));
  fmt::print("  speed ratio tamsel/curl {:.2f} (goal >= 0.95); peak RSS growth during fetch {} KiB\n", c / m, growth);
  // For scripts/bench.sh. Memory "flat": the peak grows by a small part of the body at most.
  fmt::print("BENCH download_vs_curl {:.0f} MB/s curl_command {:.0f} {:.2f} ratio>=0.95\n", size / 1e6 / m,
             size / 1e6 / c, c / m);
  fmt::print("BENCH download_rss_growth {:.1f} MB body {:.0f} {:.4f} ratio<=0.05\n", growth * 1024 / 1e6, size / 1e6,
             growth * 1024.0 / static_cast<double>(size));
}

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string tmpl = (fs::path(tamsel::os::tempDir()) / "fetch-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  const std::string zip = (dir / "src.zip").string();
  try {
    auto t0 = Clock::now();
    uint64_t raw = makeArchive(zip);
    uint64_t packed = fs::file_size(zip);
    fmt::print("archive: {:.0f} MB ({:.0f} MB unpacked, 5,000 small files + 5 blobs), made in {:.1f} s\n", packed / 1e6,
               raw / 1e6, std::chrono::duration<double>(Clock::now() - t0).count());
    benchUnpack(dir, zip, packed, reps);
    benchDownload(dir, packed, reps);
  } catch (const std::exception& e) {
    fmt::print(stderr, "fetch_bench: {}\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
