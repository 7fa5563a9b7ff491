// The real window under Xvfb, driven by xdotool clicks: choosing both folders, a build from a
// loopback archive with its progress, Play, shortcuts, a cancelled and a failing build. What
// the window shows is read from screenshots; what it does, from files, stand-in programs and
// /proc. Screenshots and logs of a failed test stay in <build>/e2e-artifacts/<test> (of every
// test when TAMSEL_E2E_KEEP is set).
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/os.h"
#include "support/http_server.h"
#include "support/support.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Status
#undef Bool
#undef None

extern char** environ;

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpServer;
using testing::slurp;
using testing::TempDir;
using Clock = std::chrono::steady_clock;
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Generous limits: the machine may be loaded. Every wait polls and ends as soon as it can.
constexpr auto kWait = 30s;
constexpr auto kPoll = 100ms;

const std::string kRepo = "Mossgrove/e2edemo";  // as in testdata/launcher.json
const std::string kCommit = E2E_WINDOW_COMMIT;

// The colours the probes look for: the palette and the test manifest's accent.
constexpr uint32_t kBg = 0x10131a, kPanel = 0x1a1f2b, kEdge = 0x2a3142, kEdgeHover = 0x424959;
constexpr uint32_t kGood = 0x4cc38a, kWarn = 0xe5b450, kBad = 0xff6b6b, kBox = 0x0a0c11;
constexpr uint32_t kAccent = 0x3f9b4f, kAccentHover = 0x57b367, kSweep = 0x71cd81;

std::optional<std::string> onPath(const std::string& name) {
  const char* p = std::getenv("PATH");
  std::stringstream dirs(p ? p : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::string f = dir + "/" + name;
    if (::access(f.c_str(), X_OK) == 0) return f;
  }
  return std::nullopt;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// Polls until ready() holds or the limit passes.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = kWait) {
  for (auto end = Clock::now() + limit;; std::this_thread::sleep_for(kPoll)) {
    if (ready()) return true;
    if (Clock::now() > end) return ready();
  }
}

// ---- processes ----

// A program started in the background, with its output in a file; killed and reaped at the
// end if it still runs.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const EnvChanges& changes, const std::string& outFile,
        int passFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [key, value] : changes)
      if (value) env.push_back(key + "=" + *value);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&fa, passFd, kPassedFd);  // clears close-on-exec
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&pid_, args[0], &fa, &at, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&at);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  static constexpr int kPassedFd = 9;
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }
  // The exit status (128 + signal when killed), or nothing while it still runs after limit.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (pid_ > 0 && !status_) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (Clock::now() > end) break;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// ---- the X server and screenshots ----

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // a failed read shows as no picture

// A private X server on a display number it picks itself, so tests never collide.
class Xvfb {
 public:
  Xvfb(const std::string& program, const std::string& log) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    server_ = std::make_unique<Child>(
        std::vector<std::string>{program, "-displayfd", std::to_string(Child::kPassedFd), "-screen", "0",
                                 "2048x1280x24", "-nolisten", "tcp", "-noreset"},
        EnvChanges{}, log, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char buf[32];
    for (auto end = Clock::now() + kWait; Clock::now() < end && number.find('\n') == std::string::npos;) {
      if (::poll(&p, 1, 200) <= 0) continue;
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    name_ = ":" + number.substr(0, number.find('\n'));
    XSetErrorHandler(ignoreXErrors);
    x_ = XOpenDisplay(name_.c_str());
  }
  ~Xvfb() {
    if (x_) XCloseDisplay(x_);
    // Asked to end, the server removes its socket and lock file; killed, it would leave them.
    if (server_) {
      server_->signal(SIGTERM);
      server_->wait(5s);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& name() const { return name_; }
  Display* x() const { return x_; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
  Display* x_ = nullptr;
};

// One picture of the window, read in logical units.
struct Shot {
  int w = 0, h = 0;
  double k = 1;
  std::vector<uint32_t> px;  // 0xrrggbb

  bool empty() const { return px.empty(); }
  uint32_t at(double x, double y) const {
    int dx = static_cast<int>(x * k), dy = static_cast<int>(y * k);
    if (dx < 0 || dy < 0 || dx >= w || dy >= h) return 0xffffffffu;
    return px[static_cast<size_t>(dy) * w + dx];
  }
  bool is(double x, double y, uint32_t c) const { return at(x, y) == c; }
  bool isAny(double x, double y, std::initializer_list<uint32_t> cs) const {
    return std::find(cs.begin(), cs.end(), at(x, y)) != cs.end();
  }
  static bool near(uint32_t a, uint32_t b, int tol) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)) > tol) return false;
    return true;
  }
  // Whether some pixel of the rectangle is close to c (text is antialiased).
  bool anyNear(double x0, double y0, double x1, double y1, uint32_t c, int tol = 40) const {
    for (double y = y0; y < y1; y += 1 / k)
      for (double x = x0; x < x1; x += 1 / k)
        if (near(at(x, y), c, tol)) return true;
    return false;
  }
  void save(const std::string& file) const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
      std::copy(px.begin() + static_cast<ptrdiff_t>(y) * w, px.begin() + static_cast<ptrdiff_t>(y + 1) * w,
                reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride));
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
  }
};

