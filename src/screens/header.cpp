// The draw callback: the header every screen shares, the body of the current screen, the
// status line, and the tour's hook for saving finished frames.
#include <algorithm>

#include "app/app.h"
#include "app/buildinfo.h"
#include "base/shown.h"
#include "base/text.h"
#include "desktop/launchers.h"
#include "lang/lang.h"

namespace tamsel {
namespace {

constexpr size_t kRecentLines = 14;  // the work screen's transcript
constexpr size_t kTailLines = 12;    // the failure screen's

// Copies into the strings already there, so that frames after the first reuse their memory.
template <class It>
void copyLines(std::vector<std::string>& to, It first, It last) {
  size_t n = 0;
  for (; first != last; ++first, ++n) {
    if (n == to.size()) to.emplace_back();
    to[n].assign(*first);
  }
  to.resize(n);
}

bool blank(std::string_view s) {
  for (size_t i = 0, len = 1; i < s.size(); i += len)
    if (!isSpace(decodeUtf8(s, i, &len))) return false;
  return true;
}

// Up to max of the non-blank transcript lines that end `back` such lines before the newest,
// oldest first, trailing spaces removed; `back` is lowered to what the transcript holds.
void copyTail(std::vector<std::string>& to, const std::deque<std::string>& lines, size_t max, size_t& back) {
  std::vector<std::string_view> found;
  for (auto it = lines.rbegin(); it != lines.rend() && found.size() < back + max; ++it) {
    std::string_view s = *it;
    if (blank(s)) continue;
    found.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
  }
  back = std::min(back, found.size() > max ? found.size() - max : 0);
  copyLines(to, found.rbegin(), found.rend() - static_cast<std::ptrdiff_t>(back));
}

}  // namespace

void App::Draw(Canvas& dst) {
  // A new list, not the old one emptied: the current tick may still be walking the old one.
  nextHits = std::make_shared<std::vector<hit>>();
  hover = false;

  {
    // One consistent state of the build, copied while it is held; the drawing below reads
    // only the copy. What is copied is bounded: a few dozen lines of bounded length.
    std::lock_guard lock(mu);
    view.step = step;
    view.steps = steps;
    view.stepText.assign(stepText);
    view.reason.assign(reasonShown.empty() ? reason : reasonShown);
    view.start = start;
    view.newTag.assign(newTag);
    view.newURL.assign(newURL);
    // Another screen starts at the newest lines.
    if (scr != scrolledOn) scrolledBack = 0, scrolledOn = scr;
    if (scr == scWork && details) {
      // Scrolled back by whole pages at most to the first line; the newest lines otherwise.
      const size_t older = lines.size() > kRecentLines ? lines.size() - kRecentLines : 0;
      scrolledBack = std::min(scrolledBack, older);
      const auto last = lines.end() - static_cast<std::ptrdiff_t>(scrolledBack);
      copyLines(view.recent, last - static_cast<std::ptrdiff_t>(std::min(kRecentLines, lines.size() - scrolledBack)), last);
    }
    if (scr == scFail) copyTail(view.tail, lines, kTailLines, scrolledBack);
  }

  dst.fill(bg);
  rect(dst, 0, 0, 900, 96, headerBand);
  rect(dst, 0, 92, 900, 4, accent);
  // Only the start of a title fits on the window; what lies beyond is never drawn.
  // TRANSLATORS: the all-games launcher's title; Mossgrove is a name.
  const std::string title = m.Title.empty() ? tr("Mossgrove recomps") : oneLine(startOf(m.Title, kShownBytes));
  // The way to the language screen, on the two screens a player starts from, left of the
  // version; the title gives way to it.
  std::string version(build::version());
  const double versionX = 864 - width(version, 13, mono);
  const bool languages = scr == scStart || scr == scPick;
  text(dst, languages ? fit(title, 28, bold, versionX - 16 - languageButtonWidth() - 16 - 36) : title, 36, 20, 28, bold, ink);
  const std::string subtitle = tr("Recompiled for your computer, from your own copy of the game");
  text(dst, subtitle, 36, 58, 15, regular, dim);
  text(dst, version, versionX, 26, 13, mono, dim);

  if (!view.newTag.empty()) {
    // The tag comes from a server: one line, measured as drawn, and never so long that the
    // button runs over the subtitle, let alone off the window.
    const double room = 864 - 32 - 16 - (36 + width(subtitle, 15, regular));
    // TRANSLATORS: a button; {tag} is a newer version, as in "v1.2.0".
    const double rest = width(tr("{tag} is out: download", {{"tag", ""}}), 15, regular);
    std::string tag = fit(shown(view.newTag), 15, regular, room - rest);
    std::string label = tr("{tag} is out: download", {{"tag", tag}});
    double bw = width(label, 15, regular) + 32;
    button(dst, 864 - bw, 50, bw, 30, label, false, true, [url = view.newURL] { open(url); });
  }
  if (games && scr != scPick && scr != scWork)
    button(dst, 734, 50, 130, 30, tr("All games"), false, true, [this] { toPicker(); });

  switch (scr) {
    case scStart: drawStart(dst); break;
    case scWork: drawWork(dst); break;
    case scDone: drawDone(dst); break;
    case scFail: drawFail(dst); break;
    case scChoose: drawChoose(dst); break;
    case scPick: drawPick(dst); break;
    case scLanguage: drawLanguages(dst); break;
    default: break;  // an unknown screen has no body
  }

  // After the body, so that the keyboard reaches it last.
  if (languages) languageButton(dst, versionX - 16, 14);
  drawFocus(dst);
  if (!msg.empty()) text(dst, fit(shown(msg), 14, regular, 828), 36, 548, 14, regular, warn);
  if (!shots.empty() && frame % 8 == 7) saveShot(dst);
}

}  // namespace tamsel
