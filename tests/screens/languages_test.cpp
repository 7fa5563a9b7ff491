// The language screen and the header's button to it: where the button is, what the screen
// lists, a pick that changes every text and is remembered, and the keyboard's way there.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/buildinfo.h"
#include "app/language.h"
#include "base/files.h"
#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;

// The language in use is the process's: each test leaves English behind.
struct English {
  English() { lang::use(lang::languages().front()); }
  ~English() { lang::use(lang::languages().front()); }
};

// The region of the header's language button, when the last frame drew one.
std::optional<IRect> languageRegion(App& app) {
  for (const hit& h : *app.nextHits)
    if (h.r.Min.Y == 14 && h.r.Max.Y == 44) return h.r;
  return std::nullopt;
}

void clickCentre(AppFixture& f, IRect r) {
  f.click(static_cast<double>(r.Min.X + r.Max.X) / 2, static_cast<double>(r.Min.Y + r.Max.Y) / 2);
}

TEST(Languages, TheButtonIsOnTheScreensAPlayerStartsFrom) {
  English english;
  AppFixture f(true);
  App& app = f.app();
  const struct {
    screen s;
    bool shown;
  } cases[] = {{scStart, true}, {scPick, true}, {scWork, false}, {scDone, false}, {scFail, false},
               {scChoose, false}, {scLanguage, false}};
  for (const auto& c : cases) {
    app.scr = c.s;
    f.step();
    auto r = languageRegion(app);
    EXPECT_EQ(r.has_value(), c.shown) << c.s;
    if (!r) continue;
    // Left of the version, clear of it, and the last region the keyboard reaches.
    const double versionX = 864 - app.width(std::string(build::version()), 13, mono);
    EXPECT_LE(r->Max.X, versionX - 8) << c.s;
    EXPECT_EQ(app.nextHits->back().r, *r) << c.s;
  }
}

TEST(Languages, APickChangesTheTextsAndIsRememberedForTheNextStart) {
  English english;
  AppFixture f;
  App& app = f.app();
  f.step();
  auto button = languageRegion(app);
  ASSERT_TRUE(button);
  clickCentre(f, *button);
  ASSERT_EQ(app.scr, scLanguage);
  f.step();

  // English and every catalog the fonts can draw, each a button named in itself, then Back;
  // not the pseudo-language.
  std::vector<std::string> listed;
  for (const lang::Language& l : lang::languages())
    if (l.code != lang::kPseudo && app.canShow(l)) listed.push_back(l.code);
  for (const char* code : {"en", "de", "fr", "es", "it", "pt_BR", "pl", "ru"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), code), listed.end()) << code;
  ASSERT_EQ(app.nextHits->size(), listed.size() + 1);
  const std::string english0 = tr("Try again");
  const size_t de = static_cast<size_t>(std::find(listed.begin(), listed.end(), "de") - listed.begin());
  clickCentre(f, (*app.nextHits)[de].r);

  EXPECT_EQ(lang::current().code, "de");
  EXPECT_EQ(app.scr, scStart);  // back where the player came from
  EXPECT_NE(tr("Try again"), english0);
  auto saved = readFile(f.dir / "config/tamsel/language");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, "de\n");

  // The next start: the remembered language over the system's, -lang over both.
  EXPECT_EQ(startLanguage("").code, "de");
  EXPECT_EQ(startLanguage("fr").code, "fr");
  EXPECT_EQ(startLanguage("pt-BR").code, "pt_BR");
}

TEST(Languages, TheKeyboardReachesThePickerAndLeavesIt) {
  English english;
  AppFixture f;
  App& app = f.app();
  f.step();
  const IRect button = *languageRegion(app);
  // Shift+Tab from nothing focuses the last region: the language button.
  f.engine().key(ui::Nav::previous);
  f.step();
  ASSERT_TRUE(app.focus);
  EXPECT_EQ(*app.focus, button);
  f.engine().key(ui::Nav::press);
  f.step();
  EXPECT_EQ(app.scr, scLanguage);
  f.engine().key(ui::Nav::back);
  f.step();
  EXPECT_EQ(app.scr, scStart);
}