unsigned shiftOf(unsigned long mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

Shot grab(Display* d, Window w) {
  Shot s;
  XWindowAttributes a;
  if (!d || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return s;
  XImage* im = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!im) return s;
  s.w = a.width, s.h = a.height, s.k = a.width / 900.0;
  s.px.resize(static_cast<size_t>(s.w) * s.h);
  unsigned rs = shiftOf(im->red_mask), gs = shiftOf(im->green_mask), bs = shiftOf(im->blue_mask);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      unsigned long v = XGetPixel(im, x, y);
      s.px[static_cast<size_t>(y) * s.w + x] = static_cast<uint32_t>(((v & im->red_mask) >> rs) << 16 |
                                                                    ((v & im->green_mask) >> gs) << 8 |
                                                                    ((v & im->blue_mask) >> bs));
    }
  XDestroyImage(im);
  return s;
}

// ---- the screens, told apart by probes at their fixed positions ----

bool header(const Shot& s) { return s.is(450, 94, kAccent); }
bool statusShown(const Shot& s) { return s.anyNear(36, 548, 864, 570, kWarn); }
bool onStart(const Shot& s) { return header(s) && s.is(450, 150, kPanel) && s.is(450, 300, kPanel); }
bool gameFound(const Shot& s) { return s.is(62, 167, kGood); }
bool gameMissing(const Shot& s) { return s.is(62, 167, kWarn); }
bool buildEnabled(const Shot& s) { return s.isAny(645, 490, {kAccent, kAccentHover}); }
bool buildDisabled(const Shot& s) { return s.is(645, 490, kPanel); }
bool onWork(const Shot& s) {
  return header(s) && s.is(700, 140, kBg) && s.is(450, 215, kBg) && s.isAny(712, 538, {kEdge, kEdgeHover});
}
bool detailsShown(const Shot& s) { return s.is(856, 400, kBox); }
bool onDone(const Shot& s) {
  return header(s) && s.is(700, 150, kBg) && s.isAny(45, 225, {kAccent, kAccentHover}) &&
         s.isAny(620, 217, {kEdge, kEdgeHover});
}
// The keyboard focus ring: 4 units left of a region whose left edge is at x, at height y.
bool ringLeftOf(const Shot& s, double x, double y) { return s.is(x - 4, y, kAccent); }
bool onFail(const Shot& s) {
  return header(s) && s.is(856, 400, kBox) && s.isAny(670, 538, {kAccent, kAccentHover}) &&
         s.anyNear(36, 120, 300, 150, kBad);
}

// Where the progress bar's colour ends on its middle row, in logical units; the fill ends
// there or up to the sweep's 60 units earlier.
double barEnd(const Shot& s) {
  double end = 0;
  for (double x = 36; x < 864; x += 1 / s.k)
    if (Shot::near(s.at(x, 203), kAccent, 12) || Shot::near(s.at(x, 203), kSweep, 12)) end = x;
  return end;
}
// The bar after step n of m: it shows the finished steps, (n - 1) / m of 828 units.
bool barAtStep(const Shot& s, int n, int m) {
  double fill = 828.0 * (n - 1) / m;
  double end = barEnd(s);
  return onWork(s) && end >= 36 + fill - 3 && end <= 36 + fill + 63;
}

// ---- the archive the loopback server hands out ----

// The project's archive; a blob makes it as large as a download that takes its time.
std::string makeArchive(const std::string& file, const std::string& setup, const std::string& blob = "") {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return "";
  std::string top = "e2edemo-" + kCommit + "/";
  std::string readme = "The window test's project.\n";
  zip_dir_add(z, top.c_str(), ZIP_FL_ENC_UTF_8);
  std::vector<std::pair<std::string, const std::string*>> files{{"setup.sh", &setup}, {"README.md", &readme}};
  if (!blob.empty()) files.emplace_back("blob.bin", &blob);
  for (const auto& [name, body] : files) {
    zip_source_t* src = zip_source_buffer(z, body->data(), body->size(), 0);
    zip_int64_t i = src ? zip_file_add(z, (top + name).c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (i < 0) {
      zip_source_free(src);
      zip_discard(z);
      return "";
    }
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, 0100644u << 16);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    return "";
  }
  return slurp(file);
}

// ---- the fixture: one X server, one loopback server and one Tamsel per test ----

