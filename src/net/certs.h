// Where TLS finds the certificates it trusts. A library built for one distribution knows that
// distribution's store; the portable build runs on all of them, each keeping it elsewhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tamsel::net::detail {

// What to hand the TLS library: a bundle file and/or a hashed folder. Both empty means the
// library's own default (Windows: the system's store through Schannel).
struct CertStore {
  std::string file;
  std::string dir;
};

// Where a system may keep its store, most common first.
struct CertPlaces {
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};

// The store of this system: SSL_CERT_FILE / SSL_CERT_DIR when set, else the first known place
// that holds one. The error names every place looked at.
Result<CertStore> certStore();

// The same choice made from given settings and places (certStore's core).
Result<CertStore> findCertStore(const std::optional<std::string>& certFile, const std::optional<std::string>& certDir,
                                const CertPlaces& places);

}  // namespace tamsel::net::detail
