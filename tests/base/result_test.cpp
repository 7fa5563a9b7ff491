// Errors passed up through wrap and the TRY macros keep what the failing system said.
#include <gtest/gtest.h>

#include <memory>

#include "base/result.h"

namespace tamsel {
namespace {

Error timedOut() { return Error("timed out", ErrorDomain::curl, 28); }

TEST(Error, WrapKeepsDomainCodeAndCause) {
  Error e = Error::wrap("downloading o/r: ", timedOut());
  EXPECT_EQ(e.message(), "downloading o/r: timed out");
  EXPECT_EQ(e.domain(), ErrorDomain::curl);
  EXPECT_EQ(e.code(), 28);
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.root().message(), "timed out");
  EXPECT_EQ(Error("plain").domain(), ErrorDomain::none);
}

// Counts how often the expression given to a macro runs: once, failing or not.
struct Calls {
  int n = 0;
  Status status(bool ok) { ++n; return ok ? Status() : Status(timedOut()); }
  Result<std::unique_ptr<int>> value(bool ok) {
    ++n;
    if (!ok) return timedOut();
    return std::make_unique<int>(7);
  }
};

Result<int> chain(Calls& c, bool first, bool second) {
  TAMSEL_TRY(c.status(first));
  TAMSEL_TRY_ASSIGN(std::unique_ptr<int> p, c.value(second));  // a value that only moves
  TAMSEL_TRY_ASSIGN(auto q, c.value(true));
  return *p + *q;
}

TEST(Try, PassesTheFirstFailureUpUnchangedAndRunsEachStepOnce) {
  struct Case {
    bool first, second;
    int calls;
    bool ok;
  };
  for (Case k : {Case{true, true, 3, true}, Case{false, true, 1, false}, Case{true, false, 2, false}}) {
    Calls c;
    Result<int> r = chain(c, k.first, k.second);
    EXPECT_EQ(c.n, k.calls);
    ASSERT_EQ(r.ok(), k.ok);
    if (r.ok()) {
      EXPECT_EQ(*r, 14);
    } else {
      EXPECT_EQ(r.error().message(), "timed out");
      EXPECT_EQ(r.error().domain(), ErrorDomain::curl);
      EXPECT_EQ(r.error().code(), 28);
    }
  }
}

}  // namespace
}  // namespace tamsel