class RealWindow : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string home = dir / "home", config = dir / "config", control = dir / "control";
  const std::string bin = dir / "bin", game = dir / "Demo Quest", notGame = dir / "elsewhere";
  const std::string builds = dir / "builds", repo = builds + "/e2edemo";
  std::string artifacts;
  std::string xdotool;
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<Xvfb> x;
  std::unique_ptr<Child> app;
  ::Window win = 0;
  Shot last;
  int shotNo = 0;

  void SetUp() override {
    auto xvfb = onPath("Xvfb");
    auto tool = onPath("xdotool");
    if (!xvfb || !tool)
      GTEST_SKIP() << (xvfb ? "xdotool" : "Xvfb") << " is not on PATH: the real-window test needs Xvfb and "
                   << "xdotool (scripts/install-deps.sh installs the packages xvfb and xdotool)";
    xdotool = *tool;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    artifacts = std::string(E2E_ARTIFACTS) + "/" + info->test_suite_name() + "." + info->name();
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);

    for (const auto& d : {home + "/Desktop", config, control, game, notGame, dir / "tmp"}) fs::create_directories(d);
    dir.write("Demo Quest/demo.dat", "demo");
    dir.write("elsewhere/other.dat", "other");
    writeStandIns();

    server = std::make_unique<HttpServer>();
    std::string zip = makeArchive(dir / "source.zip", slurp(std::string(E2E_TESTDATA) + "/setup.sh"));
    ASSERT_FALSE(zip.empty()) << "could not make the source archive";
    server->serve("/" + kRepo + "/archive/" + kCommit + ".zip", zip, "application/zip");

    x = std::make_unique<Xvfb>(*xvfb, artifacts + "/xvfb.log");
    ASSERT_TRUE(x->x()) << "Xvfb did not start; its output is in " << artifacts << "/xvfb.log";
  }

  void TearDown() override {
    if (app) {
      app->signal(SIGKILL);
      app->wait(kWait);
    }
    sweep();
    if (artifacts.empty()) return;
    // TAMSEL_E2E_KEEP keeps the pictures of a passing run too, to look at them.
    if (!HasFailure() && !std::getenv("TAMSEL_E2E_KEEP")) {
      fs::remove_all(artifacts);
      return;
    }
    std::error_code ec;
    fs::copy(config + "/tamsel", artifacts + "/config", fs::copy_options::recursive, ec);
    fs::copy(builds + "/logs", artifacts + "/build-logs", fs::copy_options::recursive, ec);
    fs::copy(control, artifacts + "/control", fs::copy_options::recursive, ec);
    std::cout << "Screenshots and logs of this run are in " << artifacts << "\n";
  }

  // zenity answers what answerDialog left; xdg-open and xdg-user-dir only record. Each call
  // is recorded as one line of tab-separated arguments, written in one go.
  void writeStandIns() const {
    const std::string record = R"(line=""; for a in "$@"; do line="$line$a	"; done; printf '%s\n' "$line" >> ")";
    dir.write("bin/zenity",
              "#!/bin/sh\nanswer=$(cat \"$E2E_CONTROL/zenity.answer\")\n" + record + control + "/zenity.calls\"\n" +
                  "printf '%s\\n' \"$answer\"\n",
              0755);
    dir.write("bin/xdg-open", "#!/bin/sh\n" + record + control + "/xdg-open.calls\"\n", 0755);
    dir.write("bin/xdg-user-dir", "#!/bin/sh\n" + record + control + "/xdg-user-dir.calls\"\necho \"$HOME/Desktop\"\n",
              0755);
  }

  std::vector<std::vector<std::string>> calls(const std::string& program) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& line : lines(slurp(control + "/" + program + ".calls"))) out.push_back(fields(line));
    return out;
  }
  void answerDialog(const std::string& folder) const { dir.write("control/zenity.answer", folder + "\n"); }
  void setMode(const std::string& mode) const { dir.write("control/mode", mode + "\n"); }
  void touch(const std::string& name) const { dir.write("control/" + name, ""); }
  bool exists(const std::string& name) const { return fs::exists(control + "/" + name); }
  std::string launcherLog() const { return slurp(config + "/tamsel/launcher.log"); }

  // A state file as an earlier build would have left it: both folders chosen.
  void chosenBefore() const {
    nlohmann::json st{{"root", builds}, {"game", game}, {"built", ""}, {"picked", nlohmann::json::array()}};
    dir.write("config/tamsel/e2edemo.json", st.dump());
  }

  // Starts Tamsel and waits for its window; extra adds to or overrides its environment.
  void launch(const EnvChanges& extra = {}) {
    EnvChanges env{{"PATH", bin + ":" + std::getenv("PATH")},
                   {"HOME", home},
                   {"XDG_CONFIG_HOME", config},
                   {"TMPDIR", dir / "tmp"},
                   {"DISPLAY", x->name()},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"GDK_SCALE", std::nullopt},
                   {"XCOMPOSEFILE", std::nullopt},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"TAMSEL", std::nullopt},
                   {"E2E_CONTROL", control},
                   {"TAMSEL_WEB_BASE", server->url()},
                   {"TAMSEL_API_BASE", server->url()},
                   {"TAMSEL_RAW_BASE", server->url()}};
    for (const auto& [key, value] : extra) env[key] = value;
    app = std::make_unique<Child>(std::vector<std::string>{TAMSEL_WINDOW_EXE}, env, artifacts + "/tamsel.out");
    ASSERT_TRUE(app->started());
    bool shown = eventually([&] {
      if (app->wait(0ms)) return true;
      auto found = lines(run({xdotool, "search", "--name", "^Window Trial"}));
      for (const auto& id : found) {
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;  // a warning
        win = std::stoul(id);
        if (!grab(x->x(), win).empty()) return true;
      }
      return false;
    }, 60s);
    ASSERT_FALSE(app->wait(0ms)) << "Tamsel ended at start-up: " << slurp(artifacts + "/tamsel.out");
    ASSERT_TRUE(shown) << "Tamsel's window did not appear";
  }

  // Runs a short helper program to its end and returns its output.
  std::string run(const std::vector<std::string>& argv) {
    std::string out = dir / "helper.out";
    fs::remove(out);
    Child c(argv, {{"DISPLAY", x->name()}}, out);
    if (!c.wait(kWait)) ADD_FAILURE() << argv[0] << " did not end";
    return slurp(out);
  }

  // A left click at a position in logical units; the pointer then rests on the header, where
  // nothing reacts to it, so no button shows its hover colour in the next screenshots.
  void click(double lx, double ly) {
    double k = last.empty() ? 1 : last.k;
    std::string id = std::to_string(win);
    run({xdotool, "mousemove", "--window", id, std::to_string(std::lround(lx * k)), std::to_string(std::lround(ly * k)),
         "click", "1", "mousemove", "--window", id, std::to_string(std::lround(450 * k)), std::to_string(std::lround(40 * k))});
  }

  // Keys typed into the window (xdotool's names: Tab, shift+Tab, Return, space, Escape, ...).
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> argv{xdotool, "windowfocus", std::to_string(win), "key", "--delay", "60"};
    argv.insert(argv.end(), names.begin(), names.end());
    run(argv);
  }

  // What a window manager sends when the user closes the window.
  void closeWindow() const {
    Display* d = x->x();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &ev);
    XFlush(d);
  }

  // Waits for a screenshot that passes check; saves it (or, on time-out, the last one taken)
  // for the artefacts.
  ::testing::AssertionResult screen(const std::string& what, const std::function<bool(const Shot&)>& check) {
    bool ok = eventually([&] {
      last = grab(x->x(), win);
      return !last.empty() && check(last);
    });
    return keep(what, ok);
  }
  // The screen passes check on every screenshot for a while (for what must not change).
  ::testing::AssertionResult stays(const std::string& what, const std::function<bool(const Shot&)>& check,
                                   std::chrono::milliseconds span) {
    bool changed = eventually([&] {
      last = grab(x->x(), win);
      return last.empty() || !check(last);
    }, span);
    return keep(what, !changed);
  }
  ::testing::AssertionResult keep(std::string what, bool ok) {
    for (char& c : what)
      if (c == ' ' || c == ',') c = '-';
    ++shotNo;
    std::string number = (shotNo < 10 ? "0" : "") + std::to_string(shotNo) + "-";
    std::string file = artifacts + "/" + number + what + (ok ? "" : "-FAILED") + ".png";
    if (!last.empty()) last.save(file);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window did not show " << what << "; the last screenshot is " << file;
  }
  ::testing::AssertionResult until(const std::string& what, const std::function<bool()>& ready,
                                   const std::function<std::string()>& detail = {}) {
    if (eventually(ready)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "timed out waiting for " << what << (detail ? ": " + detail() : "");
  }

  // Processes of the setup still alive: the setup itself and whatever it started, found by
  // its recorded pid and by the marks its processes carry in their command line or environment.
  std::vector<pid_t> setupLeft() const {
    std::vector<pid_t> left;
    std::string pidText = slurp(control + "/setup.pid");
    pid_t setup = pidText.empty() ? -1 : std::stoi(pidText);
    std::string lingerMark = "linger:" + control, envMark = "E2E_SETUP_MARK=" + control;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t pid = std::stoi(name);
      std::string cmd = slurp(e.path() / "cmdline"), env = slurp(e.path() / "environ");
      bool mine = (pid == setup && cmd.find("setup.sh") != std::string::npos) ||
                  cmd.find(lingerMark) != std::string::npos || env.find(envMark + '\0') != std::string::npos;
      if (mine) left.push_back(pid);
    }
    return left;
  }

  std::string describe(const std::vector<pid_t>& pids) const {
    std::string out = "still running:";
    for (pid_t p : pids) {
      std::string cmd = slurp("/proc/" + std::to_string(p) + "/cmdline");
      std::replace(cmd.begin(), cmd.end(), '\0', ' ');
      out += "\n  " + std::to_string(p) + " " + cmd;
    }
    return out;
  }

  // Whatever a failed test leaves running of this test's programs goes with it.
  void sweep() const {
    if (control.empty()) return;
    std::string mark = "E2E_CONTROL=" + control + '\0';
    for (int round = 0; round < 3; ++round) {
      for (pid_t p : setupLeft()) ::kill(p, SIGKILL);
      for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (slurp(e.path() / "environ").find(mark) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
      }
    }
  }
};

