// tamsel.exe tested whole under Wine, in a Wine prefix of the run's own: the options and exit
// statuses, the launcher log and its time zones, the screenshot tour against the Linux
// program's pictures, and, under Xvfb, the window: a build from a loopback host of a game
// found through a Steam library named in the registry. Started by scripts/test-windows.sh
// (through tests/support/with-display.sh) with TAMSEL_WINDOWS_BUILD naming the Windows build.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/zip_maker.h"
#include "support/http_server.h"
#include "support/support.h"
#include "windows-exe/pictures.h"
#include "windows-exe/wine.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string windowsBuild() {
  const char* dir = std::getenv("TAMSEL_WINDOWS_BUILD");
  return dir && *dir ? dir : WINDOWS_BUILD_DEFAULT;
}
std::string windowsExe(const std::string& name) { return windowsBuild() + "/" + name + ".exe"; }

// Steps Wine cannot take as Windows does are reported, not failed.
void skipped(const std::string& step, const std::string& why) {
  std::printf("SKIPPED %s: %s\n", step.c_str(), why.c_str());
  std::fflush(stdout);
  ::testing::Test::RecordProperty("skipped", step + ": " + why);
}

// One Wine prefix for the whole run: making one takes a while.
class WineRun : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* exe : {"tamsel", "tamsel_test_broken", "tamsel_test_hostile", "tamsel_test_wine", "console_parent"})
      ASSERT_TRUE(fs::exists(windowsExe(exe))) << windowsExe(exe) << " is missing: run make windows";
    dir = std::make_unique<TempDir>();
    auto started = std::chrono::steady_clock::now();
    try {
      wine = std::make_unique<WinePrefix>(*dir / "wineprefix");
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::printf("A new Wine prefix in %llds\n", static_cast<long long>(took.count()));
  }
  void TearDown() override {
    wine.reset();
    dir.reset();
  }
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<WinePrefix> wine;
};

WineRun* run = nullptr;

class Exe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run && run->wine) << "no Wine prefix";
    // Every test starts without Tamsel's folder and build root of an earlier one.
    fs::remove_all(wine().appData() + "/tamsel");
    fs::remove_all(wine().profile() + "/recomp");
  }
  const WinePrefix& wine() const { return *run->wine; }
  std::string windowsLog() const { return slurp(wine().appData() + "/tamsel/launcher.log"); }
  TempDir dir;
};

const std::string kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )";

TEST_F(Exe, HelpExitsZeroAndBadOptionsTwo) {
  // Microsoft's C runtime writes line ends as CR LF, as Windows programs do.
  auto lf = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  };
  Finished help = wine().run({windowsExe("tamsel"), "-h"});
  help.out = lf(help.out);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("Usage of "));
  EXPECT_THAT(help.out, HasSubstr("  -shots folder\n"));
  for (const char* bad : {"-nope", "-build=maybe", "--shots"}) {
    Finished f = wine().run({windowsExe("tamsel"), bad});
    EXPECT_EQ(f.status, 2) << bad;
    EXPECT_THAT(f.err, HasSubstr("Usage of ")) << bad;
  }
  EXPECT_EQ(windowsLog(), "") << "-h and bad options log nothing";
}

// -check in the windowed program: its report reaches the output it was given, and the status
// says whether the manifest has errors; nothing is logged.
TEST_F(Exe, CheckReportsAndExitsOneOnErrors) {
  dir.write("sound.json", R"({"title": "Demo", "repo": "Mossgrove/demo", "game": {"name": "Demo", "files": ["demo.dat"]},
    "setup": {"windows": ["cmd", "/c", "setup.cmd", "{game}"]}, "play": "*.cmd"})");
  dir.write("broken.json", R"({"title": "Demo", "repo": "Mossgrove/demo", "setup": {"windows": [], "default": ["sh"]},
    "play": "*.exe"})");
  std::string sound = windowsPath(wine(), dir / "sound.json"), broken = windowsPath(wine(), dir / "broken.json");
  Finished good = wine().run({windowsExe("tamsel"), "-check", sound});
  good.out.erase(std::remove(good.out.begin(), good.out.end(), '\r'), good.out.end());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_THAT(good.out, HasSubstr(sound + ": warning: setup: no command for linux")) << good.out;
  EXPECT_THAT(good.out, HasSubstr(sound + ": sound, ")) << good.out;
  Finished bad = wine().run({windowsExe("tamsel"), "--check=" + broken});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.out, HasSubstr(broken + ": error: setup.windows: empty")) << bad.out;
  EXPECT_THAT(bad.out, HasSubstr(broken + ": error: play: \"*.exe\" never names a launch file")) << bad.out;
  EXPECT_EQ(windowsLog(), "");
}

