// The manifest checker. The file is read with Tamsel's own reader (so a mistyped value is the
// same mistake a start would stop on), and each key is then held against what uses it: the
// accent parser, the game-file and play patterns, the registry reader, the build's sources
// and setup command.
#include "check/check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "detect/launch_extensions.h"
#include "detect/pattern.h"
#include "lang/lang.h"
#include "manifest/manifest.h"

namespace tamsel::check {
namespace {

// The keys of per-system maps that some Tamsel looks up (the running system's name), and the
// fallback.
const std::set<std::string> kSystems = {"windows", "linux", "darwin", "freebsd", "default"};

// The findings so far. A value the reader refused reads as empty, so what the later checks
// would say of it (or of what lies below it) is left out: it would only repeat the cause.
class Findings {
 public:
  // Goes straight into the list instead of through `add`, so a reader problem is kept even when it
  // lies below a path that was refused earlier. `where` is copied into the finding first and moved
  // into `refused_` second; the other way round the finding would get a moved-from string.
  void unreadable(std::string where, std::string what) {
    list_.push_back({Severity::error, where, std::move(what)});
    refused_.push_back(std::move(where));
  }
  void error(std::string where, std::string what) { add(Severity::error, std::move(where), std::move(what)); }
  void warning(std::string where, std::string what) { add(Severity::warning, std::move(where), std::move(what)); }
  // Moves the list out, so this is the last call on the object: what it holds afterwards is not
  // meant to be read.
  std::vector<Finding> take() { return std::move(list_); }

