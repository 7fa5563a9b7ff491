// Release queries: which release newer offers, latest's silence on failure and its time
// limit, and release with its manifest, against a loopback API and raw-file host.
#include <gtest/gtest.h>

#include <chrono>

#include "net/releases.h"
#include "support/http_server.h"
#include "support/support.h"

namespace tamsel::net {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::HttpResponse;
using testing::HttpServer;
using Offer = std::pair<std::string, std::string>;

std::string rel(const std::string& tag, bool draft = false, const std::string& url = "") {
  std::string page = url.empty() ? "https://example.test/o/r/releases/tag/" + tag : url;
  return R"({"tag_name":")" + tag + R"(","html_url":")" + page + R"(","draft":)" + (draft ? "true" : "false") +
         R"(,"assets":[],"prerelease":false})";
}
// Items are raw JSON, so a bare null can stand among the objects. The size check places the
// commas: while only the bracket has been written the size is 1 and no comma goes in.
std::string list(std::initializer_list<std::string> items) {
  std::string out = "[";
  for (auto& i : items) out += (out.size() > 1 ? "," : "") + i;
  return out + "]";
}

TEST(Newer, TheFirstPublishedReleaseDecides) {
  struct Case {
    const char* what;
    std::string list;
    // A pair of empty strings means that nothing is offered.
    Offer want;
  };
  const Offer none;
  const Offer v2{"v2", "https://example.test/o/r/releases/tag/v2"};
  // Each list is read with v1 as the current tag. Tags are compared for equality, not order, so
  // v0.9 is offered although it is lower. Drafts are passed over, and the first entry that is not
  // a draft settles the answer: v1 followed by v2 offers nothing.
  for (const Case& c : std::vector<Case>{
           {"equal, a later one differs", list({rel("v1"), rel("v2")}), none},
           {"different (newer)", list({rel("v2"), rel("v1")}), v2},
           {"different (older)", list({rel("v0.9")}), {"v0.9", "https://example.test/o/r/releases/tag/v0.9"}},
           {"case matters", list({rel("V1")}), {"V1", "https://example.test/o/r/releases/tag/V1"}},
           {"draft, then equal", list({rel("v2", true), rel("v1")}), none},
           {"draft, then different", list({rel("v3", true), rel("v2")}), v2},
           {"all drafts", list({rel("v2", true), rel("v3", true), rel("v4", true), rel("v5", true), rel("v6", true)}),
            none},
           {"empty list", "[]", none},
           {"empty tag", list({rel(""), rel("v2")}), none},
           {"keys in any case",
            R"([{"TAG_NAME":"v2","Html_Url":"https://example.test/o/r/releases/tag/v2","Draft":false}])", v2},
           // a wrong type is reported by the reading rules, and the other fields still fill
           {"draft of the wrong type",
            R"([{"tag_name":"v2","html_url":"https://example.test/o/r/releases/tag/v2","draft":"yes"}])", v2},
           {"tag of the wrong type", R"([{"tag_name":2,"html_url":"https://example.test/x","draft":false}])", none},
           {"null entries are empty releases", list({"null", rel("v2")}), none},
           {"not JSON", "<html>rate limited</html>", none},
           {"cut short", list({rel("v2")}).substr(0, 30), none},
           {"an object, not a list", R"({"message":"Not Found"})", none},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(newer(c.list, "v1"), c.want);
  }
}

TEST(Newer, OnlyAnHttpsPageIsOffered) {
  // The page goes to the system's opener: anything but an https address means no notice.
  for (const char* url : {"http://example.test/r", "file:///etc/passwd", "javascript:alert(1)", "https:/x", "https://",
                          "ftp://example.test/r", " https://example.test/r"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(newer(list({rel("v2", false, url)}), "v1"), Offer());
  }
  // The scheme matches in any case, and the address comes back as it was written, not lowercased.
  EXPECT_EQ(newer(list({rel("v2", false, "HTTPS://Example.test/r")}), "v1"), (Offer{"v2", "HTTPS://Example.test/r"}));
}

class Releases : public ::testing::Test {
 protected:
  HttpServer srv;
  // Initialised from srv, so it must stay declared after it; members are destroyed in reverse, so
  // the guard goes while the server still exists.
  EnvGuard hosts = srv.asCodeHost();
  const std::string listPath = "/repos/o/r/releases";
};

TEST_F(Releases, LatestAsksForFiveAndOffersTheNewest) {
  srv.serve(listPath, list({rel("v2"), rel("v1")}), "application/json");
  EXPECT_EQ(latest("o/r", "v1"), (Offer{"v2", "https://example.test/o/r/releases/tag/v2"}));
  EXPECT_EQ(srv.last(listPath)->query("per_page"), "5");
  // The same list is still served: its first tag now equals the current one, and the differing v1
  // behind it does not count.
  EXPECT_EQ(latest("o/r", "v2"), Offer());
}

TEST_F(Releases, LatestIsSilentOnFailure) {
  srv.serve(listPath, HttpResponse{.status = 403, .body = list({rel("v2")})});
  EXPECT_EQ(latest("o/r", "v1"), Offer());  // a refusal, even with a list in its body
  srv.serve(listPath, HttpResponse{.body = list({rel("v2")}), .cutAt = 20});
  EXPECT_EQ(latest("o/r", "v1"), Offer());
  // Local to the test body, so it is destroyed before the fixture's own guard, which it overrides
  // until then.
  EnvGuard closed{{{"TAMSEL_API_BASE", "http://127.0.0.1:" + std::to_string(testing::closedPort())}}};
  EXPECT_EQ(latest("o/r", "v1"), Offer());
}

TEST_F(Releases, LatestGivesUpAfterFiveSeconds) {
  // The delay is far beyond both bounds below, so an answer within them has to come from the time
  // limit and not from the server.
  srv.serve(listPath, HttpResponse{.body = list({rel("v2")}), .delay = 60s});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(latest("o/r", "v1"), Offer());
  auto took = std::chrono::steady_clock::now() - start;
  // An immediate failure would return the same empty offer; the lower bound rules that out, with
  // 100 ms of slack under five seconds.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 30s);
}

TEST_F(Releases, ReleaseReadsTheManifestAtTheTag) {
  // The page address plays no part in a pick: an http page does not hide the release.
  srv.serve(listPath, list({rel("v3", true), rel("v2", false, "http://example.test/p"), rel("v1")}));
  // Served for v2 only, so picking the draft v3 or the older v1 would find no manifest. The
  // upper-case REPO key must still fill the field.
  srv.serve("/o/r/v2/launcher/launcher.json", R"({"title":"Demo","REPO":"o/r","choices":[{"id":"a"}]})");
  auto r = release("o/r");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->tag, "v2");
  EXPECT_EQ(r->m.Title, "Demo");
  EXPECT_EQ(r->m.Repo, "o/r");
  ASSERT_EQ(r->m.Choices.size(), 1u);
  EXPECT_EQ(srv.last(listPath)->query("per_page"), "5");
}

TEST_F(Releases, ReleaseErrors) {
  // An unexpected success becomes a plain mismatch in the comparison, without asking a good result
  // for its error.
  auto message = [](const Result<Release>& r) { return r.ok() ? std::string("(no error)") : r.error().message(); };
  // No list at all.
  EXPECT_EQ(message(release("o/r")), srv.url(listPath + "?per_page=5") + ": 404 Not Found");
  // Nothing published yet.
  srv.serve(listPath, list({rel("v2", true), rel("v3", true), rel("v4", true), rel("v5", true), rel("v6", true)}));
  EXPECT_EQ(message(release("o/r")), "o/r has no release yet");
  srv.serve(listPath, list({rel("")}));
  EXPECT_EQ(message(release("o/r")), "o/r has no release yet");
  srv.serve(listPath, "[]");
  EXPECT_EQ(message(release("o/r")), "o/r has no release yet");
  // A tag without a manifest.
  srv.serve(listPath, list({rel("v2")}));
  // This has to run before the loop below, which starts serving a manifest at this same path.
  EXPECT_EQ(message(release("o/r")), srv.url("/o/r/v2/launcher/launcher.json") + ": 404 Not Found");
  // A manifest that does not read: the reader's own words, no prefix.
  for (std::string bad : {"{\"title\": ", R"({"title":"Demo","choices":"none"})"}) {
    srv.serve("/o/r/v2/launcher/launcher.json", bad);
    // The expected text comes from reading the same bytes directly, so the reader's wording can
    // change without touching this test.
    auto want = loadManifest(bad).error;
    // Proves that the sample really fails to read, and guards the dereference that follows.
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(message(release("o/r")), want->message());
  }
}

}  // namespace
}  // namespace tamsel::net