// Positions of the buttons, in logical units (their centres).
constexpr double kChooseGame[] = {759, 182}, kChangeRoot[] = {759, 308}, kPrimary[] = {749, 505};
constexpr double kDetails[] = {116, 538}, kCancel[] = {784, 538};
constexpr double kPlay[] = {246, 225}, kShortcuts[] = {739, 217}, kOpenFolder[] = {739, 271};
constexpr double kOpenLog[] = {288, 538}, kTryAgain[] = {764, 538};

// The build log named in the launcher log's record of the n-th finished build (from 1).
std::string buildLogOf(const std::string& launcherLog, const std::string& record, size_t n = 1) {
  std::regex re(record + R"([^\n]*\(its output: ([^\n]*)\)\n)");
  size_t i = 0;
  for (std::sregex_iterator it(launcherLog.begin(), launcherLog.end(), re), end; it != end; ++it)
    if (++i == n) return (*it)[1];
  return "";
}

// The first run of a user, in steps that the first test takes one after the other.
class RealWindowFirstRun : public RealWindow {
 protected:
  // Both folders through the dialog: the build root, a folder without the game, the game.
  void chooseFolders() {
    ASSERT_TRUE(screen("start, game not found", [](const Shot& s) {
      return onStart(s) && gameMissing(s) && buildDisabled(s) && !statusShown(s);
    }));

    // The build root; the dialog's trailing slash is dropped from the answer.
    answerDialog(builds + "/");
    click(kChangeRoot[0], kChangeRoot[1]);
    ASSERT_TRUE(until("the build-root dialog", [&] { return calls("zenity").size() == 1; }));
    EXPECT_THAT(calls("zenity")[0], ::testing::ElementsAre("--file-selection", "--directory", "--title=Where to build it"));

    // A folder without the game's files is refused, with a word in the status line.
    answerDialog(notGame);
    click(kChooseGame[0], kChooseGame[1]);
    ASSERT_TRUE(screen("a folder without the game refused", [](const Shot& s) {
      return onStart(s) && gameMissing(s) && buildDisabled(s) && statusShown(s);
    }));
    EXPECT_THAT(calls("zenity")[1],
                ::testing::ElementsAre("--file-selection", "--directory", "--title=The folder Demo Quest is installed in"));

    answerDialog(game);
    click(kChooseGame[0], kChooseGame[1]);
    ASSERT_TRUE(screen("game chosen", [](const Shot& s) {
      return onStart(s) && gameFound(s) && buildEnabled(s) && !statusShown(s);
    }));
  }