 private:
  void add(Severity s, std::string where, std::string what) {
    // Drops a finding whose path is a refused one or lies below it. The character after the prefix
    // decides: with "game" refused, "game" itself, "game.name" and "game.files[0]" are dropped,
    // while "games" stays. It does not work upwards: a refused "sources[0].dir" leaves findings on
    // "sources[0]" alone.
    for (const std::string& r : refused_)
      if (where.compare(0, r.size(), r) == 0 && (where.size() == r.size() || where[r.size()] == '.' || where[r.size()] == '['))
        return;
    list_.push_back({s, std::move(where), std::move(what)});
  }
  std::vector<Finding> list_;
  // The paths the reader refused, in the same spelling the checks use ("a.b[0].c"); `add` compares
  // them as text, so a check that spelled its path differently would slip past the filter.
  std::vector<std::string> refused_;
};

// The index counts from zero, as in "sources[0]", and the "[" is what `add` looks for to tell that
// an item lies below a refused list.
std::string at(const std::string& key, size_t i) { return key + "[" + std::to_string(i) + "]"; }
std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The reader's own messages are "<where>: <what>".
void readingProblems(const json::Problems& p, Findings& f) {
  for (const std::string& m : p.all()) {
    // The first ": " is the cut, so a further one inside the explanation stays in it. A message
    // without any is filed under "document".
    size_t colon = m.find(": ");
    if (colon == std::string::npos)
      f.unreadable("document", m);
    else
      f.unreadable(m.substr(0, colon), m.substr(colon + 2));
  }
}

void checkTop(const manifest& m, Findings& f) {
  if (m.Title.empty()) f.error("title", "missing or empty: the window title and the header show it");
  if (m.Repo.empty()) f.error("repo", "missing or empty: the project's repository, written owner/name");
  // Without an accent there is nothing left to check, so further checks on other top-level keys
  // belong above this line.
  if (m.Accent.empty()) return;  // the default accent, as intended
  if (!parseAccent(m.Accent)) {
    f.error("accent", inQuotes(m.Accent) + " is not a colour written #rrggbb: the default #d0342c would show");
    return;
  }
  // The parser took the value, but perhaps not as the author of the manifest meant it. Anything
  // other than six digits after an optional "#" gets a warning that shows the colour it was read
  // as.
  std::string_view digits = m.Accent;
  if (digits.front() == '#') digits.remove_prefix(1);
  if (digits.size() != 6) {
    // The same text passed `parseAccent` above, so the result holds a value here.
    auto c = *parseAccent(m.Accent);
    f.warning("accent", fmt::format("{} reads as #{:02x}{:02x}{:02x}: write six hexadecimal digits (there is no "
                                    "three-digit form)",
                                    inQuotes(m.Accent), c[0], c[1], c[2]));
  }
}

// One alternative of a game-file entry: true when it can ever be satisfied.
bool checkAlternative(const std::string& where, const std::string& alt, Findings& f) {
  // Returns without a finding: the caller counts empty alternatives and words one finding for the
  // whole entry.
  if (alt.empty()) return false;
  if (!hasMeta(alt)) return true;  // a plain relative path: looked up as written
  if (!namePattern::parse(alt, true)) {
    f.error(where, inQuotes(alt) + " is a malformed pattern (an unclosed or empty [class], or an item that begins "
                                 "with - or ]): it matches nothing");
    return false;
  }
  // Reached by well-formed patterns alone; a plain path such as data/game.exe has already returned
  // true and may hold separators.
  if (alt.find_first_of("/\\") != std::string::npos) {
    f.error(where, inQuotes(alt) + ": a pattern matches names directly in the game folder, so it cannot hold / or \\");
    return false;
  }
  return true;
}

void checkGameFiles(const gameInfo& g, Findings& f) {
  for (size_t i = 0; i < g.Files.size(); ++i) {
    std::string where = at("game.files", i);
    std::vector<std::string> alts = split(g.Files[i], '|');
    // Both counters add up bools, and the loop goes through all alternatives even after a usable
    // one, so that each bad pattern gets its own finding. "a.exe" beside an empty alternative
    // gives usable 1 and empty 1, a warning; nothing but empty ones gives usable 0 with empty
    // equal to the number of alternatives, an error.
    size_t usable = 0, empty = 0;
    for (const std::string& alt : alts) {
      usable += checkAlternative(where, alt, f);
      empty += alt.empty();
    }
    // Each unusable pattern said why already; only empty alternatives are left to tell.
    if (usable == 0 && empty == alts.size())
      f.error(where, inQuotes(g.Files[i]) + " can never be satisfied (an empty path names the folder itself): no "
                                            "folder would ever count as the game");
    else if (usable > 0 && empty > 0)
      f.warning(where, inQuotes(g.Files[i]) + " has an empty alternative, which never matches");
  }
}

void checkGame(const gameInfo& g, Findings& f) {
  checkGameFiles(g, f);
  // A manifest that sets nothing at all under game is left alone: it describes a project that
  // needs no game.
  if (g.Name.empty() && (!g.Files.empty() || !g.Steam.empty() || !g.Registry.empty()))
    f.warning("game.name", "missing: the start screen and the folder picker name the game with it");
  if (!g.Steam.empty() && g.Steam.find_first_of("/\\") != std::string::npos)
    f.warning("game.steam", inQuotes(g.Steam) + ": the name of one folder below steamapps/common is expected");
  for (size_t i = 0; i < g.Registry.size(); ++i) {
    const std::string& r = g.Registry[i];
    size_t first = r.find('\\');
    // Without a backslash `first` is npos and `root` becomes the whole entry, but the branch for
    // that case comes first, so `root` is then not looked at. For HKLM\Software\X it is "HKLM".
    // The comparison is case-sensitive: "hklm" is an error.
    std::string root = r.substr(0, first);
    if (first == std::string::npos)
      f.error(at("game.registry", i), inQuotes(r) + " never matches: write HKLM or HKCU, the key and the value name "
                                                  "joined with backslashes");
    else if (root != "HKLM" && root != "HKCU")
      f.error(at("game.registry", i), inQuotes(r) + " never matches: the root must be written HKLM or HKCU exactly");
  }
}

// A folder below the build root: relative, and never climbing out of it.
bool staysBelow(const std::string& dir) {
  // Refuses an empty name, a leading separator of either kind and a colon in second place, which
  // covers "C:\x" as well as the drive-relative "C:x".
  if (dir.empty() || dir[0] == '/' || dir[0] == '\\' || (dir.size() > 1 && dir[1] == ':')) return false;
  std::string d = dir;
  // Backslashes count as separators on whatever system the check runs, so "a\..\b" is caught
  // everywhere. Whole parts are compared: "..a" passes, while "a/../b" is refused although it
  // would end up inside the root.
  std::replace(d.begin(), d.end(), '\\', '/');
  for (const std::string& part : split(d, '/'))
    if (part == "..") return false;
  return true;
}

void checkSources(const std::vector<source>& sources, Findings& f) {
  // The three keys are checked independently, so one entry can produce three findings at once.
  for (size_t i = 0; i < sources.size(); ++i) {
    const source& s = sources[i];
    std::string where = at("sources", i);
    if (s.Repo.empty()) f.error(where + ".repo", "missing: the repository to download, written owner/name");
    if (s.Ref.empty()) f.error(where + ".ref", "missing: the commit id, tag or branch to download");
    if (s.Dir.empty())
      f.error(where + ".dir", "missing: the folder below the build root to unpack into");
    else if (!staysBelow(s.Dir))
      f.error(where + ".dir", inQuotes(s.Dir) + " is not a relative folder inside the build root");
  }
}

// One filled-in field is enough to count as needing a game; `checkCommand` then insists on
// "{game}" in the command.
bool needsGame(const gameInfo& g) {
  return !g.Name.empty() || !g.Files.empty() || !g.Steam.empty() || !g.Registry.empty();
}

bool anyHolds(const std::vector<std::string>& cmd, std::string_view what) {
  // Looks for the text anywhere in an element, so "--path={game}" counts as well as "{game}"
  // alone.
  return std::any_of(cmd.begin(), cmd.end(), [&](const std::string& e) { return e.find(what) != std::string::npos; });
}

// Brace words other than the two placeholders stay in the command as written.
void checkPlaceholders(const std::string& where, const std::vector<std::string>& cmd, Findings& f) {
  for (const std::string& e : cmd)
    for (size_t open = e.find('{'); open != std::string::npos; open = e.find('{', open + 1)) {
      size_t close = e.find('}', open);
      // With no closing brace after this opening one, a later opening brace cannot have one
      // either, so the rest of the element is skipped.
      if (close == std::string::npos) break;
      std::string word = e.substr(open, close - open + 1);
      // `word` includes its two braces, and what lies between them must be letters only. "{}"
      // passes this test, since the range is empty, and is kept out by the size test below. The
      // scan resumes one character after the opening brace, so in "{{foo}" the first word "{{foo}"
      // is not plain, but "{foo}" is then found and reported. The cast is needed because isalpha
      // is undefined for negative char values.
      bool plain = std::all_of(word.begin() + 1, word.end() - 1, [](char c) { return std::isalpha((unsigned char)c); });
      if (plain && word.size() > 2 && word != "{game}" && word != "{choices}")
        f.warning(where, word + " is not a placeholder (only {game} and {choices} are): it reaches the setup as written");
    }
}

void checkCommand(const std::string& key, const std::vector<std::string>& cmd, const manifest& m, Findings& f) {
  std::string where = "setup." + key;
  // An empty list is a finding in its own right because `commandFor` returns it as it stands and
  // does not go on to "default". The return also guarantees that `cmd[0]` below exists.
  if (cmd.empty()) {
    f.error(where, key == "default" ? "empty: systems without a command of their own have no setup"
                                    : "empty: no setup runs there (a system's own key wins over \"default\")");
    return;
  }
  if (cmd[0].empty()) f.error(at(where, 0), "the program to run is empty");
  if (needsGame(m.Game) && !anyHolds(cmd, "{game}"))
    f.error(where, "no element holds \"{game}\": the setup would never learn where the player's game is");
  if (!m.Choices.empty() && !anyHolds(cmd, "{choices}"))
    f.warning(where, "no element holds \"{choices}\": the targets a player ticks never reach the setup");
  checkPlaceholders(where, cmd, f);
}

// The command a system would run: its own key, else "default".
const std::vector<std::string>* commandFor(const manifest& m, const std::string& system) {
  // A key that is present wins even when its command is empty, so callers test for null and for an
  // empty list separately. The pointer leads into `m` and lasts no longer than the manifest does.
  if (auto it = m.Setup.find(system); it != m.Setup.end()) return &it->second;
  if (auto it = m.Setup.find("default"); it != m.Setup.end()) return &it->second;
  return nullptr;
}

void checkSetup(const manifest& m, Findings& f) {
  // If the reader refused "setup", the map is empty here too, but `add` then drops this finding
  // and the reader's own message stands alone.
  if (m.Setup.empty()) {
    f.error("setup", "missing: no system has a setup command, so every build stops before it starts");
    return;
  }
  // Tells a setup with unknown keys only from one that some system can use. A setup holding just
  // "macos" gets a warning for that key, the error after the loop, and the two warnings for
  // windows and linux.
  bool anyKnown = false;
  for (const auto& [key, cmd] : m.Setup) {
    anyKnown |= kSystems.count(key) > 0;
    if (kSystems.count(key))
      checkCommand(key, cmd, m, f);
    else
      f.warning("setup." + key, "no system is called " + inQuotes(key) +
                                    " (the keys are windows, linux, darwin, freebsd and default): it is never used");
  }
  if (!anyKnown) f.error("setup", "no system has a setup command, so every build stops before it starts");
  // Just the absence of a command counts here; one that is present but empty has been reported by
  // `checkCommand`. A "default" key satisfies both systems.
  for (const char* system : {"windows", "linux"})
    if (!commandFor(m, system))
      f.warning("setup", fmt::format("no command for {} (neither \"{}\" nor \"default\"): a build there stops with "
                                     "\"This installer has no setup command\"",
                                     system, system));
}

void checkNotes(const manifest& m, Findings& f) {
  for (const auto& [key, text] : m.Note)
    if (!kSystems.count(key))
      f.warning("note." + key, "no system is called " + inQuotes(key) +
                                   " (the keys are windows, linux, darwin, freebsd and default): it is never shown");
}

// A translated text must keep what the English has in braces, and add nothing of its own.
void checkSameBraces(const std::string& where, const std::string& english, const std::string& translated, Findings& f) {
  // An empty text on either side is not compared: with no translation, or no English to hold it
  // against, a difference in placeholders would mean nothing.
  if (!translated.empty() && !english.empty() && lang::placeholders(english) != lang::placeholders(translated))
    f.warning(where, "its {names} differ from the English text's (" + join(lang::placeholders(english), " ") +
                         "): a player of that language reads something else");
}

void checkTranslations(const manifest& m, Findings& f) {
  // The languages to suggest in the warning below. English and the pseudo language are left out
  // because the loop turns both of them away.
  std::string codes;
  for (const lang::Language& l : lang::languages())
    if (l.code != "en" && l.code != lang::kPseudo) codes += (codes.empty() ? "" : ", ") + l.code;
  for (const auto& [key, w] : m.Translations) {
    const std::string where = "translations." + key;
    const lang::Language* l = lang::find(key);
    // The null test has to come first, as `find` gives no language for an unknown key.
    if (!l || l->code == lang::kPseudo) {
      f.warning(where, "Tamsel has no language " + inQuotes(key) + " (it speaks " + codes + "): these words are never shown");
      continue;
    }
    if (l->code == "en") {
      f.warning(where, "English is what the manifest itself says: these words are never shown");
      continue;
    }
    for (const auto& [system, text] : w.Note) {
      if (!kSystems.count(system))
        f.warning(where + ".note." + system, "no system is called " + inQuotes(system) + ": it is never shown");
      else
        checkSameBraces(where + ".note." + system, perOS(m.Note), text, f);
    }
    for (const auto& entry : w.Choices) {
      // Named references instead of a structured binding, because the lambda below captures `id`
      // and C++17 does not let a lambda capture a structured binding.
      const std::string& id = entry.first;
      const translatedChoice& words = entry.second;
      // When several targets share an id, the first one is the one compared; `checkChoices` warns
      // about the duplicate.
      auto target = std::find_if(m.Choices.begin(), m.Choices.end(), [&](const choice& c) { return c.ID == id; });
      if (target == m.Choices.end()) {
        f.warning(where + ".choices." + id, "no target has the id " + inQuotes(id) + ": these words are never shown");
        continue;
      }
      checkSameBraces(where + ".choices." + id + ".label", target->Label, words.Label, f);
      checkSameBraces(where + ".choices." + id + ".note", target->Note, words.Note, f);
    }
  }
}

// Every element of a play pattern must be well formed, or the pattern matches nothing.
bool playWellFormed(const std::string& play) {
  // Each folder level is tested by itself, so a class cannot reach across a separator: "[a/b].exe"
  // splits into "[a" and "b].exe", and the unclosed "[a" makes the whole pattern malformed. The
  // empty name is merely something to match against; whether it matches is of no interest, only
  // whether the pattern could be read.
  std::string p = play;
  std::replace(p.begin(), p.end(), '\\', '/');
  for (const std::string& part : split(p, '/'))
    if (!matchPattern(part, "")) return false;
  return true;
}

// The items as a sentence lists them: "a, b and c".
std::string inWords(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The joiner is chosen before each item but the first: three items give "a", then ", b", then
    // " and c". A single item gets none, and an empty list gives an empty string.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

void checkPlay(const manifest& m, Findings& f) {
  if (m.Play.empty()) {
    f.error("play", "missing or empty: no launch file is ever found, so no build ever counts as finished");
    return;
  }
  // Comes before the checks of the ending, so that a malformed pattern is reported once, for its
  // cause, and not again for what follows from it.
  if (!playWellFormed(m.Play)) {
    f.error("play", inQuotes(m.Play) + " is a malformed pattern (an unclosed or empty [class], or an item that "
                                     "begins with - or ]): it matches nothing");
    return;
  }
  if (m.Play.find('\\') != std::string::npos)
    f.warning("play", inQuotes(m.Play) + ": write folders with /; a backslash separates folders on Windows only");
  size_t sep = m.Play.find_last_of("/\\");
  std::string last = sep == std::string::npos ? m.Play : m.Play.substr(sep + 1);
  const auto& windowsExts = windowsLauncherExtensions();
  const auto& otherExts = otherLauncherExtensions();
  bool windows = canEndWith(last, windowsExts);
  bool others = canEndWith(last, otherExts);
  if (!windows && !others) {
    f.error("play", inQuotes(m.Play) + " never names a launch file: Windows starts " + inWords(windowsExts) +
                        " files, the other systems " + inWords(otherExts) + " files");
    return;
  }
  // A pattern that suits one family of systems is fine for a project that is set up there only, so
  // the warning needs a command that is there and not empty. The null test must stay ahead of
  // `empty()`.
  if (!windows && commandFor(m, "windows") && !commandFor(m, "windows")->empty())
    f.warning("play", inQuotes(m.Play) + " names no launch file Windows starts (" + join(windowsExts, ", ") + ")");
  if (!others && commandFor(m, "linux") && !commandFor(m, "linux")->empty())
    f.warning("play", inQuotes(m.Play) + " names no launch file Linux starts (" + join(otherExts, ", ") + ")");
}

void checkChoices(const std::vector<choice>& choices, Findings& f) {
  // Maps each id to the first index that used it. `emplace` leaves an existing entry untouched, so
  // with "hd" at 0, 2 and 3 both later ones are reported against choices[0]. Missing ids are not
  // entered, and so are not called duplicates of each other.
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < choices.size(); ++i) {
    const choice& c = choices[i];
    std::string where = at("choices", i);
    if (c.ID.empty()) {
      f.error(where + ".id", "missing: the id is what the setup gets through {choices}");
    } else {
      // An id "a,b" would reach the setup looking just like the two ids "a" and "b".
      if (c.ID.find(',') != std::string::npos)
        f.error(where + ".id", inQuotes(c.ID) + ": {choices} joins the ids with commas, so an id cannot hold one");
      auto [it, fresh] = seen.emplace(c.ID, i);
      if (!fresh) f.warning(where + ".id", inQuotes(c.ID) + " is the id of " + at("choices", it->second) + " too");
    }
    if (c.Label.empty()) f.warning(where + ".label", "missing: the tick box would have no text beside it");
  }
}

bool isCommit(const std::string& c) {
  // Upper and lower case digits both count; a shortened id, a tag or a branch name does not pass.
  return c.size() == 40 && std::all_of(c.begin(), c.end(), [](char x) { return std::isxdigit((unsigned char)x); });
}

}  // namespace

std::vector<Finding> manifestProblems(std::string_view text, const std::optional<std::string>& commit) {
  Findings f;
  // An absent commit is not checked, but one given as an empty string is an error.
  if (commit && !isCommit(*commit))
    f.error("commit (TAMSEL_COMMIT)", inQuotes(*commit) + " is not 40 hexadecimal digits: the revision of the project "
                                                        "that a build downloads");
  // The text is read twice: here to tell broken JSON from a document of the wrong shape, and below
  // by the loader for the values themselves.
  auto doc = json::parse(text);
  if (!doc) {
    f.error("document", "not JSON: " + doc.error().message());
    return f.take();
  }
  json::Problems p(true);
  manifest m = loadManifest(text, p).value;
  // Must run before the checks: it records the refused paths by which `add` drops repeated
  // findings. Later on, a mistyped value would be reported once as mistyped and again as missing.
  readingProblems(p, f);
  // An array or a bare value has no keys, and each check would report its own as missing; the
  // reader's findings are returned without them.
  if (!doc->is_object()) return f.take();
  checkTop(m, f);
  checkNotes(m, f);
  checkGame(m.Game, f);
  checkSources(m.Sources, f);
  checkSetup(m, f);
  checkPlay(m, f);
  checkChoices(m.Choices, f);
  checkTranslations(m, f);
  for (const std::string& key : p.unknownKeys()) f.warning(key, "not a key Tamsel reads: it is ignored");
  return f.take();
}

bool hasErrors(const std::vector<Finding>& findings) {
  // An empty list and a list of warnings both give false, the same cases that `report` calls
  // sound.
  return std::any_of(findings.begin(), findings.end(), [](const Finding& x) { return x.severity == Severity::error; });
}

std::string report(const std::string& file, const std::vector<Finding>& findings) {
  std::string out;
  size_t errors = 0, warnings = 0;
  for (const Finding& x : findings) {
    bool isError = x.severity == Severity::error;
    (isError ? errors : warnings)++;
    // One line per finding, in the order found, such as "m.json: error: play: missing or empty…".
    out += fmt::format("{}: {}: {}: {}\n", file, isError ? "error" : "warning", x.where, x.what);
  }
  // Adds the plural "s" for all numbers but one: "1 error", "0 warnings". Once there are errors,
  // the summary gives the warnings too, even when there are none.
  auto count = [](size_t n, const char* what) { return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s"); };
  if (errors)
    out += fmt::format("{}: {}, {}\n", file, count(errors, "error"), count(warnings, "warning"));
  else if (warnings)
    out += fmt::format("{}: sound, {}\n", file, count(warnings, "warning"));
  else
    out += fmt::format("{}: sound\n", file);
  return out;
}

}  // namespace tamsel::check