// Typed into a console: cmd starts a windowed program without standard handles, so it must
// attach to cmd's console to be heard (console_parent starts it the same way; script gives
// Wine's console a terminal). The program's own path, as typed, holds characters that no
// ANSI code page has. Wine's console draws each character with cursor movements and moves
// over the spaces, so the text is compared without them.
TEST_F(Exe, UsageAndProblemsReachTheConsoleItWasStartedFrom) {
  const std::string folder = "Ωmega ✓ 日本";
  fs::create_directories(wine().driveC() + "/" + folder);
  fs::copy_file(windowsExe("tamsel"), wine().driveC() + "/" + folder + "/tamsel.exe", fs::copy_options::overwrite_existing);
  auto typed = [&](const std::string& option) {
    std::string command = "exec '" + wineProgram() + "' '" + windowsExe("console_parent") + "' 'C:\\" + folder +
                          "\\tamsel.exe' " + option;
    Finished f = runProgram({"/usr/bin/script", "-qec", command, "/dev/null"}, wine().env(), 120);
    f.out = std::regex_replace(f.out, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|[ \r\n]"), "");
    return f;
  };
  Finished help = typed("-h");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("UsageofC:\\Ωmega✓日本\\tamsel.exe:-all")) << help.out;
  EXPECT_THAT(help.out, HasSubstr("-shotsfolder"));
  Finished bad = typed("-nope");
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.out, HasSubstr("flagprovidedbutnotdefined:-nopeUsageof")) << bad.out;
}

// What Windows loads with it: nothing but its own DLLs (all else is linked in), no table of
// exports, the windowed subsystem.
TEST_F(Exe, ImportsOnlyWindowsOwnLibraries) {
  const std::set<std::string> windows = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
                                         "gdi32.dll",    "imm32.dll",  "kernel32.dll", "msvcrt.dll",   "ole32.dll",
                                         "oleaut32.dll", "setupapi.dll", "shell32.dll", "user32.dll",  "uxtheme.dll",
                                         "version.dll",  "winmm.dll",  "ws2_32.dll"};
  Finished f = runProgram({"/usr/bin/x86_64-w64-mingw32-objdump", "-p", windowsExe("tamsel")});
  ASSERT_EQ(f.status, 0) << f.err << " (the Debian package binutils-mingw-w64-x86-64 has objdump)";
  std::smatch m;
  std::string rest = f.out, imports;
  while (std::regex_search(rest, m, std::regex("DLL Name: (\\S+)"))) {
    std::string dll = m[1];
    std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_TRUE(windows.count(dll)) << dll << " is not part of Windows";
    imports += " " + dll;
    rest = m.suffix();
  }
  std::printf("tamsel.exe (%llu bytes) imports:%s\n",
              static_cast<unsigned long long>(fs::file_size(windowsExe("tamsel"))), imports.c_str());
  EXPECT_THAT(imports, HasSubstr("kernel32.dll"));
  EXPECT_NE(f.out.find("(Windows GUI)"), std::string::npos) << "not a windowed program";
  EXPECT_EQ(f.out.find("The Export Tables"), std::string::npos) << "it exports functions";
}

TEST_F(Exe, BrokenManifestStopsWithStatusOneAndALogRecord) {
  Finished f = wine().run({windowsExe("tamsel_test_broken")});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err.rfind("launcher.json: ", 0), 0u) << f.err;
  std::string log = windowsLog();
  std::regex want(kStamp + "start [^\n]*tamsel_test_broken\\.exe v0\\.2\\.0 \\(0123456789abcdef0123456789abcdef01234567\\)\n" +
                  kStamp + "stopped: launcher\\.json: [^\n]+\n");
  EXPECT_TRUE(std::regex_match(log, want)) << log;
}