  // The build, one step at a time: the setup waits for the test after each progress line.
  void buildStepByStep() {
    setMode("ok");
    click(kPrimary[0], kPrimary[1]);
    ASSERT_TRUE(screen("work screen", onWork));
    ASSERT_TRUE(until("the setup's first step", [&] { return exists("at1"); }));
    click(kDetails[0], kDetails[1]);
    ASSERT_TRUE(screen("work screen with details", [](const Shot& s) { return onWork(s) && detailsShown(s); }));
    touch("go2");
    ASSERT_TRUE(until("the setup's second step", [&] { return exists("at2"); }));
    ASSERT_TRUE(screen("step 2 of 4", [](const Shot& s) { return barAtStep(s, 2, 4); }));
    touch("go3");
    ASSERT_TRUE(until("the setup's third step", [&] { return exists("at3"); }));
    ASSERT_TRUE(screen("step 3 of 4", [](const Shot& s) { return barAtStep(s, 3, 4); }));
    touch("go4");
    ASSERT_TRUE(screen("done screen", onDone));
  }

  // What the build left: the state with both choices and the built revision, the launcher
  // log's record, and the build log from header to trailer.
  void expectBuildRecorded() {
    std::string stText = slurp(config + "/tamsel/e2edemo.json");
    auto st = nlohmann::json::parse(stText, nullptr, false);
    ASSERT_TRUE(st.is_object()) << stText;
    EXPECT_EQ(st.value("root", ""), builds) << stText;
    EXPECT_EQ(st.value("game", ""), game) << stText;
    EXPECT_EQ(st.value("built", ""), kCommit) << stText;
    EXPECT_TRUE(st["picked"].is_null() || st["picked"] == nlohmann::json::array()) << stText;
    EXPECT_EQ(server->hits("/" + kRepo + "/archive/" + kCommit + ".zip"), 1);
    std::string logPath = buildLogOf(launcherLog(), "setup exit 0: ");
    ASSERT_EQ(logPath.rfind(builds + "/logs/e2edemo-", 0), 0u) << launcherLog();
    std::string log = slurp(logPath);
    EXPECT_EQ(log.rfind("Tamsel installer: " + kRepo + " at " + kCommit + ", " + os::name() + "/" + os::arch() +
                            "\ngame: " + game + "\nbuilding in: " + repo + "\n",
                        0),
              0u)
        << log;
    size_t at = 0;
    for (const std::string& part : {"Downloading " + kRepo + " (" + kCommit + ")\n", "\n> sh setup.sh " + game + "\n",
                                    std::string("[1/4] Preparing the tools\n"), std::string("[2/4] Compiling the recomp\n"),
                                    std::string("[3/4] Linking\n"), std::string("[4/4] Finishing\n")}) {
      at = log.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no " << part << " in order in the build log:\n" << log;
    }
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n== exit code 0 after (\d+h)?(\d+m)?\d+s\n$)"))) << log;
  }
};

