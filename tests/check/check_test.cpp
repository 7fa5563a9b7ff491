// The manifest checker: a sound manifest, each kind of mistake with its key path and whether it
// is an error, every problem of one file at once, and the report -check prints.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "check/check.h"
#include "desktop/desktop.h"
#include "detect/launch_extensions.h"

namespace tamsel::check {
namespace {

using nlohmann::json;

// A sound manifest with every key; each case changes it with a JSON merge patch (null removes).
const json kSound = json::parse(R"({
  "title": "Lantern Isle",
  "repo": "example-maker/lantern-isle",
  "accent": "#2f6db5",
  "note": {"default": "Builds the port.", "darwin": "Needs Xcode."},
  "game": {"name": "Lantern Isle", "files": ["lantern*.dat|lantern.zip", "maps/intro.map"],
           "steam": "Lantern Isle", "registry": ["HKLM\\SOFTWARE\\Lantern\\InstallPath"]},
  "sources": [{"repo": "example-maker/runtime", "ref": "v1.0", "dir": "lantern-isle/lib/runtime"}],
  "setup": {"windows": ["powershell", "-File", "setup.ps1", "-Game", "{game}", "-Targets", "{choices}"],
            "default": ["bash", "setup.sh", "--game", "{game}", "--targets", "{choices}"]},
  "play": "* (recomp).*",
  "choices": [{"id": "linux", "label": "Linux", "note": "Works well"}, {"id": "windows", "label": "Windows"}],
  "translations": {"de": {"note": {"default": "Baut den Port."}, "choices": {"linux": {"note": "Läuft gut"}}},
                   "pt-BR": {"choices": {"windows": {"label": "Windows"}}}}
})");

// Applies the patch to the sound manifest and returns the result as text. A merge patch merges
// objects key by key but replaces lists whole: {"game": {"files": ["|"]}} keeps the game's name
// and registry yet leaves "|" as the only file pattern, and a patched "choices" or "sources" must
// spell out each entry it wants to keep.
std::string patched(const std::string& patch) {
  // The patch is applied in place, so it works on a copy; kSound has to stay sound for the cases
  // that follow.
  json m = kSound;
  // A patch that is not valid JSON throws here, so a typing mistake in a case fails the test and
  // cannot pass for a finding about the manifest.
  m.merge_patch(json::parse(patch));
  // The checker takes text, so the patched value is written out and read again. The dump puts the
  // keys of each object in alphabetical order, so the order of findings expected further down does
  // not follow the order of keys in the text.
  return m.dump();
}

// Used for failure messages only: one line per finding, in the order the checker gave them, so a
// failed case shows what was found in place of what was expected. It formats the findings itself,
// without report(), which has its own test below.
std::string show(const std::vector<Finding>& fs) {
  std::string s;
  for (const auto& f : fs) s += (f.severity == Severity::error ? "error " : "warning ") + f.where + ": " + f.what + "\n";
  return s;
}

TEST(Check, ASoundManifestHasNoFindings) {
  // The commit mixes lower-case and upper-case digits, so both must be accepted. The other tests
  // lean on this result: since the unpatched manifest gives nothing, whatever a patched one gives
  // comes from its patch.
  auto fs = manifestProblems(kSound.dump(), "0123456789abcdef0123456789ABCDEF01234567");
  EXPECT_TRUE(fs.empty()) << show(fs);
}

// Each row holds a patch, the severity, the key path and a piece of the message. Paths join keys
// with dots and count list entries from zero, so the second choice's id is choices[1].id. Some
// rows differ only in degree: the accent "#2f6db" can still be read as #02f6db and is a warning,
// while "#2f6dbg" cannot be used and is an error.
TEST(Check, EachMistakeIsFoundWithItsKeyPath) {
  const Severity E = Severity::error, W = Severity::warning;
  // The path must match exactly, but "says" need only occur somewhere in the message, so wording
  // around it can change without touching the table.
  struct Case {
    std::string patch;
    Severity severity;
    std::string where, says;
  } cases[] = {
      {R"({"title": null})", E, "title", "missing"},
      {R"({"title": 5})", E, "title", "expected text, found a number"},
      {R"({"repo": null})", E, "repo", "missing"},
      {R"({"repo": "example-maker/lantern/isle"})", E, "repo", "not a repository written owner/name"},
      {R"({"accent": "#2f6db"})", W, "accent", "#02f6db"},
      {R"({"accent": "#fff"})", W, "accent", "three-digit"},
      {R"({"accent": "#2f6dbg"})", E, "accent", "default #d0342c would show"},
      {R"({"accent": "blue"})", E, "accent", "default #d0342c"},
      {R"({"note": {"Default": "x"}})", W, "note.Default", "never shown"},
      {R"({"game": {"name": null}})", W, "game.name", "missing"},
      {R"({"game": {"files": ["lantern[.dat"]}})", E, "game.files[0]", "malformed pattern"},
      {R"({"game": {"files": ["[]x"]}})", E, "game.files[0]", "malformed pattern"},
      {R"({"game": {"files": ["data/*.pak"]}})", E, "game.files[0]", "cannot hold / or \\"},
      {R"({"game": {"files": [""]}})", E, "game.files[0]", "can never be satisfied"},
      {R"({"game": {"files": ["|"]}})", E, "game.files[0]", "can never be satisfied"},
      {R"({"game": {"files": ["lantern.dat|"]}})", W, "game.files[0]", "empty alternative"},
      {R"({"game": {"files": "lantern.dat"}})", E, "game.files", "expected a list, found text"},
      {R"({"game": {"registry": ["HKEY_LOCAL_MACHINE\\SOFTWARE\\Lantern\\Path"]}})", E, "game.registry[0]", "HKLM or HKCU exactly"},
      {R"({"game": {"registry": ["hkcu\\Software\\Lantern\\Path"]}})", E, "game.registry[0]", "HKLM or HKCU exactly"},
      {R"({"game": {"registry": ["HKLM/SOFTWARE/Lantern/Path"]}})", E, "game.registry[0]", "joined with backslashes"},
      {R"({"game": {"steam": "common/Lantern Isle"}})", W, "game.steam", "one folder"},
      {R"({"game": {"file": ["x"]}})", W, "game.file", "not a key Tamsel reads"},
      {R"({"sources": [{"repo": "example-maker/runtime", "ref": "v1"}]})", E, "sources[0].dir", "missing"},
      {R"({"sources": [{"repo": "example-maker/runtime", "ref": "v1", "dir": "/opt/x"}]})", E, "sources[0].dir", "relative folder"},
      {R"({"sources": [{"repo": "example-maker/runtime", "ref": "v1", "dir": "a\\..\\..\\x"}]})", E, "sources[0].dir", "relative folder"},
      {R"({"sources": [{"repo": "runtime", "ref": "v1", "dir": "x"}]})", E, "sources[0].repo", "owner/name"},
      {R"({"sources": [{"ref": "v1", "dir": "x"}]})", E, "sources[0].repo", "missing"},
      {R"({"sources": [{"repo": "example-maker/runtime", "dir": "x"}]})", E, "sources[0].ref", "missing"},
      {R"({"setup": null})", E, "setup", "no system has a setup command"},
      {R"({"setup": {"windows": []}})", E, "setup.windows", "wins over \"default\""},
      {R"({"setup": {"default": []}})", E, "setup.default", "empty"},
      {R"({"setup": {"default": ["", "{game}", "{choices}"]}})", E, "setup.default[0]", "program to run is empty"},
      {R"({"setup": {"default": ["bash", "setup.sh", "{choices}"]}})", E, "setup.default", "\"{game}\""},
      {R"({"setup": {"default": ["bash", "setup.sh", "{game}"]}})", W, "setup.default", "\"{choices}\""},
      {R"({"setup": {"default": ["bash", "setup.sh", "{game}", "{choices}", "{targets}"]}})", W, "setup.default", "{targets} is not a placeholder"},
      {R"({"setup": {"default": null}})", W, "setup", "no command for linux"},
      {R"({"setup": {"Linux": ["sh", "{game}", "{choices}"]}})", W, "setup.Linux", "never used"},
      {R"({"setup": null, "Setup": {"Windows": ["sh", "{game}", "{choices}"]}})", E, "setup", "no system has a setup command"},
      {R"({"setup": {"default": "bash setup.sh"}})", E, "setup.default", "expected a list, found text"},
      {R"({"play": null})", E, "play", "missing"},
      {R"({"play": "bin/[x"})", E, "play", "malformed pattern"},
      {R"({"play": "bin/*.exe"})", E, "play", "never names a launch file"},
      {R"({"play": "* (recomp).sh"})", W, "play", "Windows starts"},
      {R"({"play": "* (recomp).cmd"})", W, "play", "Linux starts"},
      {R"({"play": "bin\\* (recomp).*"})", W, "play", "backslash"},
      {R"({"choices": [{"id": "", "label": "Linux"}]})", E, "choices[0].id", "missing"},
      {R"({"choices": [{"id": "linux,deck", "label": "Linux"}]})", E, "choices[0].id", "commas"},
      {R"({"choices": [{"id": "linux", "label": "A"}, {"id": "linux", "label": "B"}]})", W, "choices[1].id", "choices[0] too"},
      {R"({"choices": [{"id": "linux"}]})", W, "choices[0].label", "missing"},
      {R"({"choices": "all"})", E, "choices", "expected a list"},
      {R"({"sourcse": []})", W, "sourcse", "not a key Tamsel reads"},
      {R"({"translations": {"xx": {"note": {"default": "x"}}}})", W, "translations.xx", "no language \"xx\" (it speaks de, "},
      {R"({"translations": {"en": {"note": {"default": "x"}}}})", W, "translations.en", "never shown"},
      {R"({"translations": {"de": {"note": {"Linux": "x"}}}})", W, "translations.de.note.Linux", "no system"},
      {R"({"translations": {"de": {"choices": {"mac": {"label": "Mac"}}}}})", W, "translations.de.choices.mac", "no target"},
      {R"({"note": {"default": "Needs {space}."}, "translations": {"de": {"note": {"default": "Braucht Platz."}}}})", W,
       "translations.de.note.default", "{space}"},
      {R"({"translations": {"de": {"choices": {"linux": {"label": "Linux {x}"}}}}})", W, "translations.de.choices.linux.label", "differ"},
      {R"({"translations": {"de": {"note": "x"}}})", E, "translations.de.note", "expected an object"},
      {R"({"translations": ["de"]})", E, "translations", "expected an object"},
  };
  for (const auto& c : cases) {
    // No commit is passed, and that alone must not be an error: the warning rows would otherwise
    // fail the check that they have none.
    auto fs = manifestProblems(patched(c.patch));
    // One matching finding is enough, because a patch may upset more than the key it aims at.
    // Severity, path and text must all match on the same finding, not be spread over several.
    bool found = std::any_of(fs.begin(), fs.end(), [&](const Finding& f) {
      return f.severity == c.severity && f.where == c.where && f.what.find(c.says) != std::string::npos;
    });
    EXPECT_TRUE(found) << c.patch << " gave:\n" << show(fs);
    // The sound manifest had nothing to say, so only an error case has errors.
    EXPECT_EQ(hasErrors(fs), c.severity == Severity::error) << c.patch << " gave:\n" << show(fs);
  }
}

// A value the reader refused is one finding, not also the checks' "missing" after it.
TEST(Check, ARefusedValueIsReportedOnce) {
  // Three places where a value can have the wrong type: a plain key, an entry inside a list, and a
  // list given where text belongs.
  for (const char* patch : {R"({"title": 5})", R"({"game": {"files": [7]}})", R"({"play": ["*.sh"]})"}) {
    auto fs = manifestProblems(patched(patch));
    // The exact count is the point here. The table above would still pass if "title": 5 gave both
    // "expected text" and "missing"; this test would not.
    EXPECT_EQ(fs.size(), 1u) << patch << " gave:\n" << show(fs);
  }
}

TEST(Check, TheCommitIsFortyHexadecimalDigits) {
  // The near misses matter most: 39 digits, 41 digits, and 40 characters ending in "g". A tag name
  // such as v1.2.0 is refused as well.
  for (const char* bad : {"", "abc", "0123456789abcdef0123456789abcdef0123456", "0123456789abcdef0123456789abcdef012345678",
                          "0123456789abcdef0123456789abcdef0123456g", "v1.2.0"}) {
    auto fs = manifestProblems(kSound.dump(), std::string(bad));
    // The manifest itself is sound, so the commit must be the single finding. Stopping here also
    // keeps the lines below from indexing an empty list.
    ASSERT_EQ(fs.size(), 1u) << bad;
    EXPECT_EQ(fs[0].where, "commit (TAMSEL_COMMIT)");
    EXPECT_EQ(fs[0].severity, Severity::error);
  }
}

TEST(Check, DocumentsThatAreNotManifests) {
  // Two kinds of text: some that do not parse, such as an unclosed brace or a trailing comma, and
  // some that are valid JSON but not an object, such as a list or a bare string. Both are reported
  // against "document", not against a key.
  for (const char* text : {"", "{", "{\"title\": \"x\",}", "[]", "\"launcher\""}) {
    auto fs = manifestProblems(text);
    ASSERT_FALSE(fs.empty()) << text;
    EXPECT_EQ(fs[0].where, "document") << text;
    EXPECT_TRUE(hasErrors(fs)) << text;
  }
}

TEST(Check, EveryProblemOfAFileAtOnce) {
  // The translations are removed because they name the targets linux and windows, which this patch
  // replaces with "a,b"; left in, they could add findings of their own. The "default" setup
  // command stays, so the empty "windows" list is the only fault in setup.
  std::string text = patched(R"({"title": null, "accent": "#zz0000", "game": {"files": ["[x"]},
    "setup": {"windows": []}, "play": "*.exe", "choices": [{"id": "a,b", "label": "x"}], "translations": null,
    "extra": 1})");
  auto fs = manifestProblems(text, "abc");
  std::vector<std::string> errors, warnings;
  // Sorting by severity keeps the checker's order within each list, so the comparisons below pin
  // that order and also rule out extra or repeated findings. How errors and warnings are
  // interleaved is left open.
  for (const auto& f : fs) (f.severity == Severity::error ? errors : warnings).push_back(f.where);
  EXPECT_EQ(errors, (std::vector<std::string>{"commit (TAMSEL_COMMIT)", "title", "accent", "game.files[0]",
                                              "setup.windows", "play", "choices[0].id"}))
      << show(fs);
  EXPECT_EQ(warnings, std::vector<std::string>{"extra"}) << show(fs);
}

TEST(Check, TheReportHasALinePerFindingAndASummary) {
  // The findings are written by hand, so this test depends on the report's format alone and not on
  // what the checker finds.
  std::vector<Finding> fs = {{Severity::error, "play", "never names a launch file"},
                             {Severity::warning, "extra", "not a key Tamsel reads: it is ignored"}};
  EXPECT_EQ(report("launcher.json", fs),
            "launcher.json: error: play: never names a launch file\n"
            "launcher.json: warning: extra: not a key Tamsel reads: it is ignored\n"
            "launcher.json: 1 error, 1 warning\n");
  // Warnings alone leave a manifest sound: the summary then says so and adds the count, with no
  // mention of errors.
  EXPECT_EQ(report("m.json", {fs[1]}), "m.json: warning: extra: not a key Tamsel reads: it is ignored\n"
                                       "m.json: sound, 1 warning\n");
  EXPECT_EQ(report("m.json", {}), "m.json: sound\n");
}

// The play findings name the launch files' extensions from the lists Play itself uses, in the
// words makers have always read.
TEST(Check, PlayFindingsNameTheExtensionsOfBothSystems) {
  // Unlike the big table, this one holds the whole message, so the order of the extensions and the
  // punctuation count too.
  struct Case {
    std::string patch, what;
  } cases[] = {
      {R"({"play": "bin/*.exe"})", "\"bin/*.exe\" never names a launch file: Windows starts .cmd, .lnk and .bat files, "
                                  "the other systems .sh and .command files"},
      {R"({"play": "* (recomp).sh"})", "\"* (recomp).sh\" names no launch file Windows starts (.cmd, .lnk, .bat)"},
      {R"({"play": "* (recomp).cmd"})", "\"* (recomp).cmd\" names no launch file Linux starts (.sh, .command)"},
  };
  for (const auto& c : cases) {
    auto fs = manifestProblems(patched(c.patch));
    // A pattern that suits neither system must give the one error, without a further warning for
    // each system beside it.
    ASSERT_EQ(fs.size(), 1u) << c.patch << " gave:\n" << show(fs);
    EXPECT_EQ(fs[0].what, c.what);
  }
}

// The checker knows both systems' launcher extensions; the ones of this system must be those
// that finding launch files uses.
TEST(Check, LauncherExtensionsAreThoseOfTheDesktop) {
  // Neither list is spelled out here, so an extension can be added without editing this test as
  // long as the two stay equal. If they drifted apart, the checker could pass a play pattern whose
  // files are never found, or complain about one that works.
  EXPECT_EQ(desktop::launcherExtensions(), otherLauncherExtensions());
}

}  // namespace
}  // namespace tamsel::check
