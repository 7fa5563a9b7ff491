// The JSON reading rules, the manifest helpers, the state file and where it lives.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "manifest/manifest.h"
#include "manifest/repo.h"
#include "manifest/repo_cases.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::EnvGuard;
using testing::TempDir;

TEST(ReadingRules, Table) {
  struct Case {
    const char* json;
    bool wantError;
    std::string title, repo;
    size_t files;
  } cases[] = {
      {R"({"title":"T","repo":"o/r"})", false, "T", "o/r", 0},
      {R"({"TITLE":"T","Repo":"o/r"})", false, "T", "o/r", 0},        // keys ignore case
      {R"({"title":"a","Title":"b"})", false, "b", "", 0},            // the later key wins
      {R"({"title":null,"game":{"files":null}})", false, "", "", 0},  // null keeps / empties
      {R"({"title":5,"repo":"o/r"})", true, "", "o/r", 0},            // wrong type: rest still fills
      {R"({"game":{"files":["a",7,"c"]},"repo":"x"})", true, "", "x", 3},
      {R"({"unknown":{"deep":[1,2]},"title":"T"})", false, "T", "", 0},
      {R"(["not","an","object"])", true, "", "", 0},
      {R"({"title":"T",)", true, "", "", 0},  // not well-formed: sets nothing
      {"", true, "", "", 0},
  };
  // The value is checked even where an error is expected, because a reading problem does not
  // discard the rest: with {"title":5,"repo":"o/r"} the error is set and Repo is still "o/r". A
  // list element of the wrong type keeps its place, so ["a",7,"c"] counts 3 files.
  for (const auto& c : cases) {
    auto got = loadManifest(c.json);
    EXPECT_EQ(got.error.has_value(), c.wantError) << c.json;
    EXPECT_EQ(got.value.Title, c.title) << c.json;
    EXPECT_EQ(got.value.Repo, c.repo) << c.json;
    EXPECT_EQ(got.value.Game.Files.size(), c.files) << c.json;
  }
}

TEST(ReadingRules, NestedRecordsAndMaps) {
  auto got = loadManifest(R"({
    "title": "T", "repo": "Mossgrove/skyline",
    "note": {"default": "d", "darwin": "m"},
    "game": {"name": "G", "files": ["a|b", "c"], "steam": "S", "registry": ["HKLM\\K\\V"]},
    "sources": [{"repo": "o/s", "ref": "abc", "dir": "x/y"}],
    "setup": {"windows": [], "default": ["sh", "{game}"]},
    "play": "* (recomp).*",
    "choices": [{"id": "a", "label": "A", "note": "n"}]})");
  // The message is evaluated only when the assertion fails, which is exactly when error holds
  // something to dereference.
  ASSERT_FALSE(got.error) << got.error->message();
  const manifest& m = got.value;
  EXPECT_EQ(m.Note.at("darwin"), "m");
  EXPECT_EQ(m.Game.Files, (std::vector<std::string>{"a|b", "c"}));
  // The raw string leaves both backslashes to the JSON reader, which turns each pair into one; the
  // C++ literal here spells the same single backslashes.
  EXPECT_EQ(m.Game.Registry[0], "HKLM\\K\\V");
  EXPECT_EQ(m.Sources[0].Dir, "x/y");
  // at() throws if the key was dropped, so this also proves that an empty list is kept as an
  // entry. perOS relies on that difference between empty and absent.
  EXPECT_TRUE(m.Setup.at("windows").empty());
  EXPECT_EQ(m.Choices[0].Label, "A");
  EXPECT_EQ(m.name(), "skyline");
}

TEST(Manifest, OnlyTitleAndRepoIsValid) {
  auto got = loadManifest(R"({"title":"T","repo":"o/r"})");
  EXPECT_FALSE(got.error);
  EXPECT_TRUE(got.value.Sources.empty() && got.value.Choices.empty() && got.value.Setup.empty());
}

TEST(Manifest, Name) {
  struct Case {
    const char *repo, *want;
  } cases[] = {{"Mossgrove/skyline", "skyline"}, {"a/b///", "b"}, {"", "."}, {"solo", "solo"}, {"/", "/"}};
  // The manifest is built directly because loadManifest would refuse most of these. Trailing
  // slashes are dropped before the last part is taken, so "a/b///" gives "b"; an empty repository
  // gives "." and one of slashes alone gives "/", so the name is never empty.
  for (const auto& c : cases) EXPECT_EQ(manifest{.Repo = c.repo}.name(), c.want) << c.repo;
}