// A repository written as a path ("o/..\..\x") would put the state file outside Tamsel's
// folder here, where a backslash separates folders: refused as the manifest is read.
TEST_F(Exe, ARepositoryThatIsAPathStopsWithStatusOne) {
  Finished f = wine().run({windowsExe("tamsel_test_hostile")});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err.rfind(R"(launcher.json: repo: "o/..\..\x" is not a repository written owner/name)", 0), 0u) << f.err;
  EXPECT_NE(windowsLog().find(R"(stopped: launcher.json: repo: "o/..\..\x" is not)"), std::string::npos)
      << windowsLog();
}

// The stamp's zone offset is the one of the zone in force, and the stamp less that offset is
// now: checked for the Linux program and for tamsel.exe with Microsoft's older C runtime.
TEST_F(Exe, LogStampsCarryTheZoneOffset) {
  struct Zone {
    const char* tz;
    const char* suffix;
    long offset;
  };
  // POSIX zone strings that glibc and Microsoft's C runtime read alike (and Wine takes the
  // zone it reports to Windows from the same variable).
  const Zone zones[] = {{"UTC0", "Z", 0}, {"XYZ+3", "-03:00", -3 * 3600}, {"XYZ-5:30", "+05:30", 5 * 3600 + 1800}};
  for (const Zone& z : zones) {
    for (bool windows : {false, true}) {
      SCOPED_TRACE(std::string(windows ? "tamsel.exe" : "Linux") + ", TZ=" + z.tz);
      std::string logFile;
      if (windows) {
        fs::remove_all(wine().appData() + "/tamsel");
        (void)wine().run({windowsExe("tamsel_test_broken")}, {{"TZ", z.tz}});
        logFile = wine().appData() + "/tamsel/launcher.log";
      } else {
        (void)runProgram({LINUX_BROKEN_EXE}, {{"XDG_CONFIG_HOME", dir / z.tz}, {"TZ", z.tz}, {"DISPLAY", std::nullopt}});
        logFile = dir / (std::string(z.tz) + "/tamsel/launcher.log");
      }
      std::string log = slurp(logFile);
      std::smatch m;
      std::regex last(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(Z|[+-]\d\d:\d\d) stopped: [^\n]*\n$)");
      ASSERT_TRUE(std::regex_search(log, m, last)) << log;
      EXPECT_EQ(m[7].str(), z.suffix);
      std::tm t{};
      t.tm_year = std::stoi(m[1]) - 1900;
      t.tm_mon = std::stoi(m[2]) - 1;
      t.tm_mday = std::stoi(m[3]);
      t.tm_hour = std::stoi(m[4]);
      t.tm_min = std::stoi(m[5]);
      t.tm_sec = std::stoi(m[6]);
      long long instant = static_cast<long long>(timegm(&t)) - z.offset;
      EXPECT_LT(std::llabs(instant - static_cast<long long>(std::time(nullptr))), 600) << log;
    }
  }
}

// ---- the screenshot tour ----

// Where the tour's pictures may differ between the systems, in pixels of the 900x580 pictures,
// and why. Everything outside these boxes must be equal pixel for pixel: the same fonts,
// FreeType, HarfBuzz, Cairo and pixman versions draw on both.
struct PathLines {
  int screen;
  std::vector<Box> boxes;
  const char* why;
};

const std::vector<PathLines> kPathLines = {
    // The start screen: the game folder (in the sample Steam library below the temporary
    // folder) and the build folder (below the home folder) are paths of each system.
    {0, {{56, 186, 660, 212}, {56, 292, 660, 318}}, "the game folder and the build folder"},
    {1, {{56, 292, 660, 318}}, "the build folder"},
    // The done screen: "Built in" and the build folder.
    {4, {{36, 154, 600, 180}}, "the build folder"},
};

const PathLines* pathLinesOf(int screen) {
  for (const auto& p : kPathLines)
    if (p.screen == screen) return &p;
  return nullptr;
}

