// The window's language: the one asked for on the command line, else the one the player
// picked last time, else the system's; and the language screen's choice.
#include "app/app.h"
#include "app/language.h"
#include "base/os.h"
#include "base/paths.h"
#include "base/text.h"
#include "log/log.h"

namespace tamsel {
namespace {

// Where the picked language is remembered, for every port alike; empty without a
// configuration folder (then it is not remembered).
std::string rememberedPath() {
  auto dir = os::configDir();
  return dir ? path::join({*dir, "tamsel", "language"}) : std::string();
}

}  // namespace

const lang::Language& startLanguage(const std::string& asked) {
  if (!asked.empty()) {
    if (const lang::Language* l = lang::find(asked)) return *l;
  }
  if (const std::string file = rememberedPath(); !file.empty()) {
    if (auto code = readFile(file)) {
      if (const lang::Language* l = lang::find(trim(*code))) return *l;
    }
  }
  return lang::choose(lang::systemLanguages());
}

bool App::canShow(const lang::Language& l) {
  auto [known, added] = lacking.try_emplace(&l);
  if (added && l.catalog) {
    std::string texts = l.name;
    for (const auto& e : l.catalog->entries()) texts.append("\n").append(e.translation);
    // The transcript's font (mono) draws the setup's words, not Tamsel's.
    for (int kind : {regular, bold}) known->second += srcs[static_cast<size_t>(kind)].missingLetters(texts);
  }
  return known->second.empty();
}

bool App::useLanguage(const lang::Language& l) {
  const bool shown = canShow(l);
  if (!shown) {
    const std::u32string& missing = lacking[&l];
    note("language {}: the fonts have no letters for {} of its characters (the first: U+{:04X}); English instead",
         l.code, missing.size(), static_cast<uint32_t>(missing.front()));
  }
  lang::use(shown ? l : lang::languages().front());
  return shown;
}

void App::pickLanguage(const lang::Language& l) {
  if (useLanguage(l)) {
    if (const std::string file = rememberedPath(); !file.empty()) {
      (void)makeDirs(path::dir(file), 0755);
      if (Status saved = writeFileAtomic(file, l.code + "\n", 0644); !saved)
        note("language not remembered: {}", saved.error().message());
    }
    msg.clear();
  } else {
    msg = tr("This language needs fonts this computer lacks; the window stays in English.");
  }
  show(beforeLanguages);
}

void App::toLanguages() {
  if (scr != scLanguage) beforeLanguages = scr;
  show(scLanguage);
}

}  // namespace tamsel