// The repository's last part names the state file and the build folder, so a manifest from
// the network that names anything but the service's owner/name is refused as it is read.
TEST(Manifest, RepositoriesAreTheServicesOwnerAndName) {
  for (const auto& c : testing::repoCases()) {
    SCOPED_TRACE(c.repo);
    EXPECT_EQ(isRepo(c.repo), c.accepted);
    // dump() quotes and escapes the name, so a backslash or the line feed in "o/r\n" still makes
    // well-formed JSON. The reader undoes the escapes, which is why the refusal below is built
    // from the plain c.repo. dump() throws on text that is not UTF-8, so a new case in repoCases()
    // must be valid UTF-8.
    std::string quoted = nlohmann::json(c.repo).dump();
    std::string refusal = "\"" + c.repo + "\" is not a repository written owner/name";
    struct Doc {
      std::optional<Error> error;
      std::string where;
    } docs[] = {
        {loadManifest(R"({"title":"T","repo":)" + quoted + "}").error, "repo: "},
        {loadManifest(R"({"repo":"o/r","sources":[{"repo":"o/s"},{"repo":)" + quoted + "}]}").error,
         "sources[1].repo: "},
        {loadCatalog(R"([{"repo":"o/r"},{"repo":)" + quoted + "}]").error, "catalog[1].repo: "},
    };
    // The same name is tried as the manifest's own repository, as a source and as a catalog entry.
    // In the two lists a good entry comes first, so the place reported must be index 1, counted
    // from zero.
    for (const auto& d : docs) {
      if (c.accepted) {
        EXPECT_FALSE(d.error) << d.error->message();
      } else {
        ASSERT_TRUE(d.error) << d.where;
        EXPECT_EQ(d.error->message(), d.where + refusal);
      }
    }
  }
  // No repository at all is left to the build, which says so; a reading problem met first
  // is the one reported.
  EXPECT_FALSE(loadManifest(R"({"title":"T"})").error);
  // Neither a null source nor one without a repository is refused here; only a repository that is
  // given gets checked.
  EXPECT_FALSE(loadManifest(R"({"repo":"o/r","sources":[null,{"ref":"x"}]})").error);
  // Both values are bad, and "../x" alone would be refused. The title's type error is the one
  // reported although repo stands first in the text.
  auto both = loadManifest(R"({"repo":"../x","title":5})");
  ASSERT_TRUE(both.error);
  EXPECT_EQ(both.error->message(), "title: expected text, found a number");
}

TEST(Manifest, PickedKeepsManifestOrderOnce) {
  manifest m;
  m.Choices = {{"alpha", "", ""}, {"beta", "", ""}, {"gamma", "", ""}};
  // The result follows the order of Choices, not of the argument, and an id that matches no
  // choice, such as "zeta", is dropped without an error.
  EXPECT_EQ(m.picked({"gamma", "alpha", "zeta"}), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(m.picked({"beta", "beta"}), (std::vector<std::string>{"beta"}));
  EXPECT_TRUE(m.picked({}).empty());
  m.Choices.push_back({"alpha", "", ""});  // a repeated id still counts once
  EXPECT_EQ(m.picked({"alpha"}), (std::vector<std::string>{"alpha"}));
}

TEST(Manifest, PerOSPrefersThisSystemEvenWhenEmpty) {
  std::map<std::string, std::vector<std::string>> setup{{"default", {"bash"}}, {os::name(), {}}};
  // An empty list for this system is an answer in itself, so "default" must not step in. Only when
  // the key is gone, after the erase, does {"bash"} come back.
  EXPECT_TRUE(perOS(setup).empty());
  setup.erase(os::name());
  EXPECT_EQ(perOS(setup), std::vector<std::string>{"bash"});
  // Keys match whole, and with neither this system nor "default" present the result is an empty
  // value rather than a failure.
  EXPECT_EQ(perOS(std::map<std::string, std::string>{{"windows-ish", "x"}}), "");
}

TEST(Manifest, TheMakersWordsInALanguageWithTheirEnglishWhereMissing) {
  // The json delimiter is needed because "Alfa (pt)" contains a closing parenthesis followed by a
  // quote, which would end a plain R"( string there.
  auto m = loadManifest(R"json({"title": "T", "repo": "o/r",
    "note": {"default": "English note"},
    "choices": [{"id": "a", "label": "Alpha", "note": "First"}, {"id": "b", "label": "Beta"}],
    "translations": {
      "de": {"note": {"default": "Deutsche Notiz"}, "choices": {"a": {"label": "Alfa"}, "b": {"note": "Zweite"}}},
      "pt-BR": {"choices": {"a": {"label": "Alfa (pt)", "note": ""}}},
      "fr": {"note": {"darwin": "Seulement sur macOS"}}}})json");
  ASSERT_FALSE(m.error) << m.error->message();
  const manifest& x = m.value;
  const struct {
    std::string language, note, labelA, noteA, labelB, noteB;
  } cases[] = {
      {"en", "English note", "Alpha", "First", "Beta", ""},
      {"de", "Deutsche Notiz", "Alfa", "First", "Beta", "Zweite"},
      {"pt_BR", "English note", "Alfa (pt)", "First", "Beta", ""},  // written as pt-BR; an empty note keeps the English
      {"fr", "English note", "Alpha", "First", "Beta", ""},         // a note for another system only
      {"ja", "English note", "Alpha", "First", "Beta", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x.noteIn(c.language), c.note) << c.language;
    // The fallback works field by field, not choice by choice. German gives "a" only a label and
    // "b" only a note, so "a" keeps the note "First" and "b" keeps the label "Beta".
    const choice a = x.choiceIn(x.Choices[0], c.language), b = x.choiceIn(x.Choices[1], c.language);
    // The id must come through untranslated, since picked() matches choices by it.
    EXPECT_EQ(a.ID, "a");
    EXPECT_EQ(a.Label, c.labelA) << c.language;
    EXPECT_EQ(a.Note, c.noteA) << c.language;
    EXPECT_EQ(b.Label, c.labelB) << c.language;
    EXPECT_EQ(b.Note, c.noteB) << c.language;
  }
}

