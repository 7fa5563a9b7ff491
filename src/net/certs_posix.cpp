// The certificate store on Linux and other Unix systems: each distribution family keeps its
// bundle in its own place, and SSL_CERT_FILE / SSL_CERT_DIR (OpenSSL's own settings) win.
#include <sys/stat.h>

#include <filesystem>

#include "base/os.h"
#include "net/certs.h"

namespace tamsel::net::detail {
namespace {

bool nonEmptyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A folder in OpenSSL's hashed layout holds names like 3513523f.0; any other folder (Fedora's
// /etc/pki/tls/certs holds only bundles) is no store.
bool hashedFolder(const std::string& path) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() == 10 && name[8] == '.' && name[9] >= '0' && name[9] <= '9') return true;
  }
  return false;
}

}  // namespace

Result<CertStore> findCertStore(const std::optional<std::string>& certFile, const std::optional<std::string>& certDir,
                                const CertPlaces& places) {
  // A store the user named is taken as given: falling back to another would trust what they
  // chose not to.
  if (certFile || certDir) {
    CertStore s;
    if (certFile) {
      if (!nonEmptyFile(*certFile))
        return Error("no certificate store: SSL_CERT_FILE names " + *certFile + ", which is not a readable file");
      s.file = *certFile;
    }
    if (certDir) {
      if (!std::filesystem::is_directory(*certDir))
        return Error("no certificate store: SSL_CERT_DIR names " + *certDir + ", which is not a folder");
      s.dir = *certDir;
    }
    return s;
  }
  for (const auto& f : places.files)
    if (nonEmptyFile(f)) return CertStore{f, ""};
  for (const auto& d : places.dirs)
    if (hashedFolder(d)) return CertStore{"", d};
  std::string looked = "SSL_CERT_FILE, SSL_CERT_DIR";
  for (const auto& f : places.files) looked += ", " + f;
  for (const auto& d : places.dirs) looked += ", " + d + "/";
  return Error("no certificate store found, so no secure download can be checked (looked at " + looked +
               "); install the system's ca-certificates package or set SSL_CERT_FILE");
}

Result<CertStore> certStore() {
  static const CertPlaces places{
      {
          "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, SteamOS, Gentoo
          "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
          "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL (the extracted original)
          "/etc/ca-certificates/extracted/tls-ca-bundle.pem",   // Arch, SteamOS (the extracted original)
          "/etc/ssl/ca-bundle.pem",                             // openSUSE
          "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE (the generated original)
          "/etc/ssl/cert.pem",                                  // Alpine, Void, the BSDs
      },
      {"/etc/ssl/certs"}};
  return findCertStore(os::env("SSL_CERT_FILE"), os::env("SSL_CERT_DIR"), places);
}

}  // namespace tamsel::net::detail
