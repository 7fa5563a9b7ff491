// The screens around a build: the work screen while it runs, the done screen with its Play
// buttons, the failure screen with the reason and the transcript's tail; and Play labels.
#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "base/os.h"
#include "base/shown.h"
#include "base/text.h"
#include "building/run.h"
#include "desktop/launchers.h"
#include "lang/lang.h"

namespace tamsel {
void App::drawWork(Canvas& dst) {
  text(dst, tr("Building your recomp"), 36, 120, 24, bold, ink);
  // Drawn from what Draw copied of the build under mu (view), never from the build's fields.
  const View& v = view;
  // TRANSLATORS: {text} is the setup's own words for the step (usually English).
  std::string stepLine = v.steps > 0 ? tr("Step {step} of {steps}:  {text}", {{"step", v.step}, {"steps", v.steps}, {"text", v.stepText}}) : v.stepText;
  text(dst, fit(shown(stepLine), 16, regular, 828), 36, 162, 16, regular, ink);

  // The fill shows the steps already finished, never less than 2 % (the taskbar's rule too); a
  // step number past the announced count is shown as it is, so the fill may outgrow the track.
  const double bw = 828 * barFraction(v.step, v.steps);
  round(dst, 36, 196, 828, 14, 7, panel);
  round(dst, 36, 196, bw, 14, 7, accent);
  const double sx = 36 + static_cast<double>(frame % 90) / 90 * bw;
  dst.beginMoving();  // on every tick: the bar beneath is kept rather than drawn again
  round(dst, sx, 196, std::min(60.0, bw), 14, 7, lighten(accent, 50));
  dst.endMoving();

  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - v.start).count();
  // TRANSLATORS: {elapsed} is a duration written as "1h2m3s".
  text(dst, tr("{elapsed} so far. The first build is long; you can leave it running.", {{"elapsed", formatDuration(elapsed)}}),
       36, 222, 14, regular, dim);

  if (details) {
    round(dst, 36, 256, 828, 250, 8, transcriptBox);
    for (size_t i = 0; i < v.recent.size(); ++i)
      text(dst, fit(v.recent[i], 12, mono, 796), 52, 268 + 16.5 * static_cast<double>(i), 12, mono, dim);
  }
  button(dst, 36, 518, 160, 40, details ? tr("Hide details") : tr("Show details"), false, true, [this] {
    std::lock_guard lock(mu);  // a build start resets it under the lock
    details = !details;
  });
  button(dst, 704, 518, 160, 40, tr("Cancel"), false, true, [this] { cancel(); });
  markBack();
}

void App::drawDone(Canvas& dst) {
  text(dst, tr("Ready to play"), 36, 120, 24, bold, ink);
  text(dst, fit(shown(tr("Built in {folder}", {{"folder", repoDir()}})), 14, regular, 828), 36, 156, 14, regular, dim);
  for (size_t i = 0; i < launchers.size(); ++i) {
    const std::string& path = launchers[i];
    button(dst, 36, 196 + 72.0 * static_cast<double>(i), 420, 58, playLabel(path), true, true,
           [this, path] { play(path); });
  }
  button(dst, 614, 196, 250, 42, tr("Add shortcuts to the desktop"), false, true, [this] { desktop(); });
  button(dst, 614, 250, 250, 42, tr("Open the build folder"), false, true, [this] { open(repoDir()); });
  // Either way it leads back to the start screen, where the user starts the build.
  const bool older = !st.Built.empty() && st.Built != commit;
  button(dst, 614, 304, 250, 42, older ? tr("Update to this version") : tr("Rebuild"), false, true,
         [this] { show(scStart); });
  text(dst, tr("In the game: F11 is fullscreen, F12 changes the scaling."), 36, 506, 14, regular, dim);
}

void App::drawFail(Canvas& dst) {
  text(dst, tr("The build stopped"), 36, 120, 24, bold, bad);
  const auto why = wrap(view.reason, 16, regular, 828);  // never empty: "" is one empty line
  for (size_t i = 0; i < why.size() && 160 + 24.0 * static_cast<double>(i) < LH; ++i)
    text(dst, why[i], 36, 160 + 24.0 * static_cast<double>(i), 16, regular, ink);

  const double y = 160 + 24.0 * static_cast<double>(why.size());
  const double top = std::max(y + 8, 220.0);
  // A reason of fifteen lines or more pushes the box's top past its bottom edge at 506: then
  // there is no box at all rather than one of negative height (no tail line fits there either).
  if (top < 506) round(dst, 36, top, 828, 506 - top, 8, transcriptBox);
  // The oldest lines of the tail keep the top of the box; the newest give way to a long reason.
  const auto& last = view.tail;
  for (size_t i = 0; i < last.size(); ++i) {
    const double ly = top + 12 + 16.5 * static_cast<double>(i);
    if (ly >= 490) break;
    text(dst, fit(last[i], 12, mono, 796), 52, ly, 12, mono, dim);
  }

  button(dst, 36, 518, 160, 40, tr("Back"), false, true, [this] { show(scStart); });
  markBack();
  button(dst, 208, 518, 160, 40, tr("Open the log"), false, !logPath.empty(), [this] { open(logPath); });
  button(dst, 664, 518, 200, 40, tr("Try again"), true, true, [this] { build(); });
}

}  // namespace tamsel