TEST(Languages, ALanguageWithoutFontsStaysEnglishAndSaysSo) {
  English english;
  AppFixture f;
  App& app = f.app();
  const lang::Language* ja = lang::find("ja");
  ASSERT_NE(ja, nullptr);
  const bool hasLetters = app.srcs[regular].missingLetters("日本語").empty();
  app.toLanguages();
  app.pickLanguage(*ja);
  if (hasLetters) {
    EXPECT_EQ(lang::current().code, "ja");
  } else {
    EXPECT_EQ(lang::current().code, "en");
    EXPECT_NE(app.msg.find("English"), std::string::npos) << app.msg;
    EXPECT_FALSE(fileExists(f.dir / "config/tamsel/language"));
  }
}

// The pixels of a band of rows of the last frame.
std::string band(AppFixture& f, double y0, double y1) {
  Canvas& c = f.engine().frame();
  const double k = f.app().k;
  std::string out;
  for (int y = static_cast<int>(y0 * k); y < static_cast<int>(y1 * k); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const Color p = c.pixel(x, y);
      out.append({static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)});
    }
  return out;
}

TEST(Languages, TheMakersOwnWordsShowInTheirLanguageAndTheirEnglishElsewhere) {
  English english;
  AppFixture f;
  App& app = f.app();
  ASSERT_FALSE(app.m.Choices.empty());
  const std::string id = app.m.Choices[0].ID;
  app.scr = scChoose;
  ASSERT_TRUE(app.useLanguage(*lang::find("de")));
  f.step();
  const std::string makersEnglish = band(f, 180, 244);
  app.m.Translations["de"].Choices[id].Label = "Eigenes Ziel";
  f.step();
  const std::string makersGerman = band(f, 180, 244);
  EXPECT_TRUE(makersGerman != makersEnglish);
  // In French, which the maker left out, their English shows.
  ASSERT_TRUE(app.useLanguage(*lang::find("fr")));
  f.step();
  const std::string french = band(f, 180, 244);
  ASSERT_TRUE(app.useLanguage(*lang::find("de")));
  app.m.Translations.clear();
  f.step();
  EXPECT_TRUE(french == band(f, 180, 244));  // the tiles hold only the maker's words
}

// Every screen of the tour, the games list and the language screen, drawn in a language with
// every text checked: no label wider than its button, no text off the window, no letter that
// no font draws.
std::vector<std::string> layoutFaultsIn(const lang::Language& l, bool& shown) {
  std::vector<std::string> faults;
  for (bool allGames : {false, true}) {
    AppFixture f(allGames);
    f.dir.mkdir("tmp");
    f.env.set("TMPDIR", f.dir / "tmp");
    App& app = f.app();
    shown = app.useLanguage(l);
    if (!shown) return faults;
    app.layoutFaults = &faults;
    app.shots = f.dir / "shots";
    EXPECT_TRUE(f.engine().run(f.frames()).ok()) << l.code;
    app.shots.clear();
    app.quitting = false;
    app.toLanguages();
    f.step();
    app.layoutFaults = nullptr;
  }
  return faults;
}

TEST(Languages, EveryScreenInEveryLanguageFitsAndHasItsLetters) {
  English english;
  for (const lang::Language& l : lang::languages()) {
    bool shown = false;
    const auto faults = layoutFaultsIn(l, shown);
    // Only a language whose letters the embedded fonts lack may fall back to English.
    if (!shown) {
      EXPECT_TRUE(l.code == "ja" || l.code == "zh_CN" || l.code == "ko") << l.code << " was not shown";
      continue;
    }
    EXPECT_TRUE(faults.empty()) << l.code << ": " << ::testing::PrintToString(faults);
  }
}

}  // namespace
}  // namespace tamsel
