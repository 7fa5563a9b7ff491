// The certificate store on Windows: curl's Schannel back end asks the system's own store.
#include "net/certs.h"

namespace tamsel::net::detail {

Result<CertStore> findCertStore(const std::optional<std::string>&, const std::optional<std::string>&,
                                const CertPlaces&) {
  return CertStore{};
}

Result<CertStore> certStore() { return CertStore{}; }

}  // namespace tamsel::net::detail