TEST_F(RealWindowFirstRun, ChooseFoldersBuildWithProgressPlayAndMakeShortcuts) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(chooseFolders());
  ASSERT_NO_FATAL_FAILURE(buildStepByStep());
  ASSERT_NO_FATAL_FAILURE(expectBuildRecorded());
  // The empty compose table the window starts with is not passed on.
  EXPECT_EQ(slurp(control + "/xcomposefile"), "unset");

  // Play starts the launcher through the shell, in its own folder.
  std::string launcher = repo + "/Demo (recomp).sh";
  click(kPlay[0], kPlay[1]);
  ASSERT_TRUE(until("the launcher to run", [&] { return !slurp(control + "/played").empty(); }));
  EXPECT_EQ(slurp(control + "/played"), "played " + launcher + " in " + repo + "\n");

  // Shortcuts: a desktop entry in the applications menu and on the desktop xdg-user-dir names.
  std::string entryName = "e2edemo-demo-recomp.desktop";
  std::string menuEntry = home + "/.local/share/applications/" + entryName, deskEntry = home + "/Desktop/" + entryName;
  click(kShortcuts[0], kShortcuts[1]);
  ASSERT_TRUE(screen("shortcuts made", [](const Shot& s) { return onDone(s) && statusShown(s); }));
  EXPECT_THAT(calls("xdg-user-dir"), ::testing::ElementsAre(::testing::ElementsAre("DESKTOP")));
  std::string entry = "[Desktop Entry]\nType=Application\nName=Demo (recomp)\nExec=\"" + launcher + "\"\nPath=" + repo +
                      "\nTerminal=false\n";
  EXPECT_EQ(slurp(menuEntry), entry);
  EXPECT_EQ(slurp(deskEntry), entry);

  click(kOpenFolder[0], kOpenFolder[1]);
  ASSERT_TRUE(until("the build folder to be opened", [&] { return calls("xdg-open").size() == 1; }));
  EXPECT_THAT(calls("xdg-open")[0], ::testing::ElementsAre(repo));

  // Closing the window ends Tamsel normally.
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// The check for a newer release waits for the window's first frame, then still asks, once.
TEST_F(RealWindow, TheReleaseCheckAsksOnceTheWindowIsUp) {
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", onStart));
  const std::string list = "/repos/" + kRepo + "/releases";
  EXPECT_TRUE(until("the release check's request", [&] { return server->hits(list) > 0; }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server->hits(list), 1);
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

TEST_F(RealWindow, CancelAndClosingTheWindowLeaveNoProcessOfTheSetup) {
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && gameFound(s) && buildEnabled(s); }));

  // The setup starts two lingering processes, one of them in a session of its own.
  setMode("hang");
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("work screen", onWork));
  ASSERT_TRUE(until("the setup and its two children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));

  click(kCancel[0], kCancel[1]);
  ASSERT_TRUE(screen("start screen with the stop message", [](const Shot& s) { return onStart(s) && statusShown(s); }));
  EXPECT_TRUE(until("every process of the setup to end", [&] { return setupLeft().empty(); },
                    [&] { return describe(setupLeft()); }));
  ASSERT_TRUE(until("the cancelled build's record", [&] { return launcherLog().find("setup exit -2: ") != std::string::npos; }));
  EXPECT_FALSE(buildLogOf(launcherLog(), "setup exit -2: ").empty()) << launcherLog();
  EXPECT_TRUE(stays("start screen after the cancel", [](const Shot& s) { return onStart(s) && statusShown(s); }, 1s));

  // A second build, ended by closing the window: Tamsel stops the setup before it ends.
  fs::remove(control + "/hanging");
  fs::remove(control + "/setup.pid");
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("work screen again", onWork));
  ASSERT_TRUE(until("the second setup and its children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
  EXPECT_TRUE(until("every process of the second setup to end", [&] { return setupLeft().empty(); },
                    [&] { return describe(setupLeft()); }));
}

// Closing the window while the setup runs ends it without a record of a failure: the
// setup was stopped for the close, it did not fail. Three times, as the race it guards
// against is one of timing.
TEST_F(RealWindow, ClosingDuringTheSetupRecordsNoFailure) {
  chosenBefore();
  setMode("hang");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove(control + "/hanging");
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
    click(kPrimary[0], kPrimary[1]);
    ASSERT_TRUE(until("the setup and its children", [&] { return exists("hanging") && setupLeft().size() >= 3; }));
    closeWindow();
    EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
    EXPECT_TRUE(until("every process of the setup to end", [&] { return setupLeft().empty(); },
                      [&] { return describe(setupLeft()); }));
  }
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
  for (const auto& e : fs::directory_iterator(builds + "/logs")) {
    std::string log = slurp(e.path());
    EXPECT_EQ(log.find("== exit code"), std::string::npos) << e.path() << ":\n" << log;
  }
}

// Closing the window during a download ends the transfer and leaves no partial archive in
// the temporary folder, and the program still ends at once.
TEST_F(RealWindow, ClosingDuringADownloadLeavesNoPartialArchive) {
  chosenBefore();
  setMode("ok");
  std::string noise(4 << 20, '\0');
  std::mt19937 gen(3);
  for (char& c : noise) c = static_cast<char>(gen());
  testing::HttpResponse stall;  // a quarter of the archive, then nothing while the server lives
  stall.body = makeArchive(dir / "big.zip", slurp(std::string(E2E_TESTDATA) + "/setup.sh"), noise);
  stall.stallAt = stall.body.size() / 4;
  stall.contentType = "application/zip";
  server->serve("/" + kRepo + "/archive/" + kCommit + ".zip", stall);
  auto partials = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "tmp")) n += e.path().filename().string().rfind("recomp-", 0) == 0;
    return n;
  };
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(until("the partial archive", [&] { return partials() == 1; }));
  closeWindow();
  EXPECT_EQ(app->wait(10s), std::optional<int>(0));
  EXPECT_EQ(partials(), 0u);
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

