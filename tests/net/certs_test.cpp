// The certificate store: which one a secure request trusts, and that a system without any
// gets an error naming where Tamsel looked, before anything goes over the network.
#include <gtest/gtest.h>

#include "net/certs.h"
#include "net/http.h"
#include "support/support.h"

namespace tamsel::net {
namespace {

using detail::CertPlaces;
using detail::findCertStore;
using testing::EnvGuard;
using testing::TempDir;

struct StoreCase {
  const char* name;
  std::vector<std::string> files, dirs;          // the places looked at, relative to the test's folder
  std::optional<std::string> certFile, certDir;  // SSL_CERT_FILE, SSL_CERT_DIR
  std::string wantFile, wantDir;                 // empty when none
  std::string wantError;                         // part of the error; empty when it succeeds
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class CertStoreChoice : public ::testing::TestWithParam<StoreCase> {};

TEST_P(CertStoreChoice, PicksTheRightStore) {
  const StoreCase& c = GetParam();
  TempDir dir;
  // An empty bundle (a half-installed package), a real one, a hashed folder and a folder that
  // holds only bundles (Fedora's /etc/pki/tls/certs); "missing/..." does not exist.
  dir.write("empty/ca-certificates.crt", "");
  dir.write("suse/ca-bundle.pem", "-----BEGIN CERTIFICATE-----\n");
  dir.write("hashed/3513523f.0", "-----BEGIN CERTIFICATE-----\n");
  dir.write("bundles-only/ca-bundle.crt", "-----BEGIN CERTIFICATE-----\n");
  dir.write("mine.pem", "-----BEGIN CERTIFICATE-----\n");
  auto abs = [&](const std::vector<std::string>& rel) {
    std::vector<std::string> out;
    for (const auto& r : rel) out.push_back(dir / r);
    return out;
  };
  auto absOpt = [&](const std::optional<std::string>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return dir / *p;
  };

  auto got = findCertStore(absOpt(c.certFile), absOpt(c.certDir), CertPlaces{abs(c.files), abs(c.dirs)});
  if (!c.wantError.empty()) {
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().message().find(c.wantError), std::string::npos) << got.error().message();
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->file, c.wantFile.empty() ? "" : dir / c.wantFile);
  EXPECT_EQ(got->dir, c.wantDir.empty() ? "" : dir / c.wantDir);
}

const std::vector<std::string> kFiles = {"empty/ca-certificates.crt", "missing/ca-bundle.crt", "suse/ca-bundle.pem"};
const std::vector<std::string> kDirs = {"bundles-only", "hashed"};

INSTANTIATE_TEST_SUITE_P(
    Certs, CertStoreChoice,
    ::testing::Values(
        StoreCase{"FirstNonEmptyBundle", kFiles, kDirs, {}, {}, "suse/ca-bundle.pem", "", ""},
        StoreCase{"OnlyAHashedFolder", {"missing/ca-bundle.crt"}, kDirs, {}, {}, "", "hashed", ""},
        StoreCase{"NothingAnywhere", {"empty/ca-certificates.crt"}, {"bundles-only", "missing"}, {}, {}, "", "",
                  "no certificate store found"},
        StoreCase{"SslCertFileWins", kFiles, kDirs, "mine.pem", {}, "mine.pem", "", ""},
        StoreCase{"SslCertDirWins", kFiles, kDirs, {}, "hashed", "", "hashed", ""},
        StoreCase{"BothSettings", kFiles, kDirs, "mine.pem", "hashed", "mine.pem", "hashed", ""},
        StoreCase{"MissingSslCertFileIsNoFallback", kFiles, kDirs, "gone.pem", {}, "", "", "SSL_CERT_FILE names "},
        StoreCase{"SslCertDirNotAFolder", kFiles, kDirs, {}, "mine.pem", "", "", "SSL_CERT_DIR names "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Certs, NoStoreNamesEveryPlaceLookedAt) {
  TempDir dir;
  auto got = findCertStore(std::nullopt, std::nullopt, {{dir / "a.crt", dir / "b.pem"}, {dir / "certs"}});
  ASSERT_FALSE(got.ok());
  const std::string& m = got.error().message();
  for (const std::string& part : {std::string("SSL_CERT_FILE"), std::string("SSL_CERT_DIR"), dir / "a.crt",
                                  dir / "b.pem", dir / "certs/"})
    EXPECT_NE(m.find(part), std::string::npos) << part << " in: " << m;
}

// Through a real request: the missing store is the error, not curl's later complaint about an
// unverifiable peer, and plain HTTP does not need a store at all.
TEST(Certs, SecureRequestWithoutStoreFailsWithTheReason) {
  TempDir dir;
  EnvGuard env({{"SSL_CERT_FILE", dir / "nowhere.pem"}, {"SSL_CERT_DIR", std::nullopt}});
  auto secure = get("https://127.0.0.1:9/x");
  ASSERT_FALSE(secure.ok());
  EXPECT_NE(secure.error().message().find("SSL_CERT_FILE names " + (dir / "nowhere.pem")), std::string::npos)
      << secure.error().message();

  auto plain = get("http://127.0.0.1:9/x");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message().find("certificate"), std::string::npos) << plain.error().message();
}

}  // namespace
}  // namespace tamsel::net