// The Linux program's tour, as a user of the same machine would see it.
void linuxTour(const TempDir& dir, const std::string& shots, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{LINUX_EXE};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"-shots", shots});
  // The stand-in Steam library is made in a new folder inside the temporary folder, which
  // must exist, as it does for a user.
  fs::create_directories(dir / "tmp");
  // English unless asked otherwise, whatever the desktop's language (Wine's runs are English).
  Finished f = runProgram(argv, {{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", dir / "config"}, {"TMPDIR", dir / "tmp"},
                                 {"LANGUAGE", "en"},
                                 {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                                 {"TAMSEL_WEB_BASE", "http://127.0.0.1:9"}, {"TAMSEL_API_BASE", "http://127.0.0.1:9"},
                                 {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}},
                         120);
  ASSERT_EQ(f.status, 0) << f.err;
}

std::vector<std::string> pictures(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void expectSamePictures(const std::string& linux, const std::string& windows) {
  std::vector<std::string> names = pictures(linux);
  ASSERT_EQ(pictures(windows), names);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(pictureSize(windows + "/" + names[i]), std::make_pair(900, 580));
    Difference d = comparePictures(linux + "/" + names[i], windows + "/" + names[i]);
    ASSERT_EQ(d.problem, "");
    int screen = std::stoi(names[i].substr(7));
    const PathLines* paths = pathLinesOf(screen);
    std::vector<Box> allowed = paths ? paths->boxes : std::vector<Box>{};
    for (const Box& band : d.rows) {
      bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const Box& b) { return b.contains(band); });
      EXPECT_TRUE(inside) << "pixels differ at " << describe(band);
    }
    std::printf("%s: %s\n", names[i].c_str(),
                d.pixels == 0 ? "equal pixel for pixel"
                              : (std::to_string(d.pixels) + " pixels differ, in " + (paths ? paths->why : "no path line")).c_str());
  }
}

// The pictures go to a folder whose name the ANSI code page cannot hold.
TEST_F(Exe, TourMatchesTheLinuxPicturesInAFolderOfAnyName) {
  const std::string folder = "Ωmega ✓ 日本";
  linuxTour(dir, dir / "linux");
  Finished f = wine().run({windowsExe("tamsel"), "-shots", "C:\\" + folder + "\\shots"},
                          {{"TAMSEL_WEB_BASE", "http://127.0.0.1:9"}, {"TAMSEL_API_BASE", "http://127.0.0.1:9"},
                           {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}});
  ASSERT_EQ(f.status, 0) << f.err;
  std::string shots = wine().driveC() + "/" + folder + "/shots";
  ASSERT_EQ(pictures(shots).size(), 7u) << "in " << shots;
  expectSamePictures(dir / "linux", shots);
}

TEST_F(Exe, AllGamesTourMatchesTheLinuxList) {
  linuxTour(dir, dir / "linux", {"-all"});
  Finished f = wine().run({windowsExe("tamsel"), "-all", "-shots", windowsPath(wine(), dir / "windows")},
                          {{"TAMSEL_WEB_BASE", "http://127.0.0.1:9"}, {"TAMSEL_API_BASE", "http://127.0.0.1:9"},
                           {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}});
  ASSERT_EQ(f.status, 0) << f.err;
  ASSERT_FALSE(pictures(dir / "windows").empty());
  expectSamePictures(dir / "linux", dir / "windows");
}