// After at most one leading #, the text is read as a single hexadecimal number whose low 24 bits
// are the colour. So "#fff" is 0x000fff, giving 0, 15, 255 and not white, and the top byte of
// "#ff3f9b4f" is dropped. Leading zeros do no harm, but "#1ff3f9b4f" needs 33 bits and is refused,
// as are signs, a 0x prefix and an empty number.
TEST(Accent, Parsing) {
  struct Case {
    const char* in;
    std::optional<std::array<uint8_t, 3>> want;
  } cases[] = {
      {"#3f9b4f", {{63, 155, 79}}}, {"3f9b4f", {{63, 155, 79}}}, {"#fff", {{0, 15, 255}}},
      {"#ff3f9b4f", {{63, 155, 79}}}, {"#0000003f9b4f", {{63, 155, 79}}}, {"##3f9b4f", {}},
      {"#", {}}, {"", {}}, {"#3g9b4f", {}}, {"#1ff3f9b4f", {}}, {"-3f", {}}, {"0x3f", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAccent(c.in), c.want) << c.in;
}

TEST(StateFile, WrittenByteForByte) {
  state st{"/home/u/recomp", "C:\\Games\\<Tide> & Co", "", {}};
  EXPECT_EQ(encodeState(st),
            "{\n  \"root\": \"/home/u/recomp\",\n  \"game\": \"C:\\\\Games\\\\\\u003cTide\\u003e \\u0026 Co\",\n"
            "  \"built\": \"\",\n  \"picked\": null\n}");
  st.Picked = {"alpha", "gamma"};
  st.Built = "abc";
  EXPECT_EQ(encodeState(st),
            "{\n  \"root\": \"/home/u/recomp\",\n  \"game\": \"C:\\\\Games\\\\\\u003cTide\\u003e \\u0026 Co\",\n"
            "  \"built\": \"abc\",\n  \"picked\": [\n    \"alpha\",\n    \"gamma\"\n  ]\n}");
  auto back = readState(encodeState(st), state{});
  EXPECT_FALSE(back.error);
  EXPECT_EQ(back.value.Game, st.Game);
  EXPECT_EQ(back.value.Picked, st.Picked);
}

// A folder named in Latin-1 (or any text that is not valid UTF-8) comes back byte for byte,
// while the file stays valid JSON whose plain keys read as they always did.
TEST(StateFile, TextsThatAreNotUtf8ComeBackExactly) {
  struct Case {
    const char* what;
    std::string root, game;
    bool exact;  // whether the "bytes" key is needed
  } cases[] = {
      {"Latin-1 folders", "/home/h\xe9me/recomp", "/games/Sp\xe9le", true},
      {"stray bytes that look like escapes", "/r/%E9\xe9%", "/g/%25\xff\xfe", true},
      {"truncated and overlong sequences", "/r/\xc3", "/g/\xc0\xaf/\xed\xa0\x80", true},
      {"a real U+FFFD beside a stray byte", "/r/\xef\xbf\xbd\xe9", "", true},
      {"valid text that looks like the escape", "/home/100%E9 done/%", "/g/%ZZ", false},
      {"valid UTF-8 names", "/home/h\xc3\xa9me", "C:\\Spiele\\\xc3\x9f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state st{c.root, c.game, "abc", {"alpha"}};
    std::string file = encodeState(st);
    auto doc = json::parse(file);
    ASSERT_TRUE(doc.ok()) << file;
    // The plain key holds the text with its stray bytes replaced by U+FFFD, so the file stays
    // valid JSON; the original bytes travel beside it under "bytes".
    EXPECT_EQ((*doc)["root"], json::lossy(c.root));  // what a reader without the key sees
    // The key appears only when a text is not valid UTF-8. That is what keeps a folder really
    // called "100%E9 done" from being decoded: without the key, percent signs are ordinary
    // characters.
    EXPECT_EQ(doc->contains("bytes"), c.exact) << file;
    auto back = readState(file, state{});
    EXPECT_FALSE(back.error);
    // The row "/r/%E9\xe9%" holds both the literal characters %E9 and the byte they would stand
    // for, so the escaping has to cover the percent sign too or the two would come back alike.
    EXPECT_EQ(back.value.Root, c.root);
    EXPECT_EQ(back.value.Game, c.game);
    EXPECT_EQ(back.value.Built, "abc");
    EXPECT_EQ(back.value.Picked, std::vector<std::string>{"alpha"});
  }
}

TEST(StateFile, ExactBytesCountOnlyBesideTheirText) {
  // Written before the exact bytes were kept: reads as it always did.
  auto old = readState("{\n  \"root\": \"/home/h\\ufffdme/recomp\",\n  \"game\": \"\",\n  \"built\": \"\","
                       "\n  \"picked\": null\n}",
                       state{});
  EXPECT_FALSE(old.error);
  EXPECT_EQ(old.value.Root, "/home/h\xef\xbf\xbdme/recomp");
  // Bytes that no longer match their text (the text was changed by hand), bytes that do not
  // decode, and a "bytes" of the wrong shape change nothing and report nothing.
  state defaults{"/default", "", "", {}};
  for (const char* doc : {R"({"root":"/other","bytes":{"root":"/h%E9me"}})", R"({"root":"/h\ufffdme","bytes":{"root":"/h%E"}})",
                          R"({"bytes":{"root":"/h%E9me"}})", R"({"root":"/r","bytes":[1]})", R"({"root":"/r","bytes":{"root":5}})"}) {
    SCOPED_TRACE(doc);
    auto st = readState(doc, defaults);
    EXPECT_FALSE(st.error);
    // Valid UTF-8 shows that the exact bytes were not taken: "/h%E9me" would have put a lone e9
    // before the m, which is not valid.
    EXPECT_EQ(json::validUtf8(st.value.Root), true);
  }
  // Here the bytes count: "/h%E9me" decodes to "/h\xe9me", whose replaced form is the root given
  // beside it. Key case is ignored at both levels.
  EXPECT_EQ(readState(R"({"ROOT":"/h\ufffdme","Bytes":{"Root":"/h%E9me"}})", defaults).value.Root, "/h\xe9me");
}

TEST(StateFile, ReadKeepsDefaultsFieldByField) {
  state defaults{"/home/u/recomp", "", "", {}};
  EXPECT_EQ(readState(R"({"game":"/g"})", defaults).value.Root, "/home/u/recomp");
  // An empty string is a value and overrides the default, while null, like a missing key, keeps
  // it.
  EXPECT_EQ(readState(R"({"root":""})", defaults).value.Root, "");
  EXPECT_EQ(readState(R"({"root":null})", defaults).value.Root, "/home/u/recomp");
  // The wrong type of "picked" sets the error but costs only that field; the other three are still
  // filled.
  auto wrong = readState(R"({"root":"/r","game":"/g","built":"b","picked":5})", defaults);
  EXPECT_TRUE(wrong.error);
  EXPECT_EQ(wrong.value.Root, "/r");
  EXPECT_EQ(wrong.value.Built, "b");
  EXPECT_TRUE(wrong.value.Picked.empty());
  EXPECT_EQ(readState("not json", defaults).value.Root, "/home/u/recomp");
}

TEST(StateFile, LocationAndBuiltMarks) {
  TempDir dir;
  // Both variables point into the temporary folder, so the test neither reads nor writes the
  // user's own state.
  EnvGuard env({{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", dir / "config"}});
  EXPECT_EQ(statePath("skyline"), dir / "config/tamsel/skyline.json");
  EXPECT_EQ(defaultRoot(), dir / "home/recomp");

  EXPECT_FALSE(built("owner1/x"));
  dir.write("config/tamsel/x.json", R"({"built":"abc"})");
  EXPECT_TRUE(built("owner1/x"));
  EXPECT_TRUE(built("owner2/x"));  // projects sharing a last element share a file
  // "built" still reads as "abc" here, so it is the error from "picked" alone that makes built()
  // answer false.
  dir.write("config/tamsel/x.json", R"({"built":"abc","picked":5})");
  EXPECT_FALSE(built("owner1/x"));  // a read that reports an error is no mark

  // With neither variable set there is no base folder, and both paths come out relative instead of
  // failing.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(statePath("skyline"), "tamsel/skyline.json");
  EXPECT_EQ(defaultRoot(), "recomp");
}

}  // namespace
}  // namespace tamsel
