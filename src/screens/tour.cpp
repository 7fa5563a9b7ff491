// The screenshot tour: every eight ticks it stages the next screen with sample data, and the
// draw six ticks later saves the finished frame as screen-N.png in the shots folder.
#include <chrono>

#include <fmt/format.h>

#include "app/app.h"
#include "base/files.h"
#include "base/os.h"
#include "base/paths.h"

namespace tamsel {
namespace {

// Sample names used throughout the staged texts.
constexpr std::string_view kFirstTitle = "Tidewater Skies";
constexpr std::string_view kSecondTitle = "Tidewater Skies II";
constexpr std::string_view kSampleExe = "TIDEWATER2.EXE";

std::string stagedStepText() {
  return fmt::format("{}: finding every function (about 15 minutes, once)", kSecondTitle);
}

std::deque<std::string> stagedLines() {
  return {
      fmt::format("[2/11] Copying your copy of {} into game\\", kFirstTitle),
      "  Already in game\\ (skipping).",
      "",
      fmt::format("[3/11] {}: analysing {} (seconds)", kSecondTitle, kSampleExe),
      "  Already done (skipping).",
      "",
      "[4/11] " + stagedStepText(),
      "  Disassembling...",
  };
}

constexpr std::string_view kFailReason =
    "the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', then "
    "run Setup.cmd again.";

void appendFailureTail(std::deque<std::string>& lines) {
  for (std::string s : {std::string(), std::string("[1/11] Checking the tools the pipeline needs"),
                        std::string("  Python: py -3"),
                        std::string("  Visual Studio 2022 with the C++ tools is not installed."),
                        std::string("  Install the Visual Studio 2022 Build Tools with the C++ workload now "
                                    "(winget, about 3 GB, asks for admin)? yes"),
                        std::string(), "Setup stopped: " + std::string(kFailReason)})
    lines.push_back(std::move(s));
}

// The first alternative of a required-file entry with its wildcards filled in, in one pass.
std::string placeholderName(const std::string& entry) {
  std::string out;
  for (char c : entry.substr(0, entry.find('|'))) {
    if (c == '*')
      out += "game";
    else if (c == '?')
      out += 'x';
    else
      out += c;
  }
  return out;
}

bool inside(const std::string& p, const std::string& folder) {
  return p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 && os::isSep(p[folder.size()]);
}

// A Steam library holding empty files named like the game's files, so the first picture
// shows a game that was found. It lies in a folder of the tour's own: in the shared
// temporary folder, a link planted where a file goes would have the tour empty someone
// else's file. Failures only leave it incomplete.
std::string makeFakeSteamLibrary(const manifest& m, TempFolder& own) {
  if (own.path().empty()) {
    auto made = TempFolder::make("tamsel-tour-");
    if (made) own = std::move(*made);
  }
  if (own.path().empty()) return {};
  const std::string common = path::join({own.path(), "SteamLibrary", "steamapps", "common"});
  const std::string folder = path::join({common, m.Game.Steam});
  // Names come from the manifest: none of them may lead out of the sample library.
  if (folder != common && !inside(folder, common)) return folder;
  (void)makeDirs(folder, 0755);
  for (const std::string& e : m.Game.Files) {
    const std::string name = placeholderName(e);
    const std::string file = path::join({folder, name});
    if (name.empty() || !inside(file, folder)) continue;
    (void)writeFile(file, "", 0644);
  }
  return folder;
}

}  // namespace

void App::shotScene() {
  if (frame % 8 != 1) return;
  if (scr == scPick) {
    // The list is never left: one picture, then quit.
    quitting = shotN > 0;
    return;
  }
  // Draw reads these fields under mu, and a build thread would write them under it.
  std::lock_guard lock(mu);
  start = Clock::now() - std::chrono::seconds(754);
  lines = stagedLines();
  step = 4;
  steps = 11;
  stepText = stagedStepText();
  msg.clear();

  switch (shotN) {
    case 0:
      scr = scStart;
      st.Game = makeFakeSteamLibrary(m, shotLibrary);
      found = "Found in your Steam library";
      break;
    case 1:
      scr = scStart;
      st.Game.clear();
      break;
    case 2:
    case 3:
      scr = scWork;
      details = shotN == 3;
      break;
    case 4:
      scr = scDone;
      launchers = {path::join({repoDir(), fmt::format("{} (recomp).cmd", kSecondTitle)}),
                   path::join({repoDir(), fmt::format("{} (recomp).cmd", kFirstTitle)})};
      break;
    case 5:
      scr = scFail;
      logPath = "x";
      reason = std::string(kFailReason);
      appendFailureTail(lines);
      break;
    case 6:
      if (m.Choices.empty()) {
        quitting = true;
        break;
      }
      scr = scChoose;
      st.Picked.clear();
      for (size_t i = 0; i < m.Choices.size(); i += 4) st.Picked.push_back(m.Choices[i].ID);
      break;
    default:
      quitting = true;
  }
}

void App::saveShot(Canvas& f) {
  // The engine may draw several times in a tick; each staged scene gives one picture.
  if (frame % 8 != 7 || savedShotTick_ == frame) return;
  savedShotTick_ = frame;
  (void)makeDirs(shots, 0755);
  // A file that cannot be written only leaves this picture out; numbering goes on.
  (void)writeFile(path::join({shots, fmt::format("screen-{}.png", shotN)}), f.encodePng(), 0666);
  ++shotN;
}

}  // namespace tamsel