// The user's display language, which Wine takes from LANG as Windows takes it from its
// settings: the list in German, as the Linux program draws it with -lang de.
TEST_F(Exe, TheSystemsLanguageShowsAsOnLinux) {
  linuxTour(dir, dir / "linux", {"-all", "-lang", "de"});
  Finished f = wine().run({windowsExe("tamsel"), "-all", "-shots", windowsPath(wine(), dir / "windows")},
                          {{"TAMSEL_WEB_BASE", "http://127.0.0.1:9"}, {"TAMSEL_API_BASE", "http://127.0.0.1:9"},
                           {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}, {"LC_ALL", "de_DE.UTF-8"},
                           {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", std::nullopt}});
  ASSERT_EQ(f.status, 0) << f.err;
  ASSERT_FALSE(pictures(dir / "windows").empty());
  expectSamePictures(dir / "linux", dir / "windows");
}

// ---- the window: a build from a loopback host, under Xvfb ----

const std::string kRepo = "Mossgrove/winedemo";  // as in testdata/launcher.json

// The project's setup: progress lines, a check of the game folder it is given, a file in its
// working folder and the launch file the play pattern finds. Line ends as cmd wants them; the
// launch file line by line (Wine's cmd does not redirect a bracketed block).
const std::string kSetup =
    "@echo off\r\n"
    "echo [1/2] Checking the game in %~1\r\n"
    "if not exist \"%~1\\demo.dat\" (echo Setup stopped: the game is not in %~1 & exit /b 3)\r\n"
    "echo built> built.txt\r\n"
    "echo [2/2] Writing the launcher\r\n"
    "echo @echo off> \"Demo Quest (recomp).cmd\"\r\n"
    "echo echo played^> played.txt>> \"Demo Quest (recomp).cmd\"\r\n"
    "exit /b 0\r\n";

// Positions in the 900x580 window (k = 1: Wine reports 96 DPI under Xvfb).
constexpr int kPrimary[] = {749, 505}, kPlay[] = {246, 225};

class Window : public Exe {
 protected:
  void SetUp() override {
    Exe::SetUp();
    const char* display = std::getenv("DISPLAY");
    xdotool = "/usr/bin/xdotool";
    if (!display || !*display) GTEST_SKIP() << "no X display: run under tests/support/with-display.sh (Xvfb)";
    if (access(xdotool.c_str(), X_OK) != 0) GTEST_SKIP() << "xdotool is missing: install the Debian package xdotool";
    this->display = display;
    auto started = std::chrono::steady_clock::now();
    ASSERT_NO_THROW(windowed = std::make_unique<WinePrefix>(dir / "wineprefix", this->display));
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::printf("A new Wine prefix with a display in %llds\n", static_cast<long long>(took.count()));
  }
  void TearDown() override { windowed.reset(); }
  const WinePrefix& wine() const { return *windowed; }

  std::string tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{xdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    Finished f = runProgram(argv, {{"DISPLAY", display}}, 30);
    return f.out;
  }
  void click(int x, int y) {
    tool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1", "mousemove", "--window",
          window, "450", "40"});
  }
  // What a window manager sends when the user closes the window.
  void closeWindow() {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = std::stoul(window);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
  }
  template <typename F>
  bool eventually(F done, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return done();
  }

  // The window's picture, kept among the Windows build's test artifacts.
  const WindowPicture& picture(const std::string& name) {
    fs::create_directories(artifacts());
    last = grabWindow(display, std::stoul(window), artifacts() + "/" + name + ".png");
    return last;
  }
  static std::string artifacts() { return windowsBuild() + "/exe-test-artifacts"; }

  WindowPicture last;
  std::unique_ptr<WinePrefix> windowed;  // the headless tests' prefix has no display
  std::string display, xdotool, window;
};

TEST_F(Window, BuildsAGameFoundInSteamFromALoopbackHostAndClosesWithStatusZero) {
  // Steam where an installer puts its registry value, and the game in a second library that
  // only Steam's library list names (with the doubled backslashes Steam writes).
  wine().setRegistryText("HKCU\\Software\\Valve\\Steam", "SteamPath", "C:\\Games\\Steam");
  const std::string c = wine().driveC();
  fs::create_directories(c + "/Games/Steam/steamapps");
  std::ofstream(c + "/Games/Steam/steamapps/libraryfolders.vdf")
      << "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Games\\\\Steam\"\n\t}\n"
      << "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Libraries\\\\Second\"\n\t}\n}\n";
  const std::string gameDir = c + "/Libraries/Second/steamapps/common/Demo Quest";
  fs::create_directories(gameDir);
  std::ofstream(gameDir + "/demo.dat") << "data";

  HttpServer srv;
  fs::create_directories(artifacts());
  srv.serve("/" + kRepo + "/archive/" + WINE_TRIAL_COMMIT ".zip",
            zipBytes(dir / "project.zip", {ZipEntry::folder("winedemo-main/"), ZipEntry::file("winedemo-main/setup.cmd", kSetup)}));

  Child app(wine().command({windowsExe("tamsel_test_wine")}),
            wine().env({{"DISPLAY", display}, {"TAMSEL_WEB_BASE", srv.url()}, {"TAMSEL_API_BASE", srv.url()},
                        {"TAMSEL_RAW_BASE", srv.url()}}),
            artifacts() + "/tamsel.out");
  bool shown = eventually([&] {
    if (app.wait(0ms)) return true;
    std::string found = tool({"search", "--name", "^Wine Trial"});
    window = found.substr(0, found.find('\n'));
    return !window.empty();
  }, 120s);
  ASSERT_FALSE(app.wait(0ms)) << "tamsel.exe ended at start-up: " << slurp(artifacts() + "/tamsel.out");
  ASSERT_TRUE(shown) << "no window appeared";
  std::string title = tool({"getwindowname", window});
  EXPECT_EQ(title, "Wine Trial — Tamsel installer v0.2.0\n");

  // A click on "Build my recomp" starts the build; the launcher log tells when it ended.
  const std::string logFile = wine().appData() + "/tamsel/launcher.log";
  bool ended = eventually([&] {
    if (slurp(logFile).find("setup exit ") != std::string::npos) return true;
    click(kPrimary[0], kPrimary[1]);  // again, should the first click have come too early
    return false;
  }, 180s);
  ASSERT_TRUE(ended) << "no build ended; launcher log:\n" << slurp(logFile);
  std::string log = slurp(logFile);
  std::string profile = windowsPath(wine(), wine().profile());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(kStamp + "setup exit (-?\\d+): ([^\n]*) \\(its output: ([^\n]*)\\)\n")))
      << log;
  EXPECT_EQ(m[2].str(), "0") << m[3];
  std::string buildLog = m[4].str();
  EXPECT_EQ(buildLog.rfind(profile + "\\recomp\\logs\\winedemo-", 0), 0u) << buildLog;

  // The archive came over HTTP and was unpacked below the build root; the setup ran there,
  // with the game folder found through the registry and Steam's library list.
  const std::string root = wine().profile() + "/recomp";
  EXPECT_TRUE(fs::exists(root + "/winedemo/setup.cmd"));
  EXPECT_TRUE(fs::exists(root + "/winedemo/built.txt")) << "the setup did not run to its end";
  EXPECT_TRUE(fs::exists(root + "/winedemo/Demo Quest (recomp).cmd"));
  const std::string gameWindows = "C:\\Libraries\\Second\\steamapps\\common\\Demo Quest";
  std::string header = slurp(root + "/logs/" + buildLog.substr(buildLog.rfind('\\') + 1));
  EXPECT_EQ(header.rfind("Tamsel installer: " + kRepo + " at " WINE_TRIAL_COMMIT ", windows/amd64\ngame: " + gameWindows +
                             "\nbuilding in: " + profile + "\\recomp\\winedemo\n",
                         0),
            0u)
      << header;
  EXPECT_THAT(header, HasSubstr("\n== exit code 0 after "));
  if (header.find("[1/2] Checking the game in " + gameWindows) != std::string::npos) {
    EXPECT_THAT(header, HasSubstr("[2/2] Writing the launcher"));
  } else {
    skipped("the setup's output in the transcript",
            "Wine delivers no output through a pseudo console when STARTF_USESTDHANDLES is set, as Windows requires");
  }

  // The done screen (its first Play button in the accent colour), whose Play button starts
  // the launch file in the build folder through cmd's start. Whether Wine's start can open a
  // .cmd file at all is asked of it directly.
  const uint32_t accent = 0x3f9b4f;  // as in testdata/launcher.json
  bool done = eventually([&] { return picture("done").ok && last.at(45, 225) == accent; }, 30s);
  ASSERT_TRUE(done) << "not on the done screen; its picture: " << artifacts() << "/done.png";
  // The build's end is recorded on its own thread; the state is saved with it on the window's
  // thread, when the done screen shows.
  std::string state = slurp(wine().appData() + "/tamsel/winedemo.json");
  EXPECT_THAT(state, HasSubstr("\"built\": \"" WINE_TRIAL_COMMIT "\"")) << state;
  EXPECT_THAT(state, HasSubstr("Demo Quest")) << state;
  bool played = eventually([&] {
    if (fs::exists(root + "/winedemo/played.txt")) return true;
    click(kPlay[0], kPlay[1]);
    std::this_thread::sleep_for(3s);
    return false;
  }, 45s);
  if (!played) {
    picture("after-play");
    fs::create_directories(c + "/probe");
    std::ofstream(c + "/probe/probe.cmd") << "@echo off\r\necho probed> probed.txt\r\n";
    std::ofstream(c + "/probe/start.cmd") << "@echo off\r\ncd /d C:\\probe\r\nstart \"\" probe.cmd\r\n";
    Finished probe = wine().run({"cmd", "/c", "C:\\probe\\start.cmd"});
    bool wineCan = eventually([&] { return fs::exists(c + "/probe/probed.txt"); }, 10s);
    if (wineCan)
      ADD_FAILURE() << "Play did not start the launch file, though Wine's start can open a .cmd file";
    else
      skipped("Play", "Wine's start cannot open a .cmd file here (it says: " +
                          std::regex_replace(probe.out + probe.err, std::regex("\\s+"), " ") + ")");
  }
  skipped("cancelling a running setup", "Wine's taskkill knows no /T, so a process tree cannot be ended there");

  closeWindow();
  std::optional<int> status = app.wait(60s);
  ASSERT_TRUE(status.has_value()) << "tamsel.exe did not end after its window was closed";
  EXPECT_EQ(*status, 0) << slurp(artifacts() + "/tamsel.out");
}

