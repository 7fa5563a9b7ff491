// The start screen (where the game is, where the build goes) and the target screen (a grid
// of tiles to tick before building).
#include <algorithm>

#include "app/app.h"
#include "base/shown.h"
#include "lang/lang.h"

namespace tamsel {
namespace {

bool isTicked(const state& st, const std::string& id) {
  return std::find(st.Picked.begin(), st.Picked.end(), id) != st.Picked.end();
}

}  // namespace

void App::drawStart(Canvas& dst) {
  // Asked on every frame and never cached: a folder filled or emptied meanwhile shows at
  // once. One answer per frame keeps the dot and the button in agreement.
  const bool gameFound = m.isGame(st.Game);

  // TRANSLATORS: the headings of the start screen's two cards, in capitals where the language has them.
  card(dst, 120, 120, tr("YOUR GAME"));
  dot(dst, 62, 167, gameFound ? good : warn);
  if (gameFound) {
    text(dst, tr(found), 76, 156, 17, bold, ink);
    text(dst, fit(shown(st.Game), 13, mono, 600), 56, 190, 13, mono, dim);
  } else {
    text(dst, tr("{game} was not found yet", {{"game", oneLine(startOf(m.Game.Name, kShownBytes))}}), 76, 156, 17, bold, ink);
    // Not fitted: a long list of required files runs past the card rather than losing a name.
    // TRANSLATORS: {files} names the game's files, as in "GAME.EXE and DATA.PAK".
    text(dst, oneLine(startOf(tr("Choose the folder it is installed in: the one with {files}.", {{"files", m.filesText()}}), kShownBytes)),
         56, 190, 14, regular, dim);
  }
  button(dst, 674, 162, 170, 40, tr("Choose folder…"), false, true, [this] { chooseGame(); });

  card(dst, 256, 100, tr("WHERE TO BUILD IT"));
  text(dst, fit(shown(repoDir()), 13, mono, 600), 56, 296, 13, mono, ink);
  text(dst, tr("The build stays here; your game folder is not changed."), 56, 320, 14, regular, dim);
  button(dst, 674, 288, 170, 40, tr("Change…"), false, true, [this] { chooseRoot(); });

  // A note's lines run down past the window when it is long: only its start is wrapped.
  const auto note = wrap(startOf(m.noteIn(lang::current().code), 2 * kShownBytes), 15, regular, 828);
  for (size_t i = 0; i < note.size() && 376 + 22.0 * static_cast<double>(i) < LH; ++i)
    text(dst, note[i], 36, 376 + 22.0 * static_cast<double>(i), 15, regular, dim);
  text(dst, tr("Nothing from the game is downloaded or shared."), 36, 506, 13, regular, dim);

  if (!m.Choices.empty())
    button(dst, 634, 478, 230, 54, tr("Choose what to build"), true, gameFound, [this] { show(scChoose); });
  else
    button(dst, 634, 478, 230, 54, tr("Build my recomp"), true, gameFound, [this] { build(); });
}

void App::drawChoose(Canvas& dst) {
  text(dst, tr("What to build"), 36, 116, 24, bold, ink);
  text(dst, tr("Tick what you want. Each downloads its own toolchain the first time, so fewer is faster."), 36, 150,
       14, regular, dim);

  // The cursor in logical units, truncated exactly as a click's position is.
  int64_t cx = -1, cy = -1;
  if (engine && k > 0) {
    auto p = engine->cursor();
    cx = static_cast<int64_t>(p.x / k);
    cy = static_cast<int64_t>(p.y / k);
  }

  int n = 0;
  for (size_t i = 0; i < m.Choices.size(); ++i) {
    const choice c = m.choiceIn(m.Choices[i], lang::current().code);
    const double x = 36 + 277.0 * static_cast<double>(i % 3);
    const double y = 180 + 64.0 * static_cast<double>(i / 3);
    const IRect r = regionOf(x, y, 266, 56);
    const bool over = r.contains(cx, cy);
    if (over) hover = true;
    round(dst, x, y, 266, 56, 8, over ? lighten(panel, 12) : panel);

    const bool ticked = isTicked(st, c.ID);
    if (ticked) ++n;  // every target counts, even two that share an id
    const double bx = x + 14, by = y + 17;
    round(dst, bx, by, 22, 22, 5, ticked ? accent : edge);
    if (ticked) {
      auto kf = static_cast<float>(k);
      dst.strokeLine(static_cast<float>(bx + 5) * kf, static_cast<float>(by + 11) * kf,
                     static_cast<float>(bx + 10) * kf, static_cast<float>(by + 16) * kf, 2.5f * kf, white);
      dst.strokeLine(static_cast<float>(bx + 10) * kf, static_cast<float>(by + 16) * kf,
                     static_cast<float>(bx + 17) * kf, static_cast<float>(by + 6) * kf, 2.5f * kf, white);
    }
    text(dst, fit(shown(c.Label), 16, bold, 206), x + 48, c.Note.empty() ? y + 18 : y + 10, 16, bold, ink);
    if (!c.Note.empty()) text(dst, fit(shown(c.Note), 12, regular, 206), x + 48, y + 32, 12, regular, dim);

    nextHits->push_back(hit{r, [this, id = c.ID] { toggle(id); }});
  }

  button(dst, 36, 518, 160, 40, tr("Back"), false, true, [this] { show(scStart); });
  markBack();
  const bool selectAll = n != static_cast<int>(m.Choices.size());
  button(dst, 208, 518, 160, 40, selectAll ? tr("Select all") : tr("Select none"), false, true, [this, selectAll] {
    // Ids saved from an older manifest that name no target go as well.
    st.Picked.clear();
    if (selectAll)
      for (const choice& c : m.Choices) st.Picked.push_back(c.ID);
  });
  // TRANSLATORS: the button that starts the build; {count} is how many targets are ticked.
  button(dst, 664, 510, 200, 54, n > 0 ? tr("Build {count}", {{"count", n}}) : tr("Build"), true, n > 0,
         [this] { build(); });
}

void App::toggle(const std::string& id) {
  // Lives in memory only; the next build saves it with the rest of the state.
  auto it = std::find(st.Picked.begin(), st.Picked.end(), id);
  if (it != st.Picked.end())
    st.Picked.erase(it);
  else
    st.Picked.push_back(id);
}

}  // namespace tamsel
