// The POSIX file layer where the system can take less than it was given.
#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>

#include "base/files.h"
#include "support/support.h"

namespace tamsel {
namespace {

using testing::slurp;
using testing::TempDir;

// While it lives, files may grow to `bytes` at most, and going past the limit is an error
// (EFBIG) rather than the signal that would end the program.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &oldAction_);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
  }

 private:
  rlimit old_{};
  struct sigaction oldAction_ {};
};

TEST(AppendFile, WritesEverythingOrSaysWhyNot) {
  TempDir dir;
  std::string log = dir / "launcher.log";
  ASSERT_TRUE(appendFile(log, "one\n", 0644).ok());
  ASSERT_TRUE(appendFile(log, "two\n", 0644).ok());
  EXPECT_EQ(slurp(log), "one\ntwo\n");

  // Past the limit the system takes only the part below it, then refuses the rest.
  Status cut = [&] {
    FileSizeLimit limit(16);
    return appendFile(log, "three and more\n", 0644);
  }();
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "write " + log + ": File too large");
  EXPECT_EQ(cut.error().domain(), ErrorDomain::posix);
  EXPECT_EQ(cut.error().code(), EFBIG);
  EXPECT_EQ(slurp(log), "one\ntwo\nthree an");
}

}  // namespace
}  // namespace tamsel