// A setup that prints one line of 200,000 characters and fails: the failure screen shows,
// the window keeps answering and closes on request; the build log has the whole line.
TEST_F(RealWindow, AVeryLongLineLeavesTheWindowAnswering) {
  chosenBefore();
  setMode("longline");
  dir.write("control/length", "200000");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("failure screen", onFail));
  std::string logPath = buildLogOf(launcherLog(), "setup exit 1: The compiler failed ");
  ASSERT_FALSE(logPath.empty()) << launcherLog();
  std::string log = slurp(logPath);
  EXPECT_NE(log.find("x86_64-linux-gnu -I/usr/include/"), std::string::npos);
  size_t at = log.find("[1/2] Compiling\n");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
  size_t end = log.find('\n', at + 16);
  EXPECT_EQ(end - (at + 16), 200000u);
  // "Try again" still answers: the same end once more, on the failure screen.
  click(kTryAgain[0], kTryAgain[1]);
  ASSERT_TRUE(until("the second build's record",
                    [&] { return !buildLogOf(launcherLog(), "setup exit 1: The compiler failed ", 2).empty(); }));
  ASSERT_TRUE(screen("failure screen again", onFail));
  closeWindow();
  EXPECT_EQ(app->wait(10s), std::optional<int>(0));
}

// Output without a line feed, megabytes of it, with the transcript shown: the work screen
// keeps drawing the newest of it, the window closes on request, and the build log has it all.
TEST_F(RealWindow, OutputWithoutLineFeedsLeavesTheWindowAnswering) {
  chosenBefore();
  setMode("noline");
  const size_t length = 20u << 20;
  dir.write("control/length", std::to_string(length));
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, game chosen before", [](const Shot& s) { return onStart(s) && buildEnabled(s); }));
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("work screen", onWork));
  click(kDetails[0], kDetails[1]);
  ASSERT_TRUE(screen("work screen with details", [](const Shot& s) { return onWork(s) && detailsShown(s); }));
  ASSERT_TRUE(until("all of it printed", [&] { return exists("printed"); }));
  // What the screen shows of the line comes from its newest end: the details box has ink.
  ASSERT_TRUE(screen("the line's end in the details box", [](const Shot& s) {
    return onWork(s) && s.anyNear(52, 268, 848, 284, 0x9aa3b5);
  }));
  std::string logPath;
  for (const auto& e : fs::directory_iterator(builds + "/logs")) logPath = e.path();
  EXPECT_TRUE(until("the whole output in the build log", [&] { return fs::file_size(logPath) > length; }));
  closeWindow();
  EXPECT_EQ(app->wait(10s), std::optional<int>(0));
  EXPECT_EQ(launcherLog().find("setup exit"), std::string::npos) << launcherLog();
}