// A Windows desktop at 200 % (192 DPI, Wine's LogPixels): the manifest's per-monitor awareness
// has the start screen open at 1800 x 1160 and drawn at that size, as sharp as the Linux
// program's at k = 2 on the same X server: the same pixels but for the build folder's path.
TEST_F(Window, At192DpiTheStartScreenOpensAtTwiceTheSizeAndIsSharp) {
  wine().setRegistryNumber("HKCU\\Control Panel\\Desktop", "LogPixels", 192);
  fs::create_directories(artifacts());
  const EnvChanges loopback{{"TAMSEL_WEB_BASE", "http://127.0.0.1:9"}, {"TAMSEL_API_BASE", "http://127.0.0.1:9"},
                            {"TAMSEL_RAW_BASE", "http://127.0.0.1:9"}};
  // The same window, once it has its size and stays the same for a moment.
  auto settled = [&](const std::string& png) {
    WindowPicture seen;
    bool still = eventually([&] {
      std::string found = tool({"search", "--name", "^Tidewater Skies"});
      window = found.substr(0, found.find('\n'));
      if (window.empty()) return false;
      WindowPicture now = grabWindow(display, std::stoul(window), png);
      bool same = now.ok && now.width == 1800 && seen.ok && now.pixels == seen.pixels;
      seen = now;
      return same;
    }, 120s);
    return still ? seen : WindowPicture{};
  };

  const std::string linuxPng = artifacts() + "/start-linux-k2.png", windowsPng = artifacts() + "/start-192dpi.png";
  {
    EnvChanges env{{"HOME", dir / "linux"}, {"XDG_CONFIG_HOME", dir / "linux/config"}, {"DISPLAY", display},
                   {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}, {"GDK_SCALE", "2"}};
    env.insert(loopback.begin(), loopback.end());
    fs::create_directories(dir / "linux");
    Child linux({LINUX_EXE}, env, artifacts() + "/linux.out");
    ASSERT_TRUE(settled(linuxPng).ok) << "the Linux program's window at k = 2 did not settle";
  }  // and goes
  ASSERT_TRUE(eventually([&] { return tool({"search", "--name", "^Tidewater Skies"}).empty(); }, 30s));

  Child app(wine().command({windowsExe("tamsel")}), wine().env([&] {
              EnvChanges env = loopback;
              env["DISPLAY"] = display;
              return env;
            }()),
            artifacts() + "/tamsel-192dpi.out");
  WindowPicture windows = settled(windowsPng);
  ASSERT_TRUE(windows.ok) << "tamsel.exe's window did not open at 1800 pixels wide; its last picture: " << windowsPng;
  EXPECT_EQ(windows.height, 1160);
  Difference d = comparePictures(linuxPng, windowsPng);
  ASSERT_EQ(d.problem, "");
  const Box buildFolder{112, 584, 1320, 636};  // the start screen's path line, at k = 2
  for (const Box& band : d.rows) EXPECT_TRUE(buildFolder.contains(band)) << "pixels differ at " << describe(band);
  std::printf("at 192 DPI: %ld pixels differ from the Linux program's at k = 2, all in the build folder's path\n",
              d.pixels);

  closeWindow();
  std::optional<int> status = app.wait(60s);
  ASSERT_TRUE(status.has_value()) << "tamsel.exe did not end after its window was closed";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace tamsel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tamsel::testing::run = new tamsel::testing::WineRun;
  ::testing::AddGlobalTestEnvironment(tamsel::testing::run);
  return RUN_ALL_TESTS();
}