// On a desktop that asks for twice the size: the window, its drawing and its clicks all scale.
TEST_F(RealWindow, FailingSetupShowsTheFailureAndOpensItsLog) {
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch({{"GDK_SCALE", "2"}, {"XCOMPOSEFILE", dir / "Compose"}}));
  ASSERT_TRUE(screen("start, game chosen before, at twice the size", [](const Shot& s) {
    return s.w == 1800 && s.h == 1160 && onStart(s) && gameFound(s) && buildEnabled(s);
  }));

  setMode("fail");
  click(kPrimary[0], kPrimary[1]);
  ASSERT_TRUE(screen("failure screen", onFail));
  std::string logPath = buildLogOf(launcherLog(), "setup exit 3: The game files are damaged ");
  ASSERT_EQ(logPath.rfind(builds + "/logs/e2edemo-", 0), 0u) << launcherLog();
  std::string log = slurp(logPath);
  EXPECT_NE(log.find("\nError: Setup stopped: the game files are damaged\n"), std::string::npos) << log;
  EXPECT_EQ(slurp(control + "/xcomposefile"), std::string(dir / "Compose"));  // the user's own, kept
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n== exit code 3 after (\d+h)?(\d+m)?\d+s\n$)"))) << log;

  click(kOpenLog[0], kOpenLog[1]);
  ASSERT_TRUE(until("the log to be opened", [&] { return calls("xdg-open").size() == 1; }));
  EXPECT_THAT(calls("xdg-open")[0], ::testing::ElementsAre(logPath));

  // "Try again" runs the setup once more, to the same end.
  click(kTryAgain[0], kTryAgain[1]);
  ASSERT_TRUE(until("the second build's record",
                    [&] { return !buildLogOf(launcherLog(), "setup exit 3: The game files are damaged ", 2).empty(); }));
  EXPECT_TRUE(screen("failure screen again", onFail));
}

// A desktop whose settings ask for twice the size through Xft.dpi: known only once the
// window is open, so the window is resized before it shows, and shows centred.
TEST_F(RealWindow, AScaleFromTheDesktopsSettingsSizesTheWindowBeforeItShows) {
  const std::string db = "Xft.dpi:\t192\n";
  XChangeProperty(x->x(), DefaultRootWindow(x->x()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(db.data()), static_cast<int>(db.size()));
  XSync(x->x(), False);
  chosenBefore();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start at twice the size",
                     [](const Shot& s) { return s.w == 1800 && s.h == 1160 && onStart(s); }));
  XWindowAttributes at{};
  Window child = 0;
  int left = -1, top = -1;
  ASSERT_TRUE(XGetWindowAttributes(x->x(), win, &at));
  XTranslateCoordinates(x->x(), win, DefaultRootWindow(x->x()), 0, 0, &left, &top, &child);
  EXPECT_EQ(left, (2048 - 1800) / 2);
  EXPECT_EQ(top, (1280 - 1160) / 2);
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

// A whole build with the keyboard only: no ring until the first key, Tab to the build
// button, Enter, Tab and Enter for the details, then Tab and Enter on Play.
TEST_F(RealWindow, AWholeBuildWithTheKeyboardOnly) {
  chosenBefore();
  setMode("ok");
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(screen("start, no focus ring before a key", [](const Shot& s) {
    return onStart(s) && buildEnabled(s) && !ringLeftOf(s, 634, 505);
  }));
  keys({"Escape", "Tab", "Tab", "Tab"});  // Escape: the start screen has no Back
  ASSERT_TRUE(screen("focus on the build button", [](const Shot& s) { return onStart(s) && ringLeftOf(s, 634, 505); }));
  keys({"Return"});
  ASSERT_TRUE(screen("work screen", onWork));
  ASSERT_TRUE(until("the setup's first step", [&] { return exists("at1"); }));
  keys({"Tab", "space"});  // the first region of the work screen: Show details
  ASSERT_TRUE(screen("details by keyboard", [](const Shot& s) {
    return onWork(s) && detailsShown(s) && ringLeftOf(s, 36, 538);
  }));
  for (const char* step : {"go2", "go3", "go4"}) touch(step);
  ASSERT_TRUE(screen("done screen", onDone));
  keys({"Tab", "Return"});  // Play, the done screen's first region
  ASSERT_TRUE(until("the launcher to run", [&] { return !slurp(control + "/played").empty(); }));
  ASSERT_TRUE(screen("focus on Play", [](const Shot& s) { return onDone(s) && ringLeftOf(s, 36, 225); }));
  // The pointer moves: the ring goes.
  run({xdotool, "mousemove", "--window", std::to_string(win), "450", "40"});
  ASSERT_TRUE(screen("no ring after the pointer moved", [](const Shot& s) { return onDone(s) && !ringLeftOf(s, 36, 225); }));
  closeWindow();
  EXPECT_EQ(app->wait(kWait), std::optional<int>(0));
}

}  // namespace
}  // namespace tamsel
